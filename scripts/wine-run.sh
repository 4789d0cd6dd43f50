#!/usr/bin/env bash
# wine-run.sh [--win64] PREFIX PROGRAM [ARGS...]
# Runs a Windows console program under Wine, headless, in the Wine prefix
# PREFIX: made on first use (once, even when tests start side by side) and
# reused after that. Exits with the program's status. The prefix is 32-bit,
# or with --win64 a 64-bit one run by Wine's 64-bit loader.
set -euo pipefail
arch=win32 wine=wine
if [ "$1" = --win64 ]; then
    arch=win64 wine=/usr/lib/wine/wine64
    export WINELOADER=$wine
    shift
fi
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all
# No .NET or HTML engine to install, and no window to open.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
        rm -rf "$prefix"
        "$wine" wineboot --init >/dev/null 2>&1
        wineserver --wait
        touch "$prefix/.ready"
    fi
) 9>"$prefix.lock"
exec "$wine" "$@"
