#!/bin/sh
# The converters' NEON kernels on aarch64: cross-compiles the converters with
# their unit tests (GoogleTest built from Debian's googletest sources) and runs
# them under qemu-aarch64. Usage: tools/check_aarch64.sh [build folder]
set -e
cd "$(dirname "$0")/.."
out=${1:-build-aarch64}
cxx=aarch64-linux-gnu-g++
gtest=/usr/src/googletest/googletest
mkdir -p "$out"
for part in gtest-all gtest_main; do
  [ -f "$out/$part.o" ] || $cxx -std=c++20 -O1 -DGTEST_CAN_STREAM_RESULTS_=0 -I$gtest/include -I$gtest \
    -c $gtest/src/$part.cc -o "$out/$part.o"
done
$cxx -std=c++20 -O2 -Wall -Wextra -static -Isrc -Iinclude -Iplatform/include -I$gtest/include \
  src/capture/yuy2.cpp src/capture/yuy2_dispatch.cpp src/capture/yuy2_sse2.cpp src/capture/yuy2_avx2.cpp \
  src/capture/yuy2_neon.cpp tests/unit/capture_yuy2.cpp tests/unit/capture_yuy2_levels.cpp \
  "$out/gtest-all.o" "$out/gtest_main.o" -lpthread -o "$out/converter_tests"
qemu-aarch64 "$out/converter_tests" --gtest_brief=1
