#!/usr/bin/env bash
# ./dev.sh build   install what is missing, build both Integer widths, format a sample
# ./dev.sh test    install what is missing, build both widths, run every test
set -euo pipefail
cd "$(dirname "$0")"

presets=(x86_64 i386)
jobs=$(nproc)

build() {
    scripts/install-deps.sh
    for preset in "${presets[@]}"; do
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j "$jobs"
    done
}

case "${1:-}" in
    build)
        build
        build/x86_64/bin/jsonbridge-host describe >/dev/null
        build/x86_64/bin/jsonbridge-host format samples/catalog.json
        ;;
    test)
        build
        for preset in "${presets[@]}"; do
            ctest --preset "$preset" -j "$jobs"
        done
        ;;
    *)
        echo "usage: $0 build|test" >&2
        exit 2
        ;;
esac
