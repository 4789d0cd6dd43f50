#!/usr/bin/env bash
# ./dev.sh build   install what is missing, build the three plug-ins as shipped
#                  (Linux x86-64, Linux x86, Windows x86) into dist/, run the host tool
# ./dev.sh test    the same, then build the sanitizer builds of both Integer widths
#                  and run every test on all five builds (Windows under Wine)
set -euo pipefail
cd "$(dirname "$0")"

release_presets=(x86_64-release i386-release windows-x86)
sanitizer_presets=(x86_64 i386)
jobs=$(nproc)

configure_and_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

build() {
    scripts/install-deps.sh
    rm -rf dist
    for preset in "${release_presets[@]}"; do
        configure_and_build "$preset"
        cmake --install "build/$preset" --strip >/dev/null
    done
    echo "dist/:" && (cd dist && find . -type f | sort)
}

case "${1:-}" in
    build)
        build
        dist/linux-x86_64/jsonbridge-host describe
        ;;
    test)
        build
        for preset in "${sanitizer_presets[@]}"; do
            configure_and_build "$preset"
        done
        for preset in "${sanitizer_presets[@]}" "${release_presets[@]}"; do
            ctest --preset "$preset" -j "$jobs"
        done
        ;;
    *)
        echo "usage: $0 build|test" >&2
        exit 2
        ;;
esac
