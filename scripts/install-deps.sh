#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, both
# Integer widths (the 32-bit build uses the i386 multiarch packages).
set -euo pipefail

packages=(
    cmake make g++ g++-multilib pkg-config binutils
    libjansson-dev libjansson-dev:i386
    libffi-dev libffi-dev:i386
    libgtest-dev libgtest-dev:i386
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi

native=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
    qualified=$package
    [[ $package == *:* ]] || qualified=$package:$native
    status=$(dpkg-query -W -f='${db:Status-Status}' "$qualified" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
