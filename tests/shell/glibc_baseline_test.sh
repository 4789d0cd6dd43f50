#!/usr/bin/env bash
# glibc_baseline_test.sh OBJDUMP PLUGIN [BASELINE]
# Every C library symbol the plug-in binds is versioned at most BASELINE
# (default 2.17), so it loads on every system with that glibc or newer.
set -euo pipefail
objdump=$1
plugin=$2
baseline=${3:-2.17}
versions=$("$objdump" -T "$plugin" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV)
too_new=()
for version in $versions; do
    number=${version#GLIBC_}
    newest=$(printf '%s\n%s\n' "$number" "$baseline" | sort -V | tail -n1)
    [ "$newest" = "$baseline" ] || too_new+=("$version")
done
if [ ${#too_new[@]} -gt 0 ]; then
    echo "$plugin needs a C library newer than glibc $baseline:" >&2
    for version in "${too_new[@]}"; do
        "$objdump" -T "$plugin" | grep -F "($version)" >&2
    done
    exit 1
fi
echo "glibc versions bound:" $versions
