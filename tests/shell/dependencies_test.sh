#!/usr/bin/env bash
# The plug-in as shipped carries its engine and C++ runtime: it needs only
# the C library (and its loader and maths library), and its code is
# position-independent throughout (no text relocations).
set -euo pipefail
plugin=$1
dynamic=$(readelf -d "$plugin")
needed=$(awk '/\(NEEDED\)/ {gsub(/[][]/, "", $NF); print $NF}' <<<"$dynamic" | sort)
bad=$(grep -Ev '^(libc\.so\.6|libm\.so\.6|ld-linux.*\.so\.[0-9]+)$' <<<"$needed" || true)
if [ -n "$bad" ]; then
    echo "$plugin needs more than the C runtime:" >&2
    echo "$bad" >&2
    exit 1
fi
if grep -q TEXTREL <<<"$dynamic"; then
    echo "$plugin has text relocations: some code in it is not position-independent" >&2
    exit 1
fi
echo "needs:" $needed
