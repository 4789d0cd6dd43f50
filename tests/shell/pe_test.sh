#!/usr/bin/env bash
# pe_test.sh OBJDUMP DLL [FORMAT]
# The Windows plug-in exports REALPluginMain and nothing else, and imports
# from system DLLs only: no C++ runtime, libgcc or threads DLL beside it.
# With FORMAT (e.g. coff-arm64), the file is of that format. OBJDUMP is
# GNU's or LLVM's.
set -euo pipefail
objdump=$1
dll=$2
format=${3:-}
headers=$("$objdump" -p "$dll")
if [ -n "$format" ] && ! grep -q "file format $format\$" <<<"$headers"; then
    echo "$dll is not of format $format:" >&2
    grep "file format" <<<"$headers" >&2
    exit 1
fi
# Export names are listed under "[Ordinal/Name Pointer] Table" as "[ n] name"
# (GNU), or under "Ordinal RVA Name" as "n 0xRVA name" (LLVM).
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^\t\[ *[0-9]+\]/ {print $NF; next}
               /^ Ordinal +RVA +Name/ {llvm = 1; next}
               llvm && /^ +[0-9]+ +0x[0-9a-f]+ +/ {print $NF; next}
               {on = 0; llvm = 0}' <<<"$headers" | sort)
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
echo "${format:+$format; }exports: REALPluginMain only; imports:" $imports
