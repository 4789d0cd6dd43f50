#!/usr/bin/env bash
# ./dev.sh build   install what is missing, build the twelve plug-ins as shipped
#                  (Linux x86-64, x86, ARM64 and ARMhf, Windows x86, x86-64 and
#                  ARM64, iOS simulator and device, Mac x86-64, arm64 and
#                  universal) into dist/, pack them for the Xojo IDE into
#                  dist/jsonbridge.xojo_plugin, format a sample
# ./dev.sh test    the same, then build the sanitizer builds of both Integer widths
#                  and run every test on all fourteen builds (Windows under Wine,
#                  ARM under qemu, the Mach-O files through the runtime's own
#                  loader; Windows ARM64 checked as a file only)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
timings=()

# timed LABEL COMMAND...: runs the command, noting how long it took.
timed() {
    local label=$1 start=$SECONDS
    shift
    "$@"
    timings+=("$(printf '%-24s %5d s' "$label" $((SECONDS - start)))")
}

configure_and_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

# The system the Linux plug-ins must still load on, for their load test;
# without a reachable mirror that test is skipped.
debian11_root() {
    scripts/debian11-root.sh build/debian11-root || [ $? -eq 77 ]
}

# presets release|sanitizer: those of CMakePresets.json, in its order. The
# release builds are the ones that install into a dist/ folder (the IDE
# package's targets, package/targets.py); the sanitizer builds are the other
# ones with a test preset. Read after install-deps.sh, which brings Python.
presets() {
    python3 - "$1" <<'EOF'
import json, sys
sys.path.insert(0, "package")
import targets

release = list(targets.release_dist_folders("CMakePresets.json"))
with open("CMakePresets.json", encoding="utf-8") as f:
    tested = [p["configurePreset"] for p in json.load(f)["testPresets"] if not p.get("hidden")]
print("\n".join(release if sys.argv[1] == "release" else [p for p in tested if p not in release]))
EOF
}

report_timings() {
    printf '%s\n' "timings ($jobs jobs):" "${timings[@]/#/  }"
}

build() {
    timed "install-deps" scripts/install-deps.sh
    local names
    names=$(presets release)
    mapfile -t release_presets <<<"$names"
    names=$(presets sanitizer)
    mapfile -t sanitizer_presets <<<"$names"
    rm -rf dist
    for preset in "${release_presets[@]}"; do
        timed "build $preset" configure_and_build "$preset"
        cmake --install "build/$preset" --strip >/dev/null
    done
    # Any release build's target packs them all.
    timed "package" cmake --build "build/${release_presets[0]}" --target xojo-plugin
    echo "dist/:" && (cd dist && find . -path ./unpacked -prune -o -type f -print | sort)
    echo "and the package unpacked, dist/unpacked/jsonbridge.xojo_plugin/"
}

case "${1:-}" in
    build)
        build
        dist/linux-x86_64/jsonbridge-host describe >/dev/null
        dist/linux-x86_64/jsonbridge-host --plugin dist/mac-universal/jsonbridge.dylib describe >/dev/null
        dist/linux-x86_64/jsonbridge-host format samples/catalog.json
        report_timings
        ;;
    test)
        build
        for preset in "${sanitizer_presets[@]}"; do
            timed "build $preset" configure_and_build "$preset"
        done
        timed "Debian 11 root" debian11_root
        tested=("${sanitizer_presets[@]}" "${release_presets[@]}")
        for preset in "${tested[@]}"; do
            # CTest's own summary stays the last thing printed.
            [ "$preset" != "${tested[-1]}" ] || report_timings
            timed "test $preset" ctest --preset "$preset" -j "$jobs"
        done
        ;;
    *)
        echo "usage: $0 build|test" >&2
        exit 2
        ;;
esac
