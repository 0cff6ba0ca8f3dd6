#!/bin/sh
# check_iso_dll.sh [ixiso.dll]: the companion DLL's export table must hold
# only ixiso_* functions, by their plain names (ixiso_version and
# ixiso_result_name at least), with no export by ordinal alone; and it must
# import from the system's own KERNEL32 and msvcrt only, so that no MinGW DLL
# has to travel with it. Reads the tables with MinGW's objdump; OBJDUMP
# overrides the tool.
set -eu
dll=${1:-build-windows/ixiso.dll}
check=check_iso_dll
. "$(dirname "$0")/dll_tables.sh"

status=0
for n in ixiso_version ixiso_result_name; do
  printf '%s\n' "$names" | grep -qx "$n" || { echo "check_iso_dll: $dll lacks $n" >&2; status=1; }
done
extra=$(printf '%s\n' "$names" | grep -v '^ixiso_[a-z0-9_]*$' | grep . || true)
if [ -n "$extra" ]; then echo "check_iso_dll: $dll also exports:" $extra >&2; status=1; fi
if [ -z "$count" ] || [ $((0x$count)) -ne "$named" ]; then
  echo "check_iso_dll: $dll has ${count:+$((0x$count)) }entries in its export address table for $named names" >&2
  status=1
fi

foreign=$(printf '%s\n' "$imports" | grep -vx -e KERNEL32.DLL -e MSVCRT.DLL || true)
if [ -n "$foreign" ]; then echo "check_iso_dll: $dll also imports from:" $foreign >&2; status=1; fi
[ $status -eq 0 ] && echo "check_iso_dll: $dll exports only its $named ixiso_* functions and imports only system DLLs"
exit $status
