#!/usr/bin/env bash
# Installs what the builds and the tests need, from Debian's packages only:
# both Linux Integer widths (the 32-bit build uses the i386 multiarch
# packages), the MinGW-w64 cross toolchains for the two Windows DLLs and Wine
# to test them, the ARM cross toolchains and qemu-user to test their builds,
# clang with its libFuzzer runtime for the fuzz targets, and deb-src entries
# so that the build can unpack the sources of jansson and libffi (apt-get
# source) and build them for each target; Python with its Markdown library
# to make the IDE package and its help, and Chromium to check the help renders;
# Google Benchmark and RapidJSON's headers for the benchmarks (RapidJSON is
# only a side they compare with, never linked into the plug-in or its tests).
# The Mac, iOS-simulator and Windows ARM64 builds link with lld 19 and are
# checked with LLVM 19's tools; their compiler, Zig, has no Debian package:
# scripts/install-zig.sh puts the pinned release from npm (Debian's npm where
# the machine has none) into the clone.
set -euo pipefail

# g++-12-multilib, not g++-multilib: that one adds only /usr/include/asm for
# -m32 and conflicts with every cross compiler; linux-libc-dev:i386 has the
# 32-bit asm headers where gcc -m32 looks first.
packages=(
    cmake make g++ g++-12-multilib linux-libc-dev:i386 pkg-config binutils dpkg-dev
    libffi-dev libffi-dev:i386
    libgtest-dev libgtest-dev:i386 libbenchmark-dev libfast-float-dev rapidjson-dev
    g++-mingw-w64-x86-64 wine64
    g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
    g++-mingw-w64-i686 googletest
    wine wine32:i386
    debootstrap
    clang-14 libclang-rt-14-dev
    python3 python3-markdown chromium
    lld-19 llvm-19
)
# Node.js may come with an npm of its own; only a machine without one gets
# Debian's.
command -v npm >/dev/null || packages+=(npm)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    update=true
fi

# Source entries beside the binary ones, where the machine has none.
sources=/etc/apt/sources.list.d
if ! grep -rqsE '^(deb-src |Types:.*\bdeb-src\b)' /etc/apt/sources.list "$sources"; then
    src=$(mktemp)
    if [ -f "$sources/debian.sources" ]; then
        sed -E 's/^Types:.*/Types: deb-src/' "$sources/debian.sources" >"$src"
        as_root install -m 644 "$src" "$sources/jsonbridge-src.sources"
    elif [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list >"$src"
        as_root install -m 644 "$src" "$sources/jsonbridge-src.list"
    fi
    rm -f "$src"
    update=true
fi

native=$(dpkg --print-architecture)
missing=()
installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}
for package in "${packages[@]}"; do
    if [[ $package == *:* ]]; then
        installed "$package" || missing+=("$package")
    else
        # Native, or a package for all architectures.
        installed "$package:$native" || installed "$package:all" || missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ] || $update; then
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        "${missing[@]}"
fi

"$(dirname "$0")/install-zig.sh"
