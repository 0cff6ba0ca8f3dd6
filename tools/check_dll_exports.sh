#!/bin/sh
# check_dll_exports.sh [ixcam.dll]: the DLL's export table must name exactly
# the twelve functions of ixcam.h, by their plain (undecorated) names, and
# export nothing else, not even by ordinal; and it must import from the
# system's own KERNEL32, SETUPAPI, WINUSB and msvcrt only, so that no MinGW
# DLL has to travel with it. Reads the tables with MinGW's objdump; OBJDUMP
# overrides the tool.
set -eu
dll=${1:-build-windows/ixcam.dll}
want="IxClose IxDecompressMjpg IxGetControlValue IxGetImage IxGetIrisImage IxOpen
IxSaveBmpA IxSaveBmpW IxSaveJpgA IxSaveJpgW IxSetControlPValue IxSetControlValue"

check=check_dll_exports
. "$(dirname "$0")/dll_tables.sh"
expected=$(printf '%s\n' $want | LC_ALL=C sort)

status=0
missing=$(printf '%s\n' "$expected" | while read -r n; do printf '%s\n' "$names" | grep -qx "$n" || echo "$n"; done)
extra=$(printf '%s\n' "$names" | while read -r n; do [ -z "$n" ] || printf '%s\n' "$expected" | grep -qx "$n" || echo "$n"; done)
if [ -n "$missing" ]; then echo "check_dll_exports: $dll lacks:" $missing >&2; status=1; fi
if [ -n "$extra" ]; then echo "check_dll_exports: $dll also exports:" $extra >&2; status=1; fi
if [ -z "$count" ] || [ $((0x$count)) -ne 12 ]; then
  echo "check_dll_exports: $dll has ${count:+$((0x$count)) }entries in its export address table, not 12" >&2
  status=1
fi

foreign=$(printf '%s\n' "$imports" | grep -vx -e KERNEL32.DLL -e SETUPAPI.DLL -e WINUSB.DLL -e MSVCRT.DLL || true)
if [ -n "$foreign" ]; then echo "check_dll_exports: $dll also imports from:" $foreign >&2; status=1; fi
[ $status -eq 0 ] && echo "check_dll_exports: $dll exports exactly the twelve functions and imports only system DLLs"
exit $status
