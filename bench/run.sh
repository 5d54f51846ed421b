#!/usr/bin/env bash
# Builds the benchmarks, makes the working folders, runs every benchmark and driver and prints one
# table: each target is a ratio of two measurements taken side by side in this run, on the same
# files, each the median of several repeats.
#
#   bash bench/run.sh
#
# TOVRIN_BENCH_DIR     where the working folders are made and kept between runs (/tmp/tovrin-bench)
# TOVRIN_BENCH_BUILD   the build folder (/tmp/tovrin-bench-build)
# TOVRIN_BENCH_REPEATS how many times each measurement is repeated (9)
# TOVRIN_BENCH_MILLION 0 to leave out the folder of a million entries (1)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${TOVRIN_BENCH_DIR:-/tmp/tovrin-bench}
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
repeats=${TOVRIN_BENCH_REPEATS:-9}
million=${TOVRIN_BENCH_MILLION:-1}

say() { printf '%s\n' "$*" >&2; }

# --- what it needs -----------------------------------------------------------------------------
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" libbenchmark-dev locales
if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\?8'; then
    say "Making the en_US.UTF-8 locale"
    localedef -i en_US -f UTF-8 en_US.UTF-8
fi
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

say "Building in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF \
    -DTOVRIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null
bin=$build/bench

# --- the working folders -----------------------------------------------------------------------
# A folder is made again only when the program that makes it has changed.
maker_stamp=$(cat "$here/bench/bench_names.cpp" "$here/bench/bench_folder.cpp" "$here/bench/make_folder.cpp" | sha1sum | cut -c1-16)
folder() { # folder NAME COUNT [--list-only]
    local dir=$work/$1
    if [ "$(cat "$dir/.made" 2>/dev/null)" != "$maker_stamp $2 ${3:-}" ]; then
        say "Making $dir ($2 names${3:+, master list only})"
        rm -rf "$dir"
        mkdir -p "$dir"
        "$bin/tovrin_bench_make" "$dir" "$2" ${3:-} >/dev/null
        echo "$maker_stamp $2 ${3:-}" >"$dir/.made"
    fi
}
mkdir -p "$work"
folder names-100k 100000
folder names-10k 10000 --list-only
mkdir -p "$work/names-0/Data" && : >"$work/names-0/Data/masterlist.tvx"
# The same folder as Tovrin leaves it after a save: its master list sorted, each contact once.
saved_folder() { # saved_folder NAME FROM
    local dir=$work/$1 from=$work/$2
    if [ "$(cat "$dir/.made" 2>/dev/null)" != "$(cat "$from/.made")" ]; then
        say "Making $dir ($2 with its master list saved)"
        rm -rf "$dir"
        cp -a "$from" "$dir"
        rm "$dir/.made"
        (cd "$dir" && "$bin/tovrin_bench_load" --save)
        cp "$from/.made" "$dir/.made"
    fi
}
saved_folder saved-100k names-100k
if [ "$million" = 1 ]; then
    folder names-1m 1000000
    saved_folder saved-1m names-1m
fi

