#!/usr/bin/env bash
# scripts/debian11-root.sh ROOT
# Makes ROOT a minimal Debian 11 (bullseye, glibc 2.31) system with the C
# library's development files for both x86 widths, once; the plug-in load
# test runs there. Uses the Debian mirror this machine's apt uses, or
# $DEBIAN_MIRROR.
# Exits 77 when the mirror cannot be reached, as a test skip.
set -euo pipefail
root=$1
[ -f "$root/.complete" ] && exit 0

mirror=${DEBIAN_MIRROR:-}
[ -n "$mirror" ] || mirror=$(grep -hoE '^URIs:[[:space:]]*[^[:space:]]+/debian/?$' /etc/apt/sources.list.d/*.sources \
    2>/dev/null | head -n1 | awk '{print $2}' || true)
[ -n "$mirror" ] || mirror=$(grep -hoE '^deb[[:space:]]+[^[:space:]]+/debian/?[[:space:]]' \
    /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}' || true)
mirror=${mirror:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
    echo "debootstrap is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "making the Debian 11 root needs root" >&2
    exit 1
fi

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
[ -f "$root/.complete" ] && exit 0  # made by another run meanwhile
if ! wget -q -T 20 -t 2 -O /dev/null "${mirror%/}/dists/bullseye/Release"; then
    echo "cannot reach the Debian mirror $mirror for bullseye" >&2
    exit 77
fi
partial="$root.partial"
rm -rf "$partial" "$root"
echo "making a Debian 11 root in $root from $mirror"
if ! debootstrap --variant=minbase --arch=amd64 --include=libc6-dev,libc6-dev-i386 \
    bullseye "$partial" "$mirror" >"$root.log" 2>&1; then
    tail -n 20 "$root.log" >&2
    echo "debootstrap failed; its log: $root.log" >&2
    exit 1
fi
touch "$partial/.complete"
mv "$partial" "$root"
