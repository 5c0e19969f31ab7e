#!/bin/bash
# Measures the five file tools against cat, tr and openssl on one large file.
#
# Usage: bench/compare.sh [--build-dir DIR] [--size SIZE] [--rounds N]
#                         [--callgrind | --large | --attack]
#
#   (default)    times each program on a file of SIZE random bytes (default 1G), in
#                alternation for N rounds (default 5), and prints a Markdown table of the
#                median wall time, throughput, ratio to cat and peak memory.
#   --callgrind  runs each tool once under callgrind on a SIZE file (default 16M) and prints
#                the instructions executed per data byte; the deciphering tools read what the
#                enciphering tools wrote, and the round trip is compared with the input.
#   --large      enciphers a sparse file of SIZE (default 4400M, above 4 GiB) with rawseal,
#                textseal and fixedseal, deciphers it again with rawunseal and textunseal, and
#                checks sizes and sampled bytes with sample_check; PASS or FAIL per tool, and
#                a non-zero status on any failure. Needs about 12 GB of free disk.
#   --attack     times spnlab's key searches under the sample configuration: the
#                ciphertext-only attack on a SIZE (default 1G) textseal ciphertext of the test
#                texts, repeated, beside cat of the same file to /dev/null; the known-plaintext
#                attack on README's sample and on the SIZE pair; keys; and, when
#                bench/analysis_bench is built, the file's histogram with 1, 2, 4 and 8
#                threads. TMPDIR=/dev/shm keeps the two files in memory.
#
# DIR is a build directory (default build/release) holding the tools and bench/sample_check;
# the configuration files come from examples/. SIZE is a byte count with an optional K, M or G
# suffix (powers of 1024), given with --size or alone. Work files go in a fresh directory
# under $TMPDIR (or /tmp), removed on exit.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
examples=$root/examples
build=$root/build/release
mode=timing
size=
rounds=5

usage() { # exit status
    sed -n '4,20s/^# \{0,1\}//p' "$0" >&2
    exit "$1"
}

while [ $# -gt 0 ]; do
    case $1 in
    --build-dir) build=${2:?--build-dir needs a directory}; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    --size) size=${2:?--size needs a size}; shift 2 ;;
    --size=*) size=${1#*=}; shift ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --rounds=*) rounds=${1#*=}; shift ;;
    --callgrind) mode=callgrind; shift ;;
    --large) mode=large; shift ;;
    --attack) mode=attack; shift ;;
    -h | --help) usage 0 ;;
    [0-9]*) size=$1; shift ;;
    *) echo "compare.sh: unknown argument: $1" >&2; usage 2 ;;
    esac
done

case $mode in
timing) size=${size:-1G} ;;
callgrind) size=${size:-16M} ;;
large) size=${size:-4400M} ;;
attack) size=${size:-1G} ;;
esac
bytes=$(numfmt --from=iec "$size") || { echo "compare.sh: not a size: $size" >&2; exit 2; }
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "compare.sh: not a number of rounds: $rounds" >&2
    exit 2
fi

for tool in textseal textunseal rawseal rawunseal fixedseal spnlab; do
    if [ ! -x "$build/$tool" ]; then
        echo "compare.sh: $build/$tool not found; build first (cmake --build $build)" >&2
        exit 2
    fi
done

text_cfg=("$examples/key.txt" "$examples/subst.txt" "$examples/perm.txt")
raw_cfg=("$examples/subst.bin" "$examples/perm.bin" "$examples/key.bin")

work=$(mktemp -d "${TMPDIR:-/tmp}/spn-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Free space of the work directory's file system, in KiB.
free_kib() {
    df -Pk "$work" | awk 'NR == 2 { print $4 }'
}

need_space() { # bytes wanted
    local want_kib=$(($1 / 1024))
    if [ "$(free_kib)" -lt "$want_kib" ]; then
        echo "compare.sh: $work has $(($(free_kib) / 1024 / 1024)) GiB free; this run needs" \
            "about $((want_kib / 1024 / 1024 + 1)) GiB" >&2
        exit 1
    fi
}

# Sets cmd to the command line of one tool reading $2 and writing $3.
set_command() { # program in out
    case $1 in
    textseal | textunseal) cmd=("$build/$1" "${text_cfg[@]}" "$2" "$3") ;;
    rawseal | rawunseal) cmd=("$build/$1" "${raw_cfg[@]}" "$2" "$3") ;;
    fixedseal) cmd=("$build/$1" "$2" "$3") ;;
    esac
}

run_tool() { # program in out: runs one tool, its completion line discarded
    set_command "$@"
    "${cmd[@]}" >/dev/null
}

