#!/usr/bin/env bash
# A user's first steps after start-up, in the real window on a private X server with openbox: a
# Save two seconds after the start, a second Save and a deletion each two seconds after the step
# before (`tovrin_bench_window steps`), each beside its own I/O, in fresh processes, one after the
# other. Prints one line a run: SIZE RUN and the milliseconds of the first Save, its own I/O, the
# second Save, its own I/O, the deletion and its own I/O.
#
#   bash bench/first_steps.sh [SIZE...]    sizes of the folders saved-SIZE (100k 1m) run.sh makes
#
# TOVRIN_BENCH_DIR, TOVRIN_BENCH_BUILD as for run.sh; TOVRIN_BENCH_FRESH_RUNS runs a size (3).
# Without Xvfb and openbox the window is on the offscreen platform, and the lines say so.
set -euo pipefail
work=${TOVRIN_BENCH_DIR:-/tmp/tovrin-bench}
bin=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}/bench
runs=${TOVRIN_BENCH_FRESH_RUNS:-3}
[ $# -gt 0 ] || set -- 100k 1m
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8

scratch=$(mktemp -d)
server= manager=
stop() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$scratch"
}
trap stop EXIT
export XDG_RUNTIME_DIR=$scratch

platform=offscreen
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xprop >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
        3>"$scratch/display" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(cat "$scratch/display")
    openbox >/dev/null 2>&1 &
    manager=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
    platform=xcb
fi
export QT_QPA_PLATFORM=$platform

for n; do
    for run in $(seq "$runs"); do
        out=$(cd "$work/saved-$n" && "$bin/tovrin_bench_window" steps 2>/dev/null)
        get() { echo "$out" | grep "^$1 " | cut -d' ' -f2; }
        echo "$n $run $(get first_save_ms) $(get first_save_io_ms) $(get second_save_ms)" \
            "$(get second_save_io_ms) $(get delete_ms) $(get delete_io_ms) $platform"
    done
done
