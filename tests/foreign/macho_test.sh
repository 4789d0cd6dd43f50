#!/usr/bin/env bash
# macho_test.sh PLUGIN EXPORTS IMPORTS LIBSYSTEM_TBD HIDDEN SLICE_BUILD...
# What a Mach-O plug-in file holds, checked in every slice without running
# any of it. SLICE_BUILD is the build folder of each slice, in the file's
# order; its slice.txt says what the slice was built for ("ARCH PLATFORM
# MINIMUM-OS"). Each slice must be:
#   - a dynamic library for that CPU, platform (LC_BUILD_VERSION) and
#     minimum OS, with classic fixups (LC_DYLD_INFO_ONLY, no chained ones),
#     no thread-local variables and no fixup in __TEXT;
#   - linked to /usr/lib/libSystem.B.dylib alone, importing only names of the
#     allow-list IMPORTS that the macOS libSystem (LIBSYSTEM_TBD, Zig's
#     text stub) exports for the same CPU;
#   - exporting, with EXPORTS "entry", _REALPluginMain alone; with "own",
#     exactly the global symbols of the plug-in's own objects (none of
#     jansson or libc++), less the C++ runtime names of HIDDEN, among them
#     the entry, the module and class records and the class references.
set -euo pipefail
plugin=$1 exports_mode=$2 allowed=$3 tbd=$4 hidden=$5
shift 5
slices=("$@")
objdump=llvm-objdump-19 nm=llvm-nm-19 lipo=llvm-lipo-19
failures=0
fail() {
    echo "$plugin ($arch): $*" >&2
    failures=$((failures + 1))
}
# Lines of $1 that are not in $2 (both sorted).
missing_from() { comm -23 <(sort -u <<<"$1") <(sort -u <<<"$2"); }

