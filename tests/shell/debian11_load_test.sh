#!/usr/bin/env bash
# debian11_load_test.sh SOURCE_DIR ROOT CC WIDTH PLUGIN WORK
# Loads the plug-in on Debian 11 (glibc 2.31) and has it register its
# classes there. A small C loader is linked against the root's own C library
# (WIDTH 64 or 32) and run in the root with chroot; what it prints must
# match a run on this machine. The root is made once (scripts/debian11-root.sh);
# without a reachable mirror the test is skipped (exit 77).
set -euo pipefail
source_dir=$1 root=$2 cc=$3 width=$4 plugin=$5 work=$6

status=0
"$source_dir/scripts/debian11-root.sh" "$root" || status=$?
if [ $status -eq 77 ]; then
    echo "SKIPPED: no Debian mirror reachable to make the Debian 11 root $root"
    exit 77
fi
[ $status -eq 0 ] || exit $status

# A file of the root, its symbolic links followed inside the root.
in_root() {
    local path=$1 target
    while [ -L "$root$path" ]; do
        target=$(readlink "$root$path")
        case $target in
            /*) path=$target ;;
            *) path=$(dirname "$path")/$target ;;
        esac
    done
    echo "$root$path"
}

if [ "$width" = 64 ]; then
    flags=(-m64) libdir=/usr/lib/x86_64-linux-gnu loader=/lib64/ld-linux-x86-64.so.2
    clib=/lib/x86_64-linux-gnu
else
    flags=(-m32) libdir=/usr/lib32 loader=/lib/ld-linux.so.2 clib=/lib32
fi

# Linked by hand: the root's start files and C library, the compiler's own
# start-up objects, and no library of this machine.
rm -rf "$work" && mkdir -p "$work"
"$cc" "${flags[@]}" -std=c99 -O1 -I"$source_dir" --sysroot="$root" -nostdlib \
    -Wl,--dynamic-linker="$loader" -o "$work/registration_loader" \
    "$root$libdir/Scrt1.o" "$root$libdir/crti.o" "$("$cc" "${flags[@]}" -print-file-name=crtbeginS.o)" \
    "$source_dir/tests/shell/registration_loader.c" \
    "$(in_root "$clib/libdl.so.2")" "$(in_root "$clib/libc.so.6")" "$root$libdir/libc_nonshared.a" \
    "$(in_root "$loader")" "$("$cc" "${flags[@]}" -print-libgcc-file-name)" \
    "$("$cc" "${flags[@]}" -print-file-name=crtendS.o)" "$root$libdir/crtn.o"

"$work/registration_loader" "$plugin" >"$work/here.txt"

inside=/tmp/jsonbridge-load-test-$width
rm -rf "$root$inside" && mkdir -p "$root$inside"
cp "$work/registration_loader" "$plugin" "$root$inside/"
trap 'rm -rf "$root$inside"' EXIT
libc=$(basename "$(in_root "$clib/libc.so.6")")
if [ "$(id -u)" -eq 0 ]; then
    chroot "$root" "$inside/registration_loader" "$inside/$(basename "$plugin")" >"$work/there.txt"
else
    # The root's own loader and C library, without chroot.
    "$(in_root "$loader")" --library-path "$root$clib" \
        "$root$inside/registration_loader" "$root$inside/$(basename "$plugin")" >"$work/there.txt"
fi
if ! diff -u "$work/here.txt" "$work/there.txt"; then
    echo "the plug-in registers differently on Debian 11 ($libc)" >&2
    exit 1
fi
echo "registered on Debian 11 ($libc): $(grep -c '^class' "$work/there.txt") classes," \
    "$(grep -c '^  ' "$work/there.txt") members"