# ---------------------------------------------------------------------------------------
timing_mode() {
    need_space $((2 * bytes + 1024 * 1024 * 1024))
    local in=$work/in out=$work/out tf=$work/time
    head -c "$bytes" /dev/urandom >"$in"
    sync                 # written back first: no run pays for the input's own write-back
    cat "$in" >/dev/null # into the page cache, so that every program reads from memory

    # The deciphering tools read the random input itself: their cost per byte does not depend
    # on the bytes.
    # cat copies inside the kernel (copy_file_range) where it can; dd with 128 KiB blocks is a
    # plain read/write copy through user space, the least any transforming tool must do.
    local programs=(textseal textunseal rawseal rawunseal fixedseal cat dd tr openssl)
    local key=000102030405060708090a0b0c0d0e0f iv=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff
    local r p
    local start
    local count=${#programs[@]} i
    for ((r = 1; r <= rounds; r++)); do
        # Each round starts one program further on, so that no program always runs first.
        for ((i = 0; i < count; i++)); do
            p=${programs[(i + r) % count]}
            start=$EPOCHREALTIME
            case $p in
            cat) /usr/bin/time -f '%e %M' -o "$tf" cat "$in" >"$out" ;;
            dd) /usr/bin/time -f '%e %M' -o "$tf" dd if="$in" of="$out" bs=128K status=none ;;
            tr) /usr/bin/time -f '%e %M' -o "$tf" tr '\000-\377' '\001-\377\000' <"$in" >"$out" ;;
            openssl)
                /usr/bin/time -f '%e %M' -o "$tf" \
                    openssl enc -aes-128-ctr -K "$key" -iv "$iv" -in "$in" -out "$out"
                ;;
            *)
                set_command "$p" "$in" "$out"
                /usr/bin/time -f '%e %M' -o "$tf" "${cmd[@]}" >/dev/null
                ;;
            esac
            # Wall time from the shell's clock in microseconds (time's %e has 10 ms steps),
            # peak memory from time.
            awk -v s="$start" -v e="$EPOCHREALTIME" '{ printf "%.4f %s\n", e - s, $2 }' \
                <(tail -n 1 "$tf") >>"$work/runs.$p"
            rm -f "$out"
            sync # let the file system settle: no write-back of one run in the next
        done
    done

    echo "$bytes bytes ($size), $rounds rounds: median wall time, largest peak memory"
    echo
    echo "| program | median wall time (s) | MB/s | ratio to cat | peak memory (MiB) |"
    echo "|---|---:|---:|---:|---:|"
    local cat_median
    cat_median=$(median "$work/runs.cat")
    for p in "${programs[@]}"; do
        local name=$p med peak
        [ "$p" = openssl ] && name="openssl aes-128-ctr"
        [ "$p" = tr ] && name="tr (byte rotation)"
        [ "$p" = dd ] && name="dd bs=128K (read/write copy)"
        med=$(median "$work/runs.$p")
        peak=$(awk '$2 > m { m = $2 } END { print m }' "$work/runs.$p")
        awk -v name="$name" -v t="$med" -v c="$cat_median" -v b="$bytes" -v k="$peak" 'BEGIN {
            rate = t > 0 ? sprintf("%.0f", b / 1e6 / t) : "-"
            ratio = c > 0 ? sprintf("%.2f", t / c) : "-"
            printf "| %s | %.3f | %s | %s | %.1f |\n", name, t, rate, ratio, k / 1024 }'
    done
}

