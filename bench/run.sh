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
if [ "$(cat "$work/saved-100k/.made" 2>/dev/null)" != "$(cat "$work/names-100k/.made")" ]; then
    say "Making $work/saved-100k (names-100k with its master list saved)"
    rm -rf "$work/saved-100k"
    cp -a "$work/names-100k" "$work/saved-100k"
    rm "$work/saved-100k/.made"
    (cd "$work/saved-100k" && "$bin/tovrin_bench_load" --save)
    cp "$work/names-100k/.made" "$work/saved-100k/.made"
fi
[ "$million" = 1 ] && folder names-1m 1000000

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

say "Load and sort, $repeats times each, in turn"
load=() sort=()
for _ in $(seq "$repeats"); do
    load+=("$(process_ms "$w100k" "$bin/tovrin_bench_load")")
    sort+=("$(process_ms "$w100k" sort -f -u "$list")")
done
load_ms=$(echo "${load[*]}" | median)
sort_ms=$(echo "${sort[*]}" | median)

say "Start-up with 100,000 names and with none, $repeats times each, in turn"
up100k=() up0=()
for _ in $(seq "$repeats"); do
    up100k+=("$(cd "$w100k" && quiet "$bin/tovrin_bench_window" startup | field startup_ms)")
    up0+=("$(cd "$w0" && quiet "$bin/tovrin_bench_window" startup | field startup_ms)")
done
up100k_ms=$(echo "${up100k[*]}" | median)
up0_ms=$(echo "${up0[*]}" | median)

# The first Save and the first deletion after start-up, each in a process of its own, are what a
# user meets who starts Tovrin, adds or deletes one contact and closes it; the later ones follow
# in one process. Each is set beside the floor for the file it has just written.
# Both on the master list as made (shuffled, with repeats, as another program may leave it) and
# on the same list as a save leaves it, which is what a user of Tovrin meets at every start.
say "First Save and first deletion after start-up with 100,000 names, $repeats processes each"
cold_save=() cold_save_floor=() cold_delete=() cold_delete_floor=()
saved_save=() saved_save_floor=() saved_delete=() saved_delete_floor=()
# One first Save and one first deletion in folder $1, each in a process of its own: prints the
# Save, its floor, the deletion and its floor.
first_save_and_delete() {
    local s d
    s=$(cd "$1" && quiet "$bin/tovrin_bench_window" save 1)
    d=$(cd "$1" && quiet "$bin/tovrin_bench_window" delete 1)
    echo "$(echo "$s" | field save_ms) $(echo "$s" | field floor_ms)" \
         "$(echo "$d" | field delete_ms) $(echo "$d" | field floor_ms)"
}
for _ in $(seq "$repeats"); do
    read -r a b c e < <(first_save_and_delete "$w100k")
    cold_save+=("$a") cold_save_floor+=("$b") cold_delete+=("$c") cold_delete_floor+=("$e")
    read -r a b c e < <(first_save_and_delete "$work/saved-100k")
    saved_save+=("$a") saved_save_floor+=("$b") saved_delete+=("$c") saved_delete_floor+=("$e")
done
first_save_ms=$(echo "${cold_save[*]}" | median)
first_save_floor_ms=$(echo "${cold_save_floor[*]}" | median)
first_delete_ms=$(echo "${cold_delete[*]}" | median)
first_delete_floor_ms=$(echo "${cold_delete_floor[*]}" | median)
saved_save_ms=$(echo "${saved_save[*]}" | median)
saved_save_floor_ms=$(echo "${saved_save_floor[*]}" | median)
saved_delete_ms=$(echo "${saved_delete[*]}" | median)
saved_delete_floor_ms=$(echo "${saved_delete_floor[*]}" | median)

