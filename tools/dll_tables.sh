# Sourced by check_dll_exports.sh and check_iso_dll.sh: reads a DLL's export
# and import tables with MinGW's objdump (OBJDUMP overrides the tool). Needs
# $dll and $check (the caller's name, for messages); sets
#   names    the named exports, one per line, sorted
#   named    how many there are
#   count    "Number in: Export Address Table", every export (hex)
#   imports  the DLLs it imports from, upper case, sorted
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

fail() { echo "$check: $*" >&2; exit 1; }
[ -f "$dll" ] || fail "$dll not found (make windows builds it)"
command -v "$objdump" >/dev/null 2>&1 || fail "$objdump not found (Debian package binutils-mingw-w64-x86-64)"
dump=$("$objdump" -p "$dll") || fail "$objdump -p $dll failed"

# The "[Ordinal/Name Pointer] Table" holds one "[ n] name" line per named
# export; "Number in: Export Address Table" counts every export (hex).
names=$(printf '%s\n' "$dump" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[ \t]*\[ *[0-9]+\]/ { sub(/^[ \t]*\[ *[0-9]+\][ \t]*/, ""); print; next }
  inside { exit }' | LC_ALL=C sort)
named=$(printf '%s\n' "$names" | grep -c . || true)
count=$(printf '%s\n' "$dump" | awk '
  /^Number in:/ { inside = 1; next }
  inside && /Export Address Table/ { print $NF; exit }')
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ { print toupper($NF) }' | LC_ALL=C sort -u)
