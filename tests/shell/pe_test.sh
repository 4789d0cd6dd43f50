#!/usr/bin/env bash
# pe_test.sh OBJDUMP DLL
# The Windows plug-in exports REALPluginMain and nothing else, and imports
# from system DLLs only: no C++ runtime, libgcc or threads DLL beside it.
set -euo pipefail
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll")
# Export names are listed under "[Ordinal/Name Pointer] Table" as "[ n] name".
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^\t\[ *[0-9]+\]/ {print $NF; next}
               on {on = 0}' <<<"$headers" | sort)
if [ "$exports" != "REALPluginMain" ]; then
    echo "unexpected exports in $dll:" >&2
    echo "${exports:-<none>}" >&2
    exit 1
fi
imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort -uf)
bad=$(grep -Eiv '^(kernel32|msvcrt|advapi32|user32|ntdll|ws2_32|bcrypt)\.dll$' <<<"$imports" || true)
if [ -n "$bad" ]; then
    echo "$dll imports DLLs that are not part of Windows:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "exports: REALPluginMain only; imports:" $imports
