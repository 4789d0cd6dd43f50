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
    # The server Wine starts stays up only 3 s after its last program: a
    # program that connects as it shuts down fails ("recvmsg: Connection
    # reset by peer", between two test programs on a 2-core machine). One
    # started here stays a minute after its last program. Wine's own
    # services live as long as the server, holding open what the program
    # that started them had open: a first program of nothing starts them,
    # so that they hold no test's output (and not this lock).
    if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
        "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$prefix.lock"
exec "$wine" "$@"