# --- measuring ---------------------------------------------------------------------------------
now_ms() { local t=$EPOCHREALTIME; echo "${t/[.,]/}" | awk '{ printf "%.3f", $1 / 1000 }'; }
# Wall time of one whole process, in milliseconds, in the folder given.
process_ms() { # process_ms FOLDER COMMAND...
    local dir=$1; shift
    local start end
    start=$(now_ms)
    (cd "$dir" && "$@" >/dev/null 2>&1)
    end=$(now_ms)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { grep "^$1 " | head -1 | cut -d' ' -f2-; }
quiet() { "$@" 2>/dev/null; }

w100k=$work/names-100k
w0=$work/names-0
list=Data/masterlist.tvx

sizes=(100k)
[ "$million" = 1 ] && sizes+=(1m)
declare -A A

say "Load and sort, $repeats times each, in turn"
load=() sort=()
for _ in $(seq "$repeats"); do
    load+=("$(process_ms "$w100k" "$bin/tovrin_bench_load")")
    sort+=("$(process_ms "$w100k" sort -f -u "$list")")
done
load_ms=$(echo "${load[*]}" | median)
sort_ms=$(echo "${sort[*]}" | median)

# What the names add to start-up in the real window, set beside GNU sort on the same file, each
# size in turn with the window without names and the sort, so that all three meet the same load
# on the machine.
for n in "${sizes[@]}"; do
    say "Start-up with the names of names-$n, with none, and sort -f -u, $repeats times each, in turn"
    up=() up0=() sorted=()
    for _ in $(seq "$repeats"); do
        up+=("$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" startup | field startup_ms)")
        up0+=("$(cd "$w0" && quiet "$bin/tovrin_bench_window" startup | field startup_ms)")
        sorted+=("$(process_ms "$work/names-$n" sort -f -u "$list")")
    done
    A[up_$n]=$(echo "${up[*]}" | median)
    A[up0_$n]=$(echo "${up0[*]}" | median)
    A[sort_$n]=$(echo "${sorted[*]}" | median)
done

# The first Save and the first deletion after start-up, each in a process of its own, are what a
# user meets who starts Tovrin, adds or deletes one contact and closes it; the later ones follow
# in one process. Each is set beside the floor for the file it has just written.
# Both on the master list as made (shuffled, with repeats, as another program may leave it) and
# on the same list as a save leaves it, which is what a user of Tovrin meets at every start.
# One first Save and one first deletion in folder $1, each in a process of its own: prints the
# Save, its floor, the deletion and its floor.
first_save_and_delete() {
    local s d
    s=$(cd "$1" && quiet "$bin/tovrin_bench_window" save 1)
    d=$(cd "$1" && quiet "$bin/tovrin_bench_window" delete 1)
    echo "$(echo "$s" | field save_ms) $(echo "$s" | field floor_ms)" \
         "$(echo "$d" | field delete_ms) $(echo "$d" | field floor_ms)"
}
for n in "${sizes[@]}"; do
    say "First Save and first deletion after start-up in names-$n and saved-$n, $repeats processes each"
    cs=() csf=() cd=() cdf=() ss=() ssf=() sd=() sdf=()
    for _ in $(seq "$repeats"); do
        read -r a b c e < <(first_save_and_delete "$work/names-$n")
        cs+=("$a") csf+=("$b") cd+=("$c") cdf+=("$e")
        read -r a b c e < <(first_save_and_delete "$work/saved-$n")
        ss+=("$a") ssf+=("$b") sd+=("$c") sdf+=("$e")
    done
    A[first_save_$n]=$(echo "${cs[*]}" | median) A[first_save_floor_$n]=$(echo "${csf[*]}" | median)
    A[first_delete_$n]=$(echo "${cd[*]}" | median) A[first_delete_floor_$n]=$(echo "${cdf[*]}" | median)
    A[saved_save_$n]=$(echo "${ss[*]}" | median) A[saved_save_floor_$n]=$(echo "${ssf[*]}" | median)
    A[saved_delete_$n]=$(echo "${sd[*]}" | median) A[saved_delete_floor_$n]=$(echo "${sdf[*]}" | median)
done

rounds=$((repeats * 2 < 15 ? 15 : repeats * 2))
later() { cut -d' ' -f2-; }
for n in "${sizes[@]}"; do
    say "Later Saves and deletions, type-ahead and Ctrl+End in names-$n, $rounds rounds each"
    saving=$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" save $((rounds + 1)))
    A[save_$n]=$(echo "$saving" | field save_ms | later | median)
    A[save_floor_$n]=$(echo "$saving" | field floor_ms | later | median)
    deleting=$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" delete $((rounds + 1)))
    A[delete_$n]=$(echo "$deleting" | field delete_ms | later | median)
    A[delete_floor_$n]=$(echo "$deleting" | field floor_ms | later | median)
    A[delete_own_$n]=$(echo "$deleting" | field own_io_ms | later | median)
    A[delete_own_late_$n]=$(echo "$deleting" | field own_io_late_sync_ms | later | median)
    A[delete_own_beside_$n]=$(echo "$deleting" | field own_io_beside_ms | later | median)
    A[save_redraw_$n]=$(echo "$saving" | field save_redraw_ms | later | median)
    A[delete_redraw_$n]=$(echo "$deleting" | field delete_redraw_ms | later | median)
    A[typeahead_$n]=$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" typeahead "$rounds" | field typeahead_ms | median)
    A[end_$n]=$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" end "$rounds" | field end_ms | median)
done
floor_alone=$(cd "$w100k" && quiet "$bin/tovrin_bench_floor" "$rounds" | field floor_ms | median)

say "A user's first steps after start-up in the real window, saved-${sizes[*]}, 3 fresh runs each"
steps=$(TOVRIN_BENCH_DIR=$work TOVRIN_BENCH_BUILD=$build bash "$here/bench/first_steps.sh" "${sizes[@]}")
# steps_median SIZE COLUMN: the median of that column over the size's runs
steps_median() { echo "$steps" | awk -v n="$1" -v c="$2" '$1 == n { print $c }' | median; }

say "Printing 100 and 10,000 entries to PDF files"
printing=$(cd "$w100k" && quiet "$bin/tovrin_bench_print" "$work/pdf" 3 100 10000)
print100=$(echo "$printing" | field print_100_ms_per_entry | median)
print10000=$(echo "$printing" | field print_10000_ms_per_entry | median)

say "Resident memory with the names and with none"
for n in "${sizes[@]}"; do
    rss=() rss0=() hwm=()
    for _ in 1 2 3; do
        m=$(cd "$work/names-$n" && quiet "$bin/tovrin_bench_window" memory)
        rss+=("$(echo "$m" | field rss_kb)")
        hwm+=("$(echo "$m" | field hwm_kb)")
        rss0+=("$(cd "$w0" && quiet "$bin/tovrin_bench_window" memory | field rss_kb)")
    done
    A[rss_$n]=$(echo "${rss[*]}" | median) A[rss0_$n]=$(echo "${rss0[*]}" | median)
    A[hwm_$n]=$(echo "${hwm[*]}" | median)
done

say "Storage benchmarks (Google Benchmark), load and save at 10,000, 100,000 and 1,000,000 names"
gb_csv=$work/storage-scaling.csv
TOVRIN_BENCH_DIR=$work/storage "$bin/tovrin_bench_storage" --benchmark_filter='BM_MasterList(Load|Save|SaveMerging)/' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$gb_csv" --benchmark_out_format=csv >/dev/null 2>&1
gb() { # gb NAME: the median real time in milliseconds
    awk -F, -v want="\"$1_median\"" '$1 == want {
        t = $3; u = $5; gsub(/"/, "", u)
        if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
        printf "%.3f\n", t }' "$gb_csv"
}
load10k=$(gb BM_MasterListLoad/10000) load100k=$(gb BM_MasterListLoad/100000) load1m=$(gb BM_MasterListLoad/1000000)
save10k=$(gb BM_MasterListSave/10000) save100k=$(gb BM_MasterListSave/100000) save1m=$(gb BM_MasterListSave/1000000)
merging100k=$(gb BM_MasterListSaveMerging/100000)

say "tovrin-cards: an import of 100,000 cards beside its floor, 3 times each, in turn"
cards_out=$("$bin/tovrin_bench_cards" "$work/cards" 100000 --floor 3 2>/dev/null)
import_ms=$(echo "$cards_out" | field import_ms | median)
import_floor_ms=$(echo "$cards_out" | field floor_ms | median)

# --- the table ---------------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$5"; }
nlogn() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b / a) * log(b) / log(a) }'; }