median() { # file of "seconds kib" lines: the median of the seconds
    sort -n -k1,1 "$1" | awk '{ t[NR] = $1 } END {
        if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# ---------------------------------------------------------------------------------------
callgrind_mode() {
    command -v valgrind >/dev/null || { echo "compare.sh: valgrind not found" >&2; exit 2; }
    need_space $((8 * bytes))
    local in=$work/in
    head -c "$bytes" /dev/urandom >"$in"

    echo "$bytes bytes ($size) per run; Ir is every user-space instruction of the process"
    echo
    echo "| program | direction | total Ir | Ir per data byte |"
    echo "|---|---|---:|---:|"
    callgrind_run textseal enciphers "$in" "$work/text.sealed"
    callgrind_run textunseal deciphers "$work/text.sealed" "$work/text.back"
    callgrind_run rawseal enciphers "$in" "$work/raw.sealed"
    callgrind_run rawunseal deciphers "$work/raw.sealed" "$work/raw.back"
    callgrind_run fixedseal enciphers "$in" "$work/fixed.sealed"
    echo
    cmp "$in" "$work/text.back" && cmp "$in" "$work/raw.back" &&
        echo "round trips give back the input: textseal/textunseal, rawseal/rawunseal"
}

callgrind_run() { # program direction in out: one table row
    local p=$1 what=$2 ir
    set_command "$p" "$3" "$4"
    if ! valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$p" \
        "${cmd[@]}" >/dev/null 2>"$work/valgrind.$p"; then
        cat "$work/valgrind.$p" >&2
        exit 1
    fi
    ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.$p")
    awk -v p="$p" -v w="$what" -v ir="$ir" -v b="$bytes" \
        'BEGIN { printf "| %s | %s | %d | %.3f |\n", p, w, ir, ir / b }'
}

# ---------------------------------------------------------------------------------------
large_mode() {
    local sample_check=$build/bench/sample_check
    if [ ! -x "$sample_check" ]; then
        echo "compare.sh: $sample_check not found; build first (cmake --build $build)" >&2
        exit 2
    fi
    local four_gib=$((4 * 1024 * 1024 * 1024)) patch=8192
    if [ "$bytes" -le $((four_gib + 2 * patch)) ]; then
        echo "compare.sh: --large needs a size above 4 GiB, got $size" >&2
        exit 2
    fi
    # An enciphered copy and its deciphered copy exist at the same time, plus some slack.
    local min_kib=$((12 * 1000 * 1000 * 1000 / 1024))
    if [ "$(free_kib)" -lt "$min_kib" ]; then
        echo "compare.sh: refusing the large-file check: $work has" \
            "$(($(free_kib) / 1024 / 1024)) GiB free, it needs about 12 GB" >&2
        exit 1
    fi
    need_space $((2 * bytes + 1024 * 1024 * 1024))

    local in=$work/in sealed=$work/sealed back=$work/back
    truncate -s "$bytes" "$in"
    # Random patches where offsets cross 32-bit limits, and at both ends; the rest of the file
    # is a hole that reads as zeros.
    local two_gib=$((2 * 1024 * 1024 * 1024))
    local starts=(0 $((1024 * 1024)) $((two_gib - patch / 2)) $((four_gib - patch / 2))
        $((four_gib + 1024 * 1024)) $((bytes - patch)))
    local offsets=() s i
    for s in "${starts[@]}"; do
        dd if=/dev/urandom of="$in" bs=$patch count=1 seek="$s" oflag=seek_bytes conv=notrunc \
            status=none
        offsets+=("$s" $((s + 1)) $((s + patch / 2 - 1)) $((s + patch / 2)) $((s + patch - 1)))
        for ((i = 0; i < 16; i++)); do
            offsets+=($((s + (RANDOM * 32768 + RANDOM) % patch)))
        done
    done
    offsets+=($((two_gib - 1)) "$two_gib" $((four_gib - 1)) "$four_gib" $((four_gib + 1))
        $((bytes - 1)))
    for ((i = 0; i < 32; i++)); do # anywhere, mostly in the hole
        offsets+=($(((RANDOM << 30 | RANDOM << 15 | RANDOM) % bytes)))
    done

    echo "input: $bytes bytes ($size), sparse, ${#starts[@]} random patches of $patch bytes;" \
        "${#offsets[@]} sampled offsets"
    local failed=0
    # check NAME MODE CONFIG... IN OUT: sizes and sampled bytes, PASS or FAIL.
    check() {
        local name=$1 check_mode=$2 cfg=("$3" "$4" "$5") from=$6 to=$7
        local status=0 summary
        "$sample_check" "$check_mode" "${cfg[@]}" "$from" "$to" "${offsets[@]}" \
            >"$work/check.out" || status=$?
        summary=$(tail -n 1 "$work/check.out" | sed 's/^[a-z]*: //')
        summary="output $(stat -c %s "$to") bytes, $summary"
        if [ "$status" = 0 ]; then
            echo "PASS $name: $summary"
        else
            echo "FAIL $name: $summary"
            head -n 10 "$work/check.out" | sed 's/^/    /'
            failed=1
        fi
    }
    timed() { # what, command...: runs it and says how long it took
        local what=$1 t0 t1
        shift
        t0=$EPOCHREALTIME
        if ! "$@" >/dev/null; then
            echo "FAIL $what: the program failed"
            failed=1
            return 1
        fi
        t1=$EPOCHREALTIME
        awk -v w="$what" -v a="$t0" -v b="$t1" 'BEGIN { printf "  %s: %.1f s\n", w, b - a }'
    }

    local seal unseal cfg_kind
    for seal in rawseal textseal fixedseal; do
        case $seal in
        textseal) unseal=textunseal cfg_kind=text ;;
        rawseal) unseal=rawunseal cfg_kind=raw ;;
        fixedseal) unseal='' cfg_kind=raw ;;
        esac
        local cfg=("${raw_cfg[@]}")
        [ "$cfg_kind" = text ] && cfg=("${text_cfg[@]}")
        if timed "$seal" run_tool "$seal" "$in" "$sealed"; then
            check "$seal" "$seal" "${cfg[@]}" "$in" "$sealed"
            if [ -n "$unseal" ] && timed "$unseal" run_tool "$unseal" "$sealed" "$back"; then
                check "$unseal" "$unseal" "${cfg[@]}" "$sealed" "$back"
                # The deciphered copy must also be the input again at every sampled offset.
                if ! cmp_sampled "$in" "$back"; then
                    echo "FAIL $seal/$unseal round trip"
                    failed=1
                fi
            fi
        fi
        rm -f "$sealed" "$back" # free the disk before the next tool
    done
    [ "$failed" = 0 ] && echo "large-file check: PASS" || echo "large-file check: FAIL"
    return "$failed"
}

