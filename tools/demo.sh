#!/bin/sh
# make demo: the enrolment workflow against the simulated camera, which shows
# the realistic eye (SCENE=plain make demo: the plain eye of the tests).
set -e
BUILD=${1:-build}
SCENE=${SCENE:-realistic}
OUT=$BUILD/demo
echo "== ixcam --scene $SCENE acquire --out $OUT --truth $OUT/truth"
"$BUILD/bin/ixcam" --scene "$SCENE" acquire --out "$OUT" --truth "$OUT/truth"
# The ISO/IEC 19794-6 record acquire wrote beside iris-segmented.png.
echo "== ixcam record show $OUT/iris.iir"
"$BUILD/bin/ixcam" record show "$OUT/iris.iir"