rounds=$((repeats * 2 < 15 ? 15 : repeats * 2))
say "Later Saves and deletions with 100,000 names, $rounds rounds each after a first one"
later() { cut -d' ' -f2-; }
saving=$(cd "$w100k" && quiet "$bin/tovrin_bench_window" save $((rounds + 1)))
save_ms=$(echo "$saving" | field save_ms | later | median)
save_floor_ms=$(echo "$saving" | field floor_ms | later | median)
deleting=$(cd "$w100k" && quiet "$bin/tovrin_bench_window" delete $((rounds + 1)))
delete_ms=$(echo "$deleting" | field delete_ms | later | median)
delete_floor_ms=$(echo "$deleting" | field floor_ms | later | median)
floor_alone=$(cd "$w100k" && quiet "$bin/tovrin_bench_floor" "$rounds" | field floor_ms | median)

say "Printing 100 and 1,000 entries to PDF files"
printing=$(cd "$w100k" && quiet "$bin/tovrin_bench_print" "$work/pdf" 3 100 1000)
print100=$(echo "$printing" | field print_100_ms_per_entry | median)
print1000=$(echo "$printing" | field print_1000_ms_per_entry | median)

say "Resident memory with 100,000 names and with none"
rss100k=() rss0=() hwm100k=()
for _ in 1 2 3; do
    m=$(cd "$w100k" && quiet "$bin/tovrin_bench_window" memory)
    rss100k+=("$(echo "$m" | field rss_kb)")
    hwm100k+=("$(echo "$m" | field hwm_kb)")
    rss0+=("$(cd "$w0" && quiet "$bin/tovrin_bench_window" memory | field rss_kb)")
done
rss100k_kb=$(echo "${rss100k[*]}" | median)
rss0_kb=$(echo "${rss0[*]}" | median)
hwm100k_kb=$(echo "${hwm100k[*]}" | median)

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

if [ "$million" = 1 ]; then
    say "A million names: start-up, a save and a deletion"
    w1m=$work/names-1m
    up1m=$(for _ in 1 2 3; do cd "$w1m" && quiet "$bin/tovrin_bench_window" startup | field startup_ms; done | median)
    save1m_ui=$(cd "$w1m" && quiet "$bin/tovrin_bench_window" save 5 | field save_ms | median)
    delete1m_ui=$(cd "$w1m" && quiet "$bin/tovrin_bench_window" delete 5 | field delete_ms | median)
    load1m_process=$(for _ in 1 2 3; do process_ms "$w1m" "$bin/tovrin_bench_load"; done | median)
    sort1m_process=$(for _ in 1 2 3; do process_ms "$w1m" sort -f -u "$list"; done | median)
