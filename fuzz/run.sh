#!/usr/bin/env bash
# The fuzz targets: build them, seed their corpora, run them.
#
#   fuzz/run.sh build                    configure and build the `fuzz` and `fuzz-i386` presets
#   fuzz/run.sh seed                     (re)make the seed corpora from the shared data
#   fuzz/run.sh run TARGET SECONDS [N]   run `text`, `api` or `text-i386` (fuzz_text
#                                        built -m32: x87 arithmetic) for SECONDS on N cores
#   fuzz/run.sh ci                       all of it: text and api for a minute each,
#                                        text-i386 for half a minute
#
# Corpora grow in build/fuzz/corpus/TARGET, findings land in
# build/fuzz/findings/. Any finding makes `run` (and `ci`) fail.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/fuzz
data=${JSONBRIDGE_SHARED_DATA:-../shared/data}
seeds=$build_dir/seeds

build() {
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "${JOBS:-6}" --target fuzz_text fuzz_api
    cmake --preset fuzz-i386 >/dev/null
    cmake --build --preset fuzz-i386 -j "${JOBS:-6}" --target fuzz_text
}

# seed_text NAME OPTIONS FILE: a text seed, four option bytes then the source.
seed_text() {
    { printf "$2"; cat "$3"; } >"$seeds/text/$1"
}

# A program for the api target around a short source: slot 0 gets
# Parse(source, decodeAny).Root; on an array root it then runs GetSource, a
# Walk whose delegate keeps the item and walks again, ToVariant with a string
# delegate, FromVariant of the result, and stores the root into its first
# element (see api_fuzzer.cpp for the encoding).
seed_api() {
    local name=$1 file=$2 length
    length=$(wc -c <"$file")
    [ "$length" -le 48 ] || return 0
    {
        printf '\x00\x06\x04'
        printf "\\x$(printf %02x "$length")"
        cat "$file"
        printf '\x00\x34\x01\x04\x11'
        printf '\x00\x3f\x40\x03\x01\x00\x3f\x40\x00\x00'
        printf '\x00\x3c\x01\x00\x01\x00'
        printf '\x03\x09\x00'
        printf '\x00\x29\x02\x02\x02\x0f\x00'
    } >"$seeds/api/$name"
}