r_load=$(ratio "$load_ms" "$sort_ms")
r_import=$(ratio "$import_ms" "$import_floor_ms")
s_load1=$(ratio "$load100k" "$load10k") s_load2=$(ratio "$load1m" "$load100k")
s_save1=$(ratio "$save100k" "$save10k") s_save2=$(ratio "$save1m" "$save100k")
label() { case $1 in 100k) echo "100,000 names" ;; 1m) echo "1,000,000 names" ;; esac; }
# floor_row TITLE KEY SIZE TARGET: a time set beside the I/O floor measured after it
floor_row() {
    local r
    r=$(ratio "${A[$2_$3]}" "${A[$2_floor_$3]}")
    row "$1, $(label "$3")" "${A[$2_$3]} ms" "I/O floor ${A[$2_floor_$3]} ms" "${r}× (≤ $4×)" "$(met "$r" "$4")"
}

echo
echo "Tovrin benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), working folders in $work ($(df -PT "$work" | awk 'NR == 2 { print $2 " on " $1 }'))"
echo
row "Target" "Measured" "Against" "Ratio (target)" "Met"
row "---" "---" "---" "---" "---"
for n in "${sizes[@]}"; do
    extra=$(awk -v a="${A[up_$n]}" -v b="${A[up0_$n]}" 'BEGIN { printf "%.3f", a - b }')
    r=$(ratio "$extra" "${A[sort_$n]}")
    row "Names' extra start-up in the window, $(label "$n")" "${A[up_$n]} − ${A[up0_$n]} (no names) = ${extra} ms" "sort -f -u on the same file: ${A[sort_$n]} ms" "${r}× (≤ 0.4×)" "$(met "$r" 0.4)"