fi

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
r_up=$(ratio "$up100k_ms" "$(awk -v a="$up0_ms" -v b="$sort_ms" 'BEGIN { print a + b }')")
r_first_save=$(ratio "$first_save_ms" "$first_save_floor_ms")
r_save=$(ratio "$save_ms" "$save_floor_ms")
r_first_delete=$(ratio "$first_delete_ms" "$first_delete_floor_ms")
r_saved_save=$(ratio "$saved_save_ms" "$saved_save_floor_ms")
r_saved_delete=$(ratio "$saved_delete_ms" "$saved_delete_floor_ms")
r_delete=$(ratio "$delete_ms" "$delete_floor_ms")
r_print=$(ratio "$print1000" "$print100")
r_import=$(ratio "$import_ms" "$import_floor_ms")
d_rss=$(awk -v a="$rss100k_kb" -v b="$rss0_kb" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
bound1=$(nlogn 10000 100000) bound2=$(nlogn 100000 1000000)
s_load1=$(ratio "$load100k" "$load10k") s_load2=$(ratio "$load1m" "$load100k")
s_save1=$(ratio "$save100k" "$save10k") s_save2=$(ratio "$save1m" "$save100k")
scaling=$(awk -v a="$s_load1" -v b="$s_load2" -v c="$s_save1" -v d="$s_save2" -v x="$bound1" -v y="$bound2" \
    'BEGIN { print (a <= x && b <= y && c <= x && d <= y) ? "met" : "MISSED" }')

echo
echo "Tovrin benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), working folders in $work ($(df -PT "$work" | awk 'NR == 2 { print $2 " on " $1 }'))"
echo
row "Target" "Measured" "Against" "Ratio (target)" "Met"
row "---" "---" "---" "---" "---"
row "Load of a 100,000-name master list file, whole process" "${load_ms} ms" "sort -f -u on the same file: ${sort_ms} ms" "${r_load}× (≤ 0.5×)" "$(met "$r_load" 0.5)"
row "Start-up to main window shown, 100,000 names" "${up100k_ms} ms" "empty list ${up0_ms} ms + sort ${sort_ms} ms" "${r_up}× (≤ 1.0×)" "$(met "$r_up" 1.0)"
row "First Save after start-up, 100,000 names listed" "${first_save_ms} ms" "QSaveFile floor ${first_save_floor_ms} ms" "${r_first_save}× (≤ 2.0×)" "$(met "$r_first_save" 2.0)"
row "First Save after start-up, the list as saved" "${saved_save_ms} ms" "QSaveFile floor ${saved_save_floor_ms} ms" "${r_saved_save}× (≤ 2.0×)" "$(met "$r_saved_save" 2.0)"
row "Later Save, 100,000 names listed" "${save_ms} ms" "QSaveFile floor ${save_floor_ms} ms" "${r_save}× (≤ 2.0×)" "$(met "$r_save" 2.0)"
row "First deletion after start-up, 100,000 names listed" "${first_delete_ms} ms" "QSaveFile floor ${first_delete_floor_ms} ms" "${r_first_delete}× (≤ 1.5×)" "$(met "$r_first_delete" 1.5)"
row "First deletion after start-up, the list as saved" "${saved_delete_ms} ms" "QSaveFile floor ${saved_delete_floor_ms} ms" "${r_saved_delete}× (≤ 1.5×)" "$(met "$r_saved_delete" 1.5)"
row "Later deletion, 100,000 names listed" "${delete_ms} ms" "QSaveFile floor ${delete_floor_ms} ms" "${r_delete}× (≤ 1.5×)" "$(met "$r_delete" 1.5)"
row "Printing 1,000 entries to PDF, per entry" "${print1000} ms" "printing 100: ${print100} ms" "${r_print}× (≤ 1.1×)" "$(met "$r_print" 1.1)"
row "tovrin-cards import of 100,000 cards into an empty Data, whole process" "${import_ms} ms" "the same entry files, one syncfs and one folder sync: ${import_floor_ms} ms" "${r_import}× (≤ 2.0×)" "$(met "$r_import" 2.0)"
row "Resident memory, 100,000 names shown, ready to save" "$((rss100k_kb / 1024)) MB" "no names: $((rss0_kb / 1024)) MB" "+${d_rss} MB (≤ +10 MB)" "$(met "$d_rss" 10)"
row "Load and Save at 10k / 100k / 1M (in process)" "load ${load10k} / ${load100k} / ${load1m} ms; save ${save10k} / ${save100k} / ${save1m} ms" "n log n: ×${bound1}, ×${bound2}" "load ×${s_load1}, ×${s_load2}; save ×${s_save1}, ×${s_save2}" "$scaling"
echo
echo "Also measured: floor alone ${floor_alone} ms; peak memory (VmHWM) with 100,000 names $((hwm100k_kb / 1024)) MB."
echo "A save of 100,000 names onto a file another writer replaced (read and merged) ${merging100k} ms," \
    "onto the file the list last wrote (nothing read) ${save100k} ms, in process."
if [ "$million" = 1 ]; then
    echo "A million names: start-up ${up1m} ms, Save ${save1m_ui} ms, deletion ${delete1m_ui} ms," \
        "load process ${load1m_process} ms against sort ${sort1m_process} ms."
fi
