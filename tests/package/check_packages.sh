#!/bin/sh
# check_packages.sh SOURCE DEBDIR [JOBS]: the Debian packages as a station
# gets them. Builds them with tools/build_debs.sh (nothing is rebuilt while
# DEBDIR is up to date; lintian must pass), installs them, and then, from the
# installed files alone and with a clean environment: ixcam info and acquire
# against the simulated camera, the C example built with pkg-config and with
# find_package(ixcam), the Python package with the system's interpreter, the
# udev rule, the manual page and the bash completion.
#
# Where they go:
#  - into the system (apt-get install ./*.deb, then dpkg --purge, after which
#    no file of theirs may be left) when running as root and none of the
#    packages is installed yet: the CI machine;
#  - otherwise (or with IXCAM_PACKAGE_ROOT=scratch) into a throw-away root
#    (dpkg-deb -x), with the search paths pointed at it; the udev rule is then
#    checked as a file only.
# ctest runs this alone (RUN_SERIAL): while the packages are installed no other
# test runs that could pick up their copies of the libraries.
# Exit 77 (skipped) when the packaging tools are missing.
set -e
SOURCE=$(cd "${1:?usage: check_packages.sh SOURCE DEBDIR [JOBS]}" && pwd)
DEBDIR=${2:?usage: check_packages.sh SOURCE DEBDIR [JOBS]}
JOBS=${3:-${IXCAM_DEB_JOBS:-2}}
PACKAGES="libixcam1 libixsim1 libixiso1 libixcam-dev ixcam python3-ixcam"

for tool in dpkg-buildpackage dh lintian fakeroot pkg-config cc cmake; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "skipped: $tool is missing (make deb and make test install the packaging tools)"
        exit 77
    fi
done

"$SOURCE/tools/build_debs.sh" "$DEBDIR" "$JOBS" | grep -v '^lintian: N: '
DEBDIR=$(cd "$DEBDIR" && pwd)
VERSION=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)
PROJECT_VERSION=$(sed -n 's/^project(ixcam VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
if [ "$VERSION" != "$PROJECT_VERSION" ]; then
    echo "FAIL: debian/changelog is at $VERSION, CMakeLists.txt at $PROJECT_VERSION"
    exit 1
fi
DEBS=""
for p in $PACKAGES; do
    deb=$(ls "$DEBDIR/${p}_${VERSION}_"*.deb)
    DEBS="$DEBS $deb"
done
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

WORK=$(mktemp -d /tmp/ixcam-package-XXXXXX)
INSTALLED=""
cleanup() {
    status=$?
    if [ -n "$INSTALLED" ]; then
        echo "== removing the packages after a failure"
        dpkg_waiting --purge $PACKAGES >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*"
    exit 1
}

# dpkg, waiting while another program holds its lock (others install packages
# on the same machine; apt-get has DPkg::Lock::Timeout, dpkg has not).
dpkg_waiting() {
    tries=0
    while :; do
        if out=$(dpkg "$@" 2>&1); then
            printf '%s\n' "$out"
            return 0
        fi
        case $out in
            *"dpkg frontend lock"* | *"dpkg status database is locked"* | *"lock-frontend"*)
                tries=$((tries + 1))
                [ $tries -lt 120 ] || { printf '%s\n' "$out"; return 1; }
                sleep 5 ;;
            *) printf '%s\n' "$out"; return 1 ;;
        esac
    done
}

# loads_installed PROGRAM LIB: the loader resolves LIB.so.1 of PROGRAM to the
# installed file (/lib and /usr/lib may be one folder: compared resolved).
loads_installed() {
    found=$($ENV ldd "$1" | sed -n "s|^[[:space:]]*$2\.so\.1 => \([^ ]*\) .*|\1|p")
    [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$LIBDIR/$2.so.1")" ] ||
        fail "$1 loads $2.so.1 from '$found', not from $LIBDIR"
}

# Those of the packages that dpkg knows as anything but not installed.
known_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $PACKAGES 2>/dev/null | awk '$1 !~ /^[nu]/ {print $2}' |
        tr '\n' ' '
}

# Every file and symlink the packages hold, from the packages themselves.
for deb in $DEBS; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$' || true
done | sort > "$WORK/files"
[ -s "$WORK/files" ] || fail "no files in the packages"

MODE=scratch
if [ "${IXCAM_PACKAGE_ROOT:-}" = scratch ]; then
    why="IXCAM_PACKAGE_ROOT=scratch"
elif [ "$(id -u)" != 0 ]; then
    why="not root"
else
    present=$(known_packages)
    if [ -n "$present" ]; then
        why="already installed here: $present"
    else
        MODE=system
    fi
