#!/bin/sh
# make demo: the main job against the simulated camera.
set -e
BUILD=${1:-build}
OUT=$BUILD/demo
mkdir -p "$OUT"
if "$BUILD/bin/ixcam" acquire --help >/dev/null 2>&1; then
  "$BUILD/bin/ixcam" acquire --out "$OUT"
else
  "$BUILD/bin/ixcam" info
fi
