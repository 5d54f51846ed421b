#!/usr/bin/env bash
# The resident memory of tovrin-cards sync against the tests' own CardDAV server
# (tests/support/broken_dav.py), for what a large book or a large card asks of it:
#   1. a first sync of one card holding a TOVRIN_SYNC_BIG_MB photo (60), then a push that
#      patches it: peak memory against the card's size;
#   2. a first sync of a book listing TOVRIN_SYNC_HREFS cards (200,000) whose multigets give none
#      of them (the listing alone), against the same sync of an empty book.
# Peak resident memory as /usr/bin/time -v reports it (Maximum resident set size).
#
#   bash bench/sync_memory.sh
#
# TOVRIN_BENCH_BUILD  the build folder (/tmp/tovrin-bench-build), built Release here
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
big_mb=${TOVRIN_SYNC_BIG_MB:-60}
hrefs=${TOVRIN_SYNC_HREFS:-200000}
work=$(mktemp -d)
say() { printf '%s\n' "$*" >&2; }

source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
say "Building in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovrin-cards >/dev/null
cards=$build/cards/tovrin-cards

server=
stop_server() {
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; } || true
    server=
}
trap 'stop_server; rm -rf "$work"' EXIT

# start_server NAME ARGS...: the server in $work/NAME, its port in $port.
start_server() {
    local name=$1
    shift
    mkdir -p "$work/$name/book" "$work/$name/folder/Data"
    : >"$work/$name/folder/Data/masterlist.tvx"
    python3 "$here/tests/support/broken_dav.py" --book "$work/$name/book" "$@" >"$work/$name/port" &
    server=$!
    for _ in $(seq 100); do [ -s "$work/$name/port" ] && break; sleep 0.1; done
    port=$(head -1 "$work/$name/port")
}

# peak_mb NAME ARGS...: runs tovrin-cards sync ARGS in $work/NAME/folder, prints its peak in MB.
peak_mb() {
    local name=$1
    shift
    (cd "$work/$name/folder" && HOME="$work/$name" XDG_STATE_HOME="$work/$name/state" \
        TOVRIN_DAV_PASSWORD=secret /usr/bin/time -v "$cards" sync "$@" >/dev/null 2>"$work/$name/time") || true
    awk -F': ' '/Maximum resident set size/ { printf "%.1f\n", $2 / 1024 }' "$work/$name/time"
}

start_server empty
empty_mb=$(peak_mb empty "http://127.0.0.1:$port/alice/contacts/" --user alice)
stop_server

start_server big --generated 1 --big-card $((big_mb << 20))
pull_mb=$(peak_mb big "http://127.0.0.1:$port/alice/contacts/" --user alice)
entry="$work/big/folder/Data/Gen000000-Ann.dat"
sed -i '5s/.*/Leeds\r/' "$entry"
push_mb=$(peak_mb big)
stop_server

start_server listing --generated "$hrefs" --fault 'multiget-omit:*'
listing_mb=$(peak_mb listing "http://127.0.0.1:$port/alice/contacts/" --user alice)
stop_server

ratio() { echo "scale=2; $1 / $2" | bc; }
echo "| Sync | Peak resident memory | Against | Ratio |"
echo "| --- | --- | --- | --- |"
echo "| First sync of one ${big_mb} MB card | ${pull_mb} MB | an empty book: ${empty_mb} MB | $(ratio "$(echo "$pull_mb - $empty_mb" | bc)" "$big_mb")× the card |"
echo "| Push patching that card | ${push_mb} MB | an empty book: ${empty_mb} MB | $(ratio "$(echo "$push_mb - $empty_mb" | bc)" "$big_mb")× the card |"
echo "| First sync of a listing of $hrefs hrefs | ${listing_mb} MB | an empty book: ${empty_mb} MB | +$(echo "$listing_mb - $empty_mb" | bc) MB |"
