#!/bin/sh
# make demo: the enrolment workflow against the simulated camera.
set -e
BUILD=${1:-build}
OUT=$BUILD/demo
echo "== ixcam acquire --out $OUT"
"$BUILD/bin/ixcam" acquire --out "$OUT"
# The ISO/IEC 19794-6 record acquire wrote beside iris-segmented.png.
echo "== ixcam record show $OUT/iris.iir"
"$BUILD/bin/ixcam" record show "$OUT/iris.iir"
