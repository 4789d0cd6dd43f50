#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows console program under Wine, headless, in the Wine prefix
# PREFIX: made on first use (once, even when tests start side by side) and
# reused after that. Exits with the program's status.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No .NET or HTML engine to install, and no window to open.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
        rm -rf "$prefix"
        wineboot --init >/dev/null 2>&1
        wineserver --wait
        touch "$prefix/.ready"
    fi
) 9>"$prefix.lock"
exec wine "$@"