# reals DRAW: a text seed (precision 17) of 48 reals from a fixed
# pseudo-random draw: up to 19 digits times 1e-22 to 1e22, with or without
# a point, and 17 to 40 digits at any exponent.
reals() {
    local numbers="" state=$((20261219 + $1)) i digits count exponent
    for i in $(seq 48); do
        digits="" count=$((i % 3 ? 1 + (i * $1) % 19 : 17 + (i * $1) % 24))
        while [ ${#digits} -lt "$count" ]; do
            state=$(((state * 6364136223846793005 + 1442695040888963407) & 0x7fffffffffffffff))
            digits+=$((state >> 33))
        done
        digits=$((1 + state % 9))${digits:0:$((count - 1))}
        exponent=$((i % 3 ? state % 45 - 22 : state % 600 - 320))
        [ $((i % 4)) -eq 0 ] && [ "$count" -gt 1 ] && digits=${digits:0:1}.${digits:1}
        numbers+="${numbers:+,}${digits}e$exponent"
    done
    printf '\x00\x00\x11\x00[%s]' "$numbers"
}

# real_bytes DRAW: a text seed in the target's number form (option byte 3
# bit 6, precision 17): 50 reals of 10 pseudo-random bytes each.
real_bytes() {
    local state=$((19700101 + $1)) i bytes=""
    for i in $(seq 500); do
        state=$(((state * 6364136223846793005 + 1442695040888963407) & 0x7fffffffffffffff))
        bytes+=$(printf '\\x%02x' $((state >> 40 & 255)))
    done
    printf "\x00\x00\x11\x40$bytes"
}

seed() {
    [ -d "$data/jansson-suites" ] || {
        echo "no shared data in $data (set JSONBRIDGE_SHARED_DATA)" >&2
        exit 2
    }
    rm -rf "$seeds"
    mkdir -p "$seeds/text" "$seeds/api"
    local dir name
    for dir in "$data"/jansson-suites/*/*/; do
        name=$(basename "$(dirname "$dir")")-$(basename "$dir")
        # Defaults (indent 4, precision 17); then every decode flag but
        # decodeAny off, compact, sorted, ASCII only, any value written.
        seed_text "$name" '\x00\x04\x11\x00' "$dir/input"
        seed_text "$name-flags" '\x84\x00\x05\x0f' "$dir/input"
        seed_api "$name" "$dir/input"
    done
    # Slices of the real-world documents (1 KB with the option bytes): their
    # opening, and windows inside.
    local doc size offset
    for doc in "$data"/corpus/*.json; do
        name=$(basename "$doc" .json)
        size=$(wc -c <"$doc")
        for offset in 0 $((size / 3)) $((size / 2)) $((size - 1020)); do
            # tail stops early once head has its bytes.
            { tail -c +$((offset + 1)) "$doc" || true; } | head -c 1020 >"$seeds/slice"
            seed_text "$name-$offset" '\x06\x02\x11\x02' "$seeds/slice"
        done
    done
    rm -f "$seeds/slice"
    # Reals of every form the reader has a short or special way for, for
    # both text targets; text-i386 starts from these alone.
    mkdir -p "$seeds/reals"
    local draw
    for draw in 1 2 3 4 5 6 7 8; do
        reals $draw >"$seeds/reals/draw-$draw"
        real_bytes $draw >"$seeds/reals/bytes-$draw"
        cp "$seeds/reals/draw-$draw" "$seeds/reals/bytes-$draw" "$seeds/text/"
    done
    # Programs that build trees by hand (see api_fuzzer.cpp for the encoding).
    printf '\x00\x07\x01\x08\x08\x2f\x00\x21\x03\x01\x25\x01\x00\x3f\x40\x03\x01\x00\x3f\x40' \
        >"$seeds/api/build-walk"
    printf '\x00\x08\x00\x11\x00\x01\x01\x0f\x01\x04\x01\x2b\x01\x01\x31\x00\x02\x2f\x00' \
        >"$seeds/api/object-iterate"
    echo "seeds: $(ls "$seeds/text" | wc -l) text, $(ls "$seeds/api" | wc -l) api," \
        "$(ls "$seeds/reals" | wc -l) reals"
}

# run TARGET SECONDS [N]
run() {
    local target=$1 seconds=$2 cores=${3:-1}
    local corpus=$build_dir/corpus/$target findings=$build_dir/findings/$target
    local kind=$target program=$build_dir/bin/fuzz_$target
    if [ "$target" = text-i386 ]; then
        # fuzz_text of the 32-bit build, from the real-number seeds: it is
        # there for x87 arithmetic.
        kind=reals program=build/fuzz-i386/bin/fuzz_text
    fi
    # Short inputs keep each run fast: a source of 1 KB, a program of 256 bytes.
    local logs=$build_dir/logs/$target max_len=1024
    [ "$target" = api ] && max_len=256
    [ -d "$seeds/$kind" ] || seed
    mkdir -p "$corpus" "$findings" "$logs"
    # ASan's bookkeeping grows in a long run until a 32-bit process has no
    # address space left (after some eight minutes): that target runs in
    # rounds of two minutes on the growing corpus.
    local round=$seconds
    [ "$target" = text-i386 ] && round=120
    local start=$SECONDS status=0 execs=0 left
    while left=$((seconds - (SECONDS - start))) && [ $left -gt 0 ]; do
        rm -f "$logs"/*.log
        # libFuzzer writes each job's log into the current folder.
        (cd "$logs" && "$OLDPWD/$program" -jobs="$cores" -workers="$cores" \
            -max_total_time=$((left < round ? left : round)) -max_len=$max_len -timeout=25 \
            -rss_limit_mb=4096 -print_final_stats=1 -dict="$OLDPWD/fuzz/json.dict" \
            -artifact_prefix="$OLDPWD/$findings/" "$OLDPWD/$corpus" "$OLDPWD/$seeds/$kind" \
            >/dev/null 2>&1) || status=$?
        execs=$((execs + $(cat "$logs"/*.log 2>/dev/null |
            sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')))
        [ $status -eq 0 ] && [ -z "$(ls -A "$findings")" ] || break
    done
    echo "$target: $execs executions in $((SECONDS - start)) s on $cores cores," \
        "$(ls "$corpus" | wc -l) inputs in the corpus"
    if [ $status -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
        echo "$target: FINDING (see $findings and $logs)" >&2
        grep -h -m1 -A20 -E '^(==[0-9]+==ERROR|FINDING|.*runtime error)' "$logs"/*.log >&2 || true
        return 1
    fi
}

case "${1:-}" in
    build) build ;;
    seed) seed ;;
    run)
        [ $# -ge 3 ] || { echo "usage: $0 run text|api|text-i386 SECONDS [CORES]" >&2; exit 2; }
        run "$2" "$3" "${4:-1}"
        ;;
    ci)
        build
        seed
        # text and api side by side where there are two cores for them.
        status=0
        if [ "$(nproc)" -ge 2 ]; then
            run text 60 &
            text=$!
            run api 60 || status=1
            wait $text || status=1
        else
            run text 60 || status=1
            run api 60 || status=1
        fi
        run text-i386 30 || status=1
        exit $status
        ;;
    *)
        echo "usage: $0 build|seed|run|ci" >&2
        exit 2
        ;;
esac
