#!/bin/sh
# Checks the jansson patch series in this folder, outside the project build:
#   - every patch has its DEP-3 fields (Description, Forwarded, Last-Update);
#   - stock jansson (Debian's source, no patch) fails each case of
#     tests/jansson/stock_fixes_test.c, and stock with only that case's patch
#     (jansson-<case>.patch) passes it;
#   - the series applied one patch at a time, without fuzz, to a fresh copy of
#     stock builds after every patch, and passes the cases of the patches
#     applied so far.
# Usage: cmake/patches/check-series.sh [work-folder]   (default build/check-series)
# Needs what the build needs (a deb-src entry, cmake, a C and C++ compiler,
# libfast-float-dev: scripts/install-deps.sh). Takes a few minutes; CI does not
# run it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build/check-series}
jobs=${JOBS:-4}
test_source="$root/tests/jansson/stock_fixes_test.c"
failures=0

say() { printf '%s\n' "$*"; }
fail() { say "FAIL $*"; failures=$((failures + 1)); }

series=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$here/series")

# jansson <source> <build>: configures and builds jansson as the project does
# (static, no tests), quietly; the log stays in <build>.log.
jansson() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJANSSON_BUILD_DOCS=OFF \
        -DJANSSON_WITHOUT_TESTS=ON -DJANSSON_EXAMPLES=OFF -DJANSSON_BUILD_SHARED_LIBS=OFF \
        -DFAST_FLOAT_INCLUDE_DIR=/usr/include/fast_float -Wno-dev >"$2.log" 2>&1 &&
        cmake --build "$2" -j "$jobs" >>"$2.log" 2>&1
}

# cases_program <build>: the stock-fix cases linked against that build
cases_program() {
    cc -std=c99 -Wall -c "$test_source" -I "$1/include" -o "$1/stock_fixes_test.o" &&
        c++ "$1/stock_fixes_test.o" "$1/lib/libjansson.a" -o "$1/stock_fixes_test"
}

for patch in $series; do
    for field in Description Forwarded Last-Update; do
        grep -q "^$field: " "$here/$patch" || fail "$patch has no $field"
    done
done

mkdir -p "$work"
rm -rf "$work/debian" "$work/stock" "$work/stock-build" "$work/alone" "$work/series"
mkdir "$work/debian"
(cd "$work/debian" && apt-get source -qq jansson >/dev/null 2>&1)
cp -r "$work/debian"/jansson-2.14 "$work/stock"

cases=""
if jansson "$work/stock" "$work/stock-build" && cases_program "$work/stock-build"; then
    cases=$("$work/stock-build/stock_fixes_test" --list)
    for case in $cases; do
        if "$work/stock-build/stock_fixes_test" "$case" 2>/dev/null; then
            fail "stock jansson passes $case, which its patch should be needed for"
        else
            say "ok   stock jansson fails $case"
        fi
    done
else
    fail "stock jansson does not build (see $work/stock-build.log)"
fi

for case in $cases; do
    rm -rf "$work/alone" "$work/alone-build"
    cp -r "$work/stock" "$work/alone"
    if ! patch -d "$work/alone" -p1 -F0 --quiet <"$here/jansson-$case.patch"; then
        fail "jansson-$case.patch does not apply to stock alone"
    elif ! jansson "$work/alone" "$work/alone-build" || ! cases_program "$work/alone-build"; then
        fail "stock with jansson-$case.patch alone does not build"
    elif "$work/alone-build/stock_fixes_test" "$case"; then
        say "ok   stock with jansson-$case.patch alone passes $case"
    else
        fail "stock with jansson-$case.patch alone fails $case"
    fi
done

cp -r "$work/stock" "$work/series"
applied=""
for patch in $series; do
    if ! patch -d "$work/series" -p1 -F0 --quiet <"$here/$patch"; then
        fail "$patch does not apply without fuzz after: $applied"
        break
    fi
    applied="$applied $patch"
    if ! jansson "$work/series" "$work/series-build" || ! cases_program "$work/series-build"; then
        fail "jansson does not build with the series up to $patch (see $work/series-build.log)"
        break
    fi
    passed=""
    for case in $cases; do
        case " $applied " in
            *" jansson-$case.patch "*)
                if "$work/series-build/stock_fixes_test" "$case"; then
                    passed="$passed $case"
                else
                    fail "the series up to $patch fails $case"
                fi
                ;;
        esac
    done
    say "ok   builds with the series up to $patch${passed:+, passes$passed}"
done

say "$failures failed"
[ "$failures" -eq 0 ]