cmp_sampled() { # a b: equal bytes at every sampled offset
    local o
    for o in "${offsets[@]}"; do
        if [ "$(od -An -tx1 -j "$o" -N1 "$1")" != "$(od -An -tx1 -j "$o" -N1 "$2")" ]; then
            echo "    offset $o differs after the round trip"
            return 1
        fi
    done
}

# ---------------------------------------------------------------------------------------
attack_mode() {
    need_space $((2 * bytes + 64 * 1024 * 1024))
    local plain=$work/plain cipher=$work/cipher r
    # The test texts over and over, then enciphered by textseal.
    cat "$root"/tests/texts/*.txt >"$plain"
    while [ "$(stat -c %s "$plain")" -lt "$bytes" ]; do
        cat "$plain" "$plain" >"$plain.2"
        mv "$plain.2" "$plain"
    done
    truncate -s "$bytes" "$plain"
    "$build/textseal" "${text_cfg[@]}" "$plain" "$cipher" >/dev/null
    cat "$plain" "$cipher" >/dev/null # into the page cache
    "$build/textseal" "${text_cfg[@]}" "$examples/plain.txt" "$work/sample.sealed" >/dev/null

    local lab=("$build/spnlab") conf=(-c "$examples")
    # timed_run NAME OUT command...: one run with its output in OUT, its wall time appended
    # to runs.NAME
    timed_run() {
        local name=$1 out=$2 start
        shift 2
        start=$EPOCHREALTIME
        "$@" >"$out"
        awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", e - s }' \
            >>"$work/runs.$name"
    }
    local sample=$examples/plain.txt
    for ((r = 1; r <= rounds; r++)); do
        timed_run attack "$work/out.attack" "${lab[@]}" attack --json "${conf[@]}" "$cipher"
        timed_run cat /dev/null cat "$cipher"
        timed_run known_sample "$work/out.known_sample" \
            "${lab[@]}" attack --json "${conf[@]}" --known "$sample" "$work/sample.sealed"
        timed_run known_big "$work/out.known_big" \
            "${lab[@]}" attack --json "${conf[@]}" --known "$plain" "$cipher"
        timed_run keys "$work/out.keys" "${lab[@]}" keys --json "${conf[@]}"
    done
    # The searches must have found the sample key, 0x1A2B = 6699.
    grep -q '"candidates":\[{"key":6699,' "$work/out.attack" ||
        { echo "compare.sh: the attack did not find the sample key" >&2; exit 1; }
    grep -q '"keys":\[6699\]' "$work/out.known_big" ||
        { echo "compare.sh: the known-plaintext attack did not find the sample key" >&2; exit 1; }

    echo "$bytes bytes ($size) of text enciphered by textseal, $rounds rounds: median wall time"
    echo
    echo "| command | median wall time (s) | MB/s |"
    echo "|---|---:|---:|"
    row() { # name label bytes-or-empty
        awk -v name="$2" -v t="$(median "$work/runs.$1")" -v b="$3" 'BEGIN {
            rate = b != "" && t > 0 ? sprintf("%.0f", b / 1e6 / t) : "-"
            printf "| %s | %.3f | %s |\n", name, t, rate }'
    }
    row attack "spnlab attack FILE (ciphertext only)" "$bytes"
    row cat "cat FILE > /dev/null" "$bytes"
    row known_sample "spnlab attack --known, README's sample ($(stat -c %s "$examples/plain.txt") B)" ""
    row known_big "spnlab attack --known PLAIN FILE" "$bytes"
    row keys "spnlab keys" ""
    if [ -x "$build/bench/analysis_bench" ]; then
        echo
        echo "The histogram pass alone over FILE:"
        echo
        SPN_HISTOGRAM_FILE=$cipher "$build/bench/analysis_bench" \
            --benchmark_filter='file_histogram' --benchmark_repetitions="$rounds" \
            --benchmark_report_aggregates_only=true 2>/dev/null |
            awk '/_median/ { sub(/_median/, "", $1); print "    " $1, $2, $3, $NF }'
    fi
}

case $mode in
timing) timing_mode ;;
callgrind) callgrind_mode ;;
large) large_mode ;;
attack) attack_mode ;;
esac
