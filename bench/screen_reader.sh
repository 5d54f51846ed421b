#!/usr/bin/env bash
# Builds Tovrin and measures how long a selection and a deletion keep a screen reader busy, at
# 1,000 and 100,000 names, with Orca and with a listener (bench/screen_reader_bench.py).
#
#   bash bench/screen_reader.sh
#
# TOVRIN_BENCH_DIR     where the working folders are made and kept between runs (/tmp/tovrin-bench)
# TOVRIN_BENCH_BUILD   the build folder (/tmp/tovrin-bench-build)
# TOVRIN_BENCH_REPEATS how many times each action is repeated in a run (5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${TOVRIN_BENCH_DIR:-/tmp/tovrin-bench}
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" coreutils
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target Tovrin >/dev/null
mkdir -p "$work"
echo "Tovrin with a screen reader, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo
/usr/bin/python3 "$here/bench/screen_reader_bench.py" "$build/app/Tovrin" "$work" "${TOVRIN_BENCH_REPEATS:-5}"