done
if [ "$million" = 1 ]; then
    bound=$(nlogn 100000 1000000)
    row "Load in process, 100,000 → 1,000,000 names" "${load100k} → ${load1m} ms" "n log n: ×${bound}" "×${s_load2} (≤ ×11)" "$(met "$s_load2" 11)"
fi
for n in "${sizes[@]}"; do
    floor_row "First Save after start-up, names listed" first_save "$n" 1.5
    floor_row "First Save after start-up, the list as saved" saved_save "$n" 1.5
    floor_row "First deletion after start-up, names listed" first_delete "$n" 1.2
    floor_row "First deletion after start-up, the list as saved" saved_delete "$n" 1.2
    floor_row "Later deletion" delete "$n" 1.2
done
for n in "${sizes[@]}"; do
    d=$(awk -v a="${A[rss_$n]}" -v b="${A[rss0_$n]}" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
    target=$([ "$n" = 1m ] && echo 60 || echo 10)
    row "Resident memory, window ready to save, $(label "$n")" "$((A[rss_$n] / 1024)) MB" "no names: $((A[rss0_$n] / 1024)) MB" "+${d} MB (≤ +${target} MB)" "$(met "$d" "$target")"
done
for n in "${sizes[@]}"; do
    row "A keystroke of type-ahead until the selection moves, $(label "$n")" "${A[typeahead_$n]} ms" "a frame: 16 ms" "$(ratio "${A[typeahead_$n]}" 16)× (≤ 1.0×)" "$(met "${A[typeahead_$n]}" 16)"
    row "Ctrl+End from the first name until drawn, $(label "$n")" "${A[end_$n]} ms" "a frame: 16 ms" "$(ratio "${A[end_$n]}" 16)× (≤ 1.0×)" "$(met "${A[end_$n]}" 16)"
    row "The window drawn again after a later Save's files are complete, $(label "$n")" "${A[save_redraw_$n]} ms" "a frame: 16 ms" "$(ratio "${A[save_redraw_$n]}" 16)× (≤ 1.0×)" "$(met "${A[save_redraw_$n]}" 16)"
    row "The window drawn again after a later deletion's, $(label "$n")" "${A[delete_redraw_$n]} ms" "a frame: 16 ms" "$(ratio "${A[delete_redraw_$n]}" 16)× (≤ 1.0×)" "$(met "${A[delete_redraw_$n]}" 16)"
done
for n in "${sizes[@]}"; do
    goal=$([ "$n" = 1m ] && echo 1.3 || echo 1.5)
    column=3
    for step in "A Save two seconds after start-up" "A second Save two seconds later" "A deletion two seconds after that"; do
        t=$(steps_median "$n" $column) io=$(steps_median "$n" $((column + 1)))
        r=$(ratio "$t" "$io")
        row "$step, the list as saved, $(label "$n"), real window" "${t} ms" "its own I/O ${io} ms" "${r}× (≤ ${goal}×)" "$(met "$r" "$goal")"
        column=$((column + 2))
    done
done
r_print=$(ratio "$print10000" "$print100")
row "Print List to PDF, per entry, 10,000 entries" "${print10000} ms" "100 entries: ${print100} ms" "${r_print}× (≤ 1.1×)" "$(met "$r_print" 1.1)"
row "tovrin-cards import of 100,000 cards into an empty Data, whole process" "${import_ms} ms" "the same entry files, one syncfs and one folder sync: ${import_floor_ms} ms" "${r_import}× (≤ 2.0×)" "$(met "$r_import" 2.0)"
echo
echo "Also measured: load of 100,000 names, whole process, ${load_ms} ms against sort -f -u ${sort_ms} ms ($(ratio "$load_ms" "$sort_ms")×);" \
    "later Save, 100,000 names, ${A[save_100k]} ms against its floor ${A[save_floor_100k]} ms ($(ratio "${A[save_100k]}" "${A[save_floor_100k]}")×);" \
    "floor alone ${floor_alone} ms; peak memory (VmHWM) with 100,000 names $((A[hwm_100k] / 1024)) MB."
echo "A later deletion's own I/O (its entry file removed and the folder synced, then the master list's floor) against the master list's floor alone: ${A[delete_own_100k]} against ${A[delete_floor_100k]} ms ($(ratio "${A[delete_own_100k]}" "${A[delete_floor_100k]}")×) at 100,000 names$([ "$million" = 1 ] && echo ", ${A[delete_own_1m]} against ${A[delete_floor_1m]} ms ($(ratio "${A[delete_own_1m]}" "${A[delete_floor_1m]}")×) at 1,000,000"); the deletion itself against its own I/O: $(ratio "${A[delete_100k]}" "${A[delete_own_100k]}")× at 100,000 names."
echo "The same own I/O with the removal's folder sync on a thread of its own while the list's new file is written and synced: ${A[delete_own_beside_100k]} ms ($(ratio "${A[delete_own_beside_100k]}" "${A[delete_floor_100k]}")× the floor) at 100,000 names$([ "$million" = 1 ] && echo ", ${A[delete_own_beside_1m]} ms ($(ratio "${A[delete_own_beside_1m]}" "${A[delete_floor_1m]}")×) at 1,000,000")."
echo "The same own I/O with the removal's folder sync put off until the list's new file is written and synced, just before its rename: ${A[delete_own_late_100k]} ms ($(ratio "${A[delete_own_late_100k]}" "${A[delete_floor_100k]}")× the floor) at 100,000 names$([ "$million" = 1 ] && echo ", ${A[delete_own_late_1m]} ms ($(ratio "${A[delete_own_late_1m]}" "${A[delete_floor_1m]}")×) at 1,000,000")."
if [ "$million" = 1 ]; then
    echo "With 1,000,000 names: later Save ${A[save_1m]} ms against its floor ${A[save_floor_1m]} ms ($(ratio "${A[save_1m]}" "${A[save_floor_1m]}")×);" \
        "peak memory (VmHWM) $((A[hwm_1m] / 1024)) MB."
fi
echo "The first steps' runs (size, run, first Save and its own I/O, second Save and its own I/O, deletion and its own I/O, in ms, and the platform):"
echo "$steps" | sed 's/^/    /'
echo "In process: load ${load10k} / ${load100k} / ${load1m} ms and save ${save10k} / ${save100k} / ${save1m} ms at 10k / 100k / 1M names" \
    "(×${s_load1}, ×${s_load2}; ×${s_save1}, ×${s_save2}; n log n ×$(nlogn 10000 100000), ×$(nlogn 100000 1000000))."
echo "A save of 100,000 names onto a file another writer replaced (read and merged) ${merging100k} ms," \
    "onto the file the list last wrote (nothing read) ${save100k} ms, in process."
