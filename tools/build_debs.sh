#!/bin/sh
# build_debs.sh DIR [JOBS]: the Debian packages of this checkout (debian/),
# built with dpkg-buildpackage -b from a copy of the sources in DIR/src, then
# DIR/*.deb, the .changes and .buildinfo beside them, lintian's report in
# DIR/lintian.txt. dpkg-buildpackage writes its results next to the source
# folder, hence the copy: nothing lands outside DIR.
#
# The sources are the files git knows (tracked or new, not ignored; every file
# outside build folders when this is not a git checkout). DIR/sources.sha256
# is their digest: while it matches and the packages are there, nothing is
# built again. The build runs with the system's own tools (PATH reduced to
# /usr/bin and /bin, so that no other python3 is picked), without the debug
# symbol packages. Exits 1 when the build fails (the end of its log is shown)
# or lintian reports an error or a warning that is not overridden.
set -e
DIR=${1:?usage: build_debs.sh DIR [JOBS]}
JOBS=${2:-2}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)

for tool in dpkg-buildpackage dh lintian fakeroot; do
    command -v $tool >/dev/null 2>&1 || { echo "build_debs: $tool is missing (make deb installs it)"; exit 1; }
done

sources() {
    cd "$ROOT"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard | tr '\0' '\n'
    else
        find . -type f ! -path './build*' ! -path './.git/*' ! -path '*/node_modules/*' | sed 's|^\./||'
    fi | while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done | LC_ALL=C sort
}

VERSION=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
LIST=$DIR/sources.list
sources > "$LIST.new"
DIGEST=$(cd "$ROOT" && tr '\n' '\0' < "$LIST.new" | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
CHANGES=$DIR/ixcam_${VERSION}_$(dpkg-architecture -qDEB_HOST_ARCH).changes
if [ -f "$CHANGES" ] && [ "$(cat "$DIR/sources.sha256" 2>/dev/null)" = "$DIGEST" ] && [ -f "$DIR/lintian.txt" ]; then
    echo "build_debs: $DIR is up to date with the sources"
    rm -f "$LIST.new"
    exit 0
fi

rm -rf "$DIR/src" "$DIR"/*.deb "$DIR"/*.changes "$DIR"/*.buildinfo "$DIR/sources.sha256" "$DIR/lintian.txt"
SRC=$DIR/src/ixcam-$VERSION
mkdir -p "$SRC"
(cd "$ROOT" && tr '\n' '\0' < "$LIST.new" | tar --null -T - -cf -) | tar -xf - -C "$SRC"
mv "$LIST.new" "$LIST"

echo "build_debs: dpkg-buildpackage -b in $SRC (log: $DIR/build.log)"
if ! (cd "$SRC" && env PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="noautodbgsym parallel=$JOBS" \
        dpkg-buildpackage -b -us -uc >"$DIR/build.log" 2>&1); then
    tail -n 40 "$DIR/build.log"
    echo "build_debs: dpkg-buildpackage failed (whole log: $DIR/build.log)"
    exit 1
fi
mv "$DIR/src"/*.deb "$DIR/src"/*.changes "$DIR/src"/*.buildinfo "$DIR/"

# Errors and warnings fail; overridden tags (O:) are listed with their
# reasons. lintian exits 2 when it merely shows overrides, 1 when it fails.
status=0
lintian --display-info --show-overrides "$CHANGES" >"$DIR/lintian.txt" 2>&1 || status=$?
sed 's/^/lintian: /' "$DIR/lintian.txt"
if [ $status -eq 1 ] || grep -q '^[EW]: ' "$DIR/lintian.txt"; then
    echo "build_debs: lintian reports errors or warnings ($DIR/lintian.txt)"
    exit 1
fi
echo "$DIGEST" > "$DIR/sources.sha256"
for deb in "$DIR"/*.deb; do
    printf 'build_debs: %-40s %8s bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done
