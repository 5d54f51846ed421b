#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) and runs each of them for a
# bounded time, all at once. Fails when a target finds anything (a crash, a sanitizer report, a
# leak, a timeout or a property that does not hold); the inputs that did it are kept in
# <build>/artifacts.
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_TARGETS    the targets to run (default all)
#   FUZZ_BUILD_DIR  build folder (default build-fuzz in the repository)
#   FUZZ_STORAGE    another folder of storage sources to fuzz (default storage/)
#   FUZZ_TMPDIR     where the targets make their working folders (default /dev/shm, else /tmp)
#   FUZZ_SEED       libFuzzer's seed (default: a new one each run)
#
# With a seed given, libFuzzer draws its mutations from that seed, Qt's hashes are seeded with 0
# and no target reloads its corpus while it runs, so runs with one seed start down much the same
# path, though not exactly the same one. CI gives one, so that it meets little that a longer run
# here has not; runs without one look further.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${FUZZ_SECONDS:-60}
seed=${FUZZ_SEED:-}
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
targets=(${FUZZ_TARGETS:-fuzz_text_lines fuzz_byte_text fuzz_paths fuzz_master_list fuzz_entry fuzz_vcard fuzz_csv})
storage=()
[ -n "${FUZZ_STORAGE:-}" ] && storage=(-DTOVRIN_STORAGE="$(cd "$FUZZ_STORAGE" && pwd)")

cmake -S "$here/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "${storage[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Seeds kept elsewhere in the repository: the card readers start from the test fixtures.
extra_seeds() {
    case "$1" in
        fuzz_vcard) echo "$here/tests/formats/fixtures" ;;
    esac
}

max_len() {
    case "$1" in
        fuzz_paths) echo 300 ;;
        fuzz_text_lines) echo 1024 ;;
        *) echo 4096 ;;
    esac
}

# Without allocation stacks by default: through Qt, built without frame pointers, they are partly
# garbage, and ASan keeps every one of them, so memory grows with the run. To see them for a
# finding, run the target on the input again with ASAN_OPTIONS=malloc_context_size=30.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_HASH_SEED=0
rm -rf "$build/artifacts" "$build/logs"
mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "${targets[@]}"; do
    # New inputs go to the first corpus folder, never to the seeds in the repository.
    mkdir -p "$build/corpus/$target"
    options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20
             -rss_limit_mb=4096 -print_final_stats=1 -reload=0
             -artifact_prefix="$build/artifacts/$target-")
    [ -n "$seed" ] && options+=(-seed="$seed")
    [ -f "$here/tests/fuzz/${target#fuzz_}.dict" ] && options+=(-dict="$here/tests/fuzz/${target#fuzz_}.dict")
    "$build/$target" "${options[@]}" "$build/corpus/$target" "$here/tests/fuzz/corpus/$target" $(extra_seeds "$target") \
        >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    log=$build/logs/$target.log
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "FAIL $target (exit $status): see $log; again: $build/$target <input in $build/artifacts>"
        grep -E 'property does not hold|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY' -A2 "$log" | head -20 || true
    else
        echo "ok   $target: ${executions:-?} executions; ${done_line#*DONE }"
    fi
done
if compgen -G "$build/artifacts/*" >/dev/null; then
    failed=1
    echo "Inputs that found something:"
    ls -l "$build/artifacts"
fi
exit "$failed"
