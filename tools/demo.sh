#!/bin/sh
# make demo: the enrolment workflow against the simulated camera.
set -e
BUILD=${1:-build}
OUT=$BUILD/demo
echo "== ixcam acquire --out $OUT"
"$BUILD/bin/ixcam" acquire --out "$OUT"
