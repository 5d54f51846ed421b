#!/usr/bin/env bash
# tovrin-cards query and the search provider on the 100,000-entry folder, side by side with
# `grep -F -i WORD` over one file holding the same ten fields of every contact (one contact a
# line), in the same run, all under LC_ALL=en_US.UTF-8:
#   1. a first query after the folder changed (one entry file and the master list replaced, as a
#      Save replaces them), its cache in place from the query before;
#   2. a query repeated, nothing changed;
#   3. the search provider, running, on a private session bus: GetInitialResultSet, and
#      GetResultMetas for the first five results, as GNOME Shell asks; then GetInitialResultSet
#      right after a Save's replacement as in 1;
#   4. 1 and 2 again with the service running, which then answers the queries.
# Each figure is the median of TOVRIN_BENCH_REPEATS runs (9); a process is timed from its start
# until it exits, a D-Bus call from its sending until its reply.
#
#   bash bench/query_bench.sh
#
# TOVRIN_BENCH_BUILD  the build folder (/tmp/tovrin-bench-build), built Release here
# TOVRIN_BENCH_DIR    where the folders are (/tmp/tovrin-bench); names-100k is made there once
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
dir=${TOVRIN_BENCH_DIR:-/tmp/tovrin-bench}
repeats=${TOVRIN_BENCH_REPEATS:-9}
word=${TOVRIN_QUERY_WORD:-garcia}
say() { printf '%s\n' "$*" >&2; }

source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
say "Building in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF \
    -DTOVRIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tovrin-cards tovrin-search-provider tovrin_bench_make >/dev/null
folder=$dir/names-100k
[ -f "$folder/Data/masterlist.tvx" ] || "$build/bench/tovrin_bench_make" "$folder" 100000
export LC_ALL=en_US.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
ln -s "$folder" "$work/home/Tovrin"
mkdir -m 700 "$work/run"
# Only the bus of this run: no query here starts a service on the user's own.
unset DBUS_SESSION_BUS_ADDRESS
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
# The system's Python, which has GObject's bindings (python3-gi).
/usr/bin/python3 "$here/bench/query_bench.py" "$build" "$folder" "$word" "$repeats" "$work"
