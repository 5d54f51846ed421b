#!/usr/bin/env bash
# tovrin-cards duplicates on a folder of 100,000 entries with 2,000 planted duplicates: the listing
# beside the floor of reading every entry file once (cat), its peak resident memory, and a merge of
# the 2,000 groups beside a listing plus an import that writes 2,000 entries into the same folder.
# Each the median of its repeats, taken in turn; the page cache is dropped before each where this
# machine lets us (root outside a container), else every run reads warm files alike.
#
#   bash bench/duplicates_bench.sh
#
# TOVRIN_BENCH_DIR (/tmp/tovrin-bench), TOVRIN_BENCH_BUILD (/tmp/tovrin-bench-build) and
# TOVRIN_BENCH_REPEATS (5) as for bench/run.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${TOVRIN_BENCH_DIR:-/tmp/tovrin-bench}/duplicates
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
repeats=${TOVRIN_BENCH_REPEATS:-5}
say() { printf '%s\n' "$*" >&2; }

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF \
    -DTOVRIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tovrin-cards tovrin_bench_duplicates_folder >/dev/null
cards=$build/cards/tovrin-cards
state=$(mktemp -d)
export XDG_STATE_HOME=$state
trap 'rm -rf "$state" "$work/run"' EXIT

mkdir -p "$work"
stamp=$(sha1sum "$here/bench/duplicates_folder.cpp" "$here/bench/bench_names.cpp" | sha1sum | cut -c1-16)
if [ "$(cat "$work/.made" 2>/dev/null)" != "$stamp" ]; then
    say "Making $work/base (100,000 entries, 2,000 of them planted duplicates)"
    "$build/bench/tovrin_bench_duplicates_folder" "$work/base" 100000 2000 >&2
    # 2,000 new people as cards, for the import the merge is measured beside.
    for k in $(seq 1 2000); do
        printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Newcomer%d;Pat;;;\r\nTEL:555 %04d\r\nEND:VCARD\r\n' "$k" "$k"
    done >"$work/new.vcf"
    echo "$stamp" >"$work/.made"
fi

cold=no
drop() {
    sync
    if { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then cold=yes; fi
}
# timed DIR COMMAND...: "<seconds> <peak kB>" of the command run in DIR
timed() {
    local dir=$1 out
    shift
    out=$(mktemp)
    (cd "$dir" && /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null 2>&1) || true
    cat "$out"
    rm -f "$out"
}
fresh() { rm -rf "$work/run" && cp -a "$work/base" "$work/run" && rm -rf "$state"/tovrin; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

floor=() listing=() rss=() merge=() peer_list=() peer_import=()
say "Floor, listing, merge and its peer, $repeats times each, in turn"
for _ in $(seq "$repeats"); do
    drop
    floor+=("$(timed "$work/base" sh -c "find Data -name '*.dat' -print0 | xargs -0 cat" | cut -d' ' -f1)")
    drop
    read -r t m < <(timed "$work/base" "$cards" duplicates --region US --parsable)
    listing+=("$t") rss+=("$m")
    fresh && drop
    merge+=("$(timed "$work/run" "$cards" duplicates --region US --merge | cut -d' ' -f1)")
    fresh && drop
    peer_list+=("$(timed "$work/run" "$cards" duplicates --region US --parsable | cut -d' ' -f1)")
    drop
    peer_import+=("$(timed "$work/run" "$cards" import "$work/new.vcf" | cut -d' ' -f1)")
done
groups=$(cd "$work/base" && "$cards" duplicates --region US --parsable | cut -f1 | sort -u | wc -l)

f=$(printf '%s\n' "${floor[@]}" | median) l=$(printf '%s\n' "${listing[@]}" | median)
m=$(printf '%s\n' "${rss[@]}" | median) g=$(printf '%s\n' "${merge[@]}" | median)
pl=$(printf '%s\n' "${peer_list[@]}" | median) pi=$(printf '%s\n' "${peer_import[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }
rl=$(ratio "$l" "$f") rg=$(ratio "$g" "$(awk -v a="$pl" -v b="$pi" 'BEGIN { print a + b }')")
mb=$(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')

echo
echo "tovrin-cards duplicates, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $groups groups found, page cache dropped: $cold"
echo
echo "| Target | Measured | Against | Ratio (target) | Met |"
echo "| --- | --- | --- | --- | --- |"
echo "| Listing, 100,000 entries | $l s | reading every entry file once (cat): $f s | ${rl}× (≤ 1.5×) | $(met "$rl" 1.5) |"
echo "| Listing's peak resident memory | $mb MB | 64 MB | | $(awk -v a="$mb" 'BEGIN { print (a <= 64) ? "met" : "MISSED" }') |"
echo "| Merge of the 2,000 groups | $g s | a listing $pl s + an import of 2,000 entries $pi s | ${rg}× (≤ 1.5×) | $(met "$rg" 1.5) |"