fi

if [ $MODE = system ]; then
    while read -r f; do
        [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f exists before the packages are installed"
    done < "$WORK/files"
    echo "== apt-get install$(for d in $DEBS; do printf ' %s' "$(basename "$d")"; done)"
    INSTALLED=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 \
        $DEBS >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get install"; }
    for p in $PACKAGES; do
        [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p")" = "ii " ] || fail "$p is not installed and configured"
    done
    R=""
    ENV="env -i PATH=/usr/bin:/bin HOME=$WORK LC_ALL=C.UTF-8"
else
    echo "== into a throw-away root ($why)"
    R=$WORK/root
    for deb in $DEBS; do dpkg-deb -x "$deb" "$R"; done
    ENV="env -i PATH=$R/usr/bin:/usr/bin:/bin HOME=$WORK LC_ALL=C.UTF-8 LD_LIBRARY_PATH=$R/usr/lib/$MULTIARCH
         PKG_CONFIG_PATH=$R/usr/lib/$MULTIARCH/pkgconfig CMAKE_PREFIX_PATH=$R/usr
         PYTHONPATH=$R/usr/lib/python3/dist-packages"
fi
LIBDIR=$R/usr/lib/$MULTIARCH
cd "$WORK"

echo "== the libraries"
for lib in libixcam libixplatform libixsim libixiso; do
    f=$LIBDIR/$lib.so.$VERSION
    [ -f "$f" ] || fail "$f is missing"
    [ "$(readlink "$LIBDIR/$lib.so.1")" = "$lib.so.$VERSION" ] || fail "$lib.so.1 does not name $lib.so.$VERSION"
    soname=$(readelf -d "$f" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "$lib.so.1" ] || fail "$f has the soname '$soname'"
    ! readelf -d "$f" | grep -Eq 'R(UN)?PATH' || fail "$f carries a run path"
done
! readelf -d "$R/usr/bin/ixcam" | grep -Eq 'R(UN)?PATH' || fail "ixcam carries a run path"

echo "== ixcam --camera sim info"
$ENV ixcam --camera sim info > info.txt || { cat info.txt; fail "ixcam info"; }
grep -q '^product            Simulated NIR iris camera$' info.txt || { cat info.txt; fail "ixcam info: no product"; }
grep -q '^library version    1\.04$' info.txt || { cat info.txt; fail "ixcam info: library version"; }
for lib in libixcam libixplatform libixsim; do
    loads_installed "$R/usr/bin/ixcam" $lib
done

echo "== ixcam acquire"
$ENV ixcam --camera sim acquire --timeout 20 --out acquire > acquire.txt 2>&1 || { tail acquire.txt; fail "ixcam acquire"; }
for f in preview.bmp still.bmp full.bmp iris.bmp result.json; do
    [ -s "acquire/$f" ] || fail "ixcam acquire wrote no $f"
done
grep -q '"acquired": *true' acquire/result.json || { cat acquire/result.json; fail "result.json: not acquired"; }

echo "== the C example, with pkg-config and with find_package(ixcam)"
example=$R/usr/share/doc/libixcam-dev/examples/grab_frames.c
[ -f "$example" ] || fail "$example is missing"
[ "$($ENV pkg-config --modversion ixcam)" = "$VERSION" ] || fail "pkg-config: ixcam is not $VERSION"
# shellcheck disable=SC2046
$ENV cc -std=c99 -Wall -Werror -o grab_pc "$example" $($ENV pkg-config --cflags --libs ixcam ixsim) ||
    fail "the example does not build with pkg-config"
$ENV ./grab_pc --sim > grab_pc.txt || { cat grab_pc.txt; fail "the example built with pkg-config"; }
[ "$(grep -c '^frame [1-5]: 921600 bytes of bitmap' grab_pc.txt)" = 5 ] || { cat grab_pc.txt; fail "grab_pc: frames"; }
loads_installed ./grab_pc libixcam
mkdir cmake-host
cp "$example" cmake-host/
cat > cmake-host/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(station C)
find_package(ixcam 1.4 REQUIRED)
add_executable(grab grab_frames.c)
target_link_libraries(grab PRIVATE ixcam::ixcam ixcam::ixsim)
CMAKE
$ENV cmake -S cmake-host -B cmake-host/build -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > cmake.log 2>&1 &&
    $ENV cmake --build cmake-host/build >> cmake.log 2>&1 || { cat cmake.log; fail "the example does not build with CMake"; }
grep -q "ixcam_DIR:PATH=$LIBDIR/cmake/ixcam$" cmake-host/build/CMakeCache.txt ||
    fail "find_package(ixcam) did not take $LIBDIR/cmake/ixcam"
$ENV cmake-host/build/grab --sim > grab_cmake.txt || { cat grab_cmake.txt; fail "the example built with CMake"; }
[ "$(grep -c '^frame [1-5]: ' grab_cmake.txt)" = 5 ] || { cat grab_cmake.txt; fail "grab (CMake): frames"; }

echo "== /usr/bin/python3 -c 'import ixcam, ixcam.sim'"
$ENV /usr/bin/python3 -c 'import ixcam, ixcam.sim' || fail "import ixcam, ixcam.sim"
# Then a grab from the simulated camera: libixcam and libixsim through the
# system loader, sharing libixplatform's device bus.
cat > grab.py <<'PY'
import ixcam, ixcam.sim
with ixcam.sim.SimulatedCamera(seed=1), ixcam.Camera() as cam:
    with cam.stream(format="gray8", resolution="640x480"):
        frame = cam.grab()
    print(ixcam.__file__, ixcam.library_path(), cam.info.product, frame.shape)
PY
$ENV /usr/bin/python3 grab.py > grab_py.txt 2>&1 || { cat grab_py.txt; fail "Python: grab from the simulated camera"; }
read -r module loaded product_rest < grab_py.txt || true
[ "$module" = "$R/usr/lib/python3/dist-packages/ixcam/__init__.py" ] || fail "Python imported ixcam from $module"
[ "$loaded" = "libixcam.so.1" ] || fail "Python loaded libixcam as '$loaded', not through the loader as libixcam.so.1"
grep -q 'Simulated NIR iris camera (480, 640)$' grab_py.txt || { cat grab_py.txt; fail "Python: the grab"; }

echo "== the udev rule"
rule=$R/usr/lib/udev/rules.d/70-ixcam.rules
[ -f "$rule" ] || fail "$rule is missing"
[ "$(stat -c %a "$rule")" = 644 ] || fail "$rule has mode $(stat -c %a "$rule")"
cmp -s "$rule" "$SOURCE/packaging/udev/70-ixcam.rules" || fail "$rule differs from packaging/udev/70-ixcam.rules"
grep -q '^SUBSYSTEM=="usb", .*ATTR{idVendor}=="1209", ATTR{idProduct}=="0001", TAG+="uaccess"$' "$rule" ||
    fail "$rule: no rule for 1209:0001"
if [ $MODE = system ] && command -v udevadm >/dev/null 2>&1 && [ -e /sys/devices/virtual/mem/null ]; then
    # udevadm test reads every rules file in-process (no udevd needed) and
    # names file and line of any it cannot parse.
    udevadm test --action=add /sys/devices/virtual/mem/null > udev.txt 2>&1 || true
    grep -q 'Reading rules file: /usr/lib/udev/rules.d/70-ixcam.rules' udev.txt ||
        { tail -n 20 udev.txt; fail "udevadm test did not read the rule"; }
    ! grep -q '70-ixcam.rules:[0-9]' udev.txt || { grep '70-ixcam.rules' udev.txt; fail "udevadm finds fault with the rule"; }
    echo "udevadm test reads the rule without complaint"
else
    echo "udevadm test: not run (only for an installation into the system)"
fi

echo "== the manual page and the bash completion"
[ -s "$R/usr/share/man/man1/ixcam.1.gz" ] || fail "no manual page"
zcat "$R/usr/share/man/man1/ixcam.1.gz" | grep -q '^\.SH SYNOPSIS' || fail "the manual page has no synopsis"
completion=$R/usr/share/bash-completion/completions/ixcam
words=$(bash -c '. "$1"; COMP_WORDS=(ixcam --camera ""); COMP_CWORD=2; _ixcam; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$words" = "sim sim-driver usb" ] || fail "bash completion after --camera: '$words'"

if [ $MODE = system ]; then
    echo "== dpkg --purge $PACKAGES"
    dpkg_waiting --purge $PACKAGES > purge.log 2>&1 || { cat purge.log; fail "dpkg --purge"; }
    INSTALLED=""
    left=""
    while read -r f; do
        if [ -e "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
    done < "$WORK/files"
    for d in /usr/include/ixcam /usr/include/ixsim /usr/include/ixplatform "$LIBDIR/cmake/ixcam" \
             /usr/lib/python3/dist-packages/ixcam /usr/share/doc/libixcam-dev; do
        if [ -e "$d" ]; then left="$left $d"; fi
    done
    [ -z "$left" ] || fail "left behind after dpkg --purge:$left"
    [ -z "$(known_packages)" ] || fail "dpkg still knows $(known_packages)after --purge"
    echo "purged; nothing left behind"
fi
echo "packages: installed ($MODE), used and checked"
