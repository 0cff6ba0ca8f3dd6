#!/bin/sh
# Installs the build into a scratch prefix and builds a host against it twice:
# once through find_package(ixcam), once through pkg-config.
set -e
BUILD=$1
WORK=$(mktemp -d /tmp/ixcam-install-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
cat > "$WORK/main.c" <<'C'
#include <ixcam/ixcam.h>
#include <ixcam/ixcam_names.h>
#include <stdio.h>
int main(void) {
    uint32_t rc = IxGetControlValue(IX_CTRL_LIBRARY_VERSION, NULL, 0, NULL);
    printf("%s %d\n", ix_result_name(rc), IXCAM_VERSION);
    return rc == IX_ERROR && IXCAM_VERSION == 260 ? 0 : 1;
}
C
cat > "$WORK/CMakeLists.txt" <<'C'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(ixcam REQUIRED)
add_executable(host main.c)
target_link_libraries(host ixcam::ixcam)
C
cmake -S "$WORK" -B "$WORK/b" -DCMAKE_PREFIX_PATH="$WORK/prefix" >/dev/null
cmake --build "$WORK/b" >/dev/null
LD_LIBRARY_PATH="$WORK/prefix/lib" "$WORK/b/host"
PKG_CONFIG_PATH="$WORK/prefix/lib/pkgconfig" cc -o "$WORK/host2" "$WORK/main.c" \
    $(PKG_CONFIG_PATH="$WORK/prefix/lib/pkgconfig" pkg-config --cflags --libs ixcam) \
    -Wl,-rpath-link,"$WORK/prefix/lib"
LD_LIBRARY_PATH="$WORK/prefix/lib" "$WORK/host2"