# The names a libSystem text stub exports for one target (e.g. x86_64-macos):
# the symbols of every exports or re-exports block whose targets name it.
stub_exports() {
    tr '\n' ' ' <"$1" | sed 's/\]/]\n/g' | awk -v want="$2" '
        /targets:[ ]*\[/ {
            list = $0; sub(/.*targets:[ ]*\[/, "", list); sub(/\].*/, "", list)
            n = split(list, t, /[ ,]+/); wanted = 0
            for (i = 1; i <= n; i++) if (t[i] == want) wanted = 1
            next
        }
        /(^|[ ])symbols:[ ]*\[/ && wanted {
            list = $0; sub(/.*symbols:[ ]*\[/, "", list); sub(/\].*/, "", list)
            n = split(list, s, /[ ,]+/)
            for (i = 1; i <= n; i++) if (s[i] != "") print s[i]
        }'
}

archs=()
for build in "${slices[@]}"; do
    read -r arch _ _ <"$build/slice.txt"
    archs+=("$arch")
done
arch=file
actual=$("$lipo" -archs "$plugin")
[ "$(echo $actual)" = "${archs[*]}" ] || fail "slices are '$actual', expected '${archs[*]}'"
allowed_names=$(awk '!/^#/ && NF {print $1}' "$allowed")
hidden_names=$(awk '!/^#/ && NF {print $1}' "$hidden")

for build in "${slices[@]}"; do
    read -r arch platform minimum <"$build/slice.txt"
    o=(--macho --arch="$arch")
    header=$("$objdump" "${o[@]}" --private-header "$plugin" | tail -n 1)
    read -r _ cpu _ _ filetype _ <<<"$header"
    [ "$filetype" = DYLIB ] || fail "file type $filetype, expected DYLIB"
    case $arch in
        x86_64) [ "$cpu" = X86_64 ] || fail "CPU $cpu" ;;
        arm64) [ "$cpu" = ARM64 ] || fail "CPU $cpu" ;;
    esac

    commands=$("$objdump" "${o[@]}" --private-headers "$plugin")
    cmds=$(awk '$1 == "cmd" {print $2}' <<<"$commands")
    want_platform=${platform/ios-simulator/iossimulator}
    build_version=$(grep -A4 'cmd LC_BUILD_VERSION' <<<"$commands" | awk '{print $1, $2}')
    grep -qx "platform $want_platform" <<<"$build_version" ||
        fail "platform is not $want_platform: $build_version"
    grep -qx "minos $minimum" <<<"$build_version" || fail "minimum OS is not $minimum"
    grep -qx LC_DYLD_INFO_ONLY <<<"$cmds" || fail "no LC_DYLD_INFO_ONLY"
    for refused in LC_DYLD_CHAINED_FIXUPS LC_DYLD_EXPORTS_TRIE LC_LOAD_WEAK_DYLIB \
        LC_REEXPORT_DYLIB LC_LAZY_LOAD_DYLIB LC_LOAD_UPWARD_DYLIB; do
        ! grep -qx "$refused" <<<"$cmds" || fail "has $refused"
    done
    libraries=$(grep -A2 'cmd LC_LOAD_DYLIB' <<<"$commands" | awk '$1 == "name" {print $2}')
    [ "$libraries" = /usr/lib/libSystem.B.dylib ] || fail "loads: $(echo $libraries)"
    id=$(grep -A2 'cmd LC_ID_DYLIB' <<<"$commands" | awk '$1 == "name" {print $2}')
    [ "$id" = @rpath/jsonbridge.dylib ] || fail "install name $id"
    if "$objdump" "${o[@]}" --section-headers "$plugin" | grep -q '__thread_'; then
        fail "has thread-local variables"
    fi

    # Fixups only in the data segments, of pointers.
    fixups=$( ("$objdump" "${o[@]}" --rebase "$plugin" | awk 'NR > 4 {print $1, $4}'
               "$objdump" "${o[@]}" --bind "$plugin" | awk 'NR > 4 {print $1, $4}'
               "$objdump" "${o[@]}" --lazy-bind "$plugin" | awk 'NR > 4 {print $1, "pointer"}') |
             sort -u)
    bad=$(grep -Ev '^__DATA(_CONST)? pointer$' <<<"$fixups" || true)
    [ -z "$bad" ] || fail "fixups outside the data segments: $(echo $bad)"

    imports=$("$nm" --arch="$arch" -u "$plugin" | awk 'NF {print $NF}')
    extra=$(missing_from "$imports" "$allowed_names")
    [ -z "$extra" ] || fail "imports beyond the allow-list: $(echo $extra)"
    unknown=$(missing_from "$imports" "$(stub_exports "$tbd" "$arch-macos")")
    [ -z "$unknown" ] || fail "imports the macOS libSystem does not export: $(echo $unknown)"

    exported=$("$objdump" "${o[@]}" --exports-trie "$plugin" | awk 'NR > 3 && NF {print $NF}')
    if [ "$exports_mode" = entry ]; then
        [ "$exported" = _REALPluginMain ] || fail "exports: $(echo $exported)"
    else
        # The objects the plug-in is linked from, as its link line names
        # them: a folder can also hold those of sources since removed.
        mapfile -t objects < <(grep -o '[^ ]*[.]o\b' "$build/CMakeFiles/jsonbridge.dir/link.txt" |
                               sed "s|^|$build/|")
        own=$("$nm" -m -g --defined-only "${objects[@]}" |
              grep -v -e 'private external' -e 'automatically hidden' | awk 'NF {print $NF}')
        own=$(missing_from "$own" "$hidden_names")
        [ -z "$(missing_from "$exported" "$own")" ] ||
            fail "exports what is not its own: $(echo $(missing_from "$exported" "$own"))"
        [ -z "$(missing_from "$own" "$exported")" ] ||
            fail "does not export its own: $(echo $(missing_from "$own" "$exported"))"
        for name in _REALPluginMain _BrindlexJSONModule _JSONPrimitiveClass _JSONArrayClass \
            _JSONObjectClass _JSONObjectIteratorClass _JSONParseResultClass _JSONPrimitiveRef \
            _JSONArrayRef _JSONObjectRef _JSONObjectIteratorRef _JSONParseResultRef; do
            grep -qx "$name" <<<"$exported" || fail "does not export $name"
        done
    fi
    echo "$arch: $platform $minimum, imports $(wc -l <<<"$imports") names of libSystem," \
        "exports $(wc -l <<<"$exported")"
done
[ "$failures" -eq 0 ]
