#!/usr/bin/env bash
# tovrin-cards sync against a private Radicale with 10,000 cards, side by side with vdirsyncer
# (Debian's) syncing an identical address book into a folder of cards, in the same run:
#   1. the first sync (the cards on the server, an empty Data / an empty folder);
#   2. a sync with nothing changed, with the number of requests it makes and the time the server
#      itself takes to answer the same sync-collection REPORT (after the sync that follows the
#      first, which reads back every entry the first one wrote, timed apart);
#   3. a sync after 100 edits on each side.
# Each figure is the median of TOVRIN_SYNC_REPEATS runs (3); peak memory is the largest of them.
#
#   bash bench/sync_bench.sh
#
# TOVRIN_BENCH_BUILD   the build folder (/tmp/tovrin-bench-build), built Release here
# TOVRIN_SYNC_DIR      where the server's store and the folders are made (a new temporary folder)
# TOVRIN_SYNC_CARDS    how many cards (10000)
# TOVRIN_SYNC_SMALL    the cards of the smaller book, whose peak memory is set beside (1000)
# TOVRIN_SYNC_LARGE    the cards of the large book, synced first and with nothing changed, beside
#                      the minimal client and the import (100000; 0: none)
# TOVRIN_SYNC_REPEATS  how many times each sync is measured (3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVRIN_BENCH_BUILD:-/tmp/tovrin-bench-build}
repeats=${TOVRIN_SYNC_REPEATS:-3}
count=${TOVRIN_SYNC_CARDS:-10000}
small=${TOVRIN_SYNC_SMALL:-1000}
large=${TOVRIN_SYNC_LARGE:-100000}
work=${TOVRIN_SYNC_DIR:-$(mktemp -d)}
say() { printf '%s\n' "$*" >&2; }

source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
say "Building in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovrin-cards >/dev/null
cards=$build/cards/tovrin-cards

server=
proxy=
cleanup() {
    [ -z "$proxy" ] || { kill "$proxy" 2>/dev/null; wait "$proxy" 2>/dev/null; } || true
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; } || true
    [ -n "${TOVRIN_SYNC_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its EXIT trap, so the server is stopped then too.
trap 'exit 130' INT TERM HUP

# --- the server: a private Radicale on a loopback port, with three books ------------------------
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/store"
echo 'alice:secret' >"$work/users"
cat >"$work/config" <<CONFIG
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $work/store
[logging]
mask_passwords = True
# Each request with the time the server took for it, for the phases below.
level = info
CONFIG
/usr/bin/python3 -m radicale --config "$work/config" >"$work/radicale.log" 2>&1 &
server=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
base=http://127.0.0.1:$port
dav() { curl -s -u alice:secret "$@"; }
# Two identical books, each seeded with one PUT of the whole collection: Radicale checks every
# stored UID on each single PUT, so a request per card would take minutes. A third, smaller one
# shows how the peak memory grows with the book.
dav -X PROPFIND -H 'Depth: 0' "$base/alice/" >/dev/null
seed() { # seed BOOK COUNT
    /usr/bin/python3 - "$2" >"$work/seed.vcf" <<'PY'
import sys
for i in range(int(sys.argv[1])):
    sys.stdout.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:seed-%05d\r\nN:Last%05d;First%05d;;;\r\n"
                     "FN:First%05d Last%05d\r\nTEL;TYPE=cell:+1 555 %05d\r\n"
                     "EMAIL:p%05d@example.org\r\nBDAY:1990-01-01\r\nNOTE:seeded card %d\r\n"
                     "END:VCARD\r\n" % ((i,) * 8))
PY
    local status
    status=$(dav -o /dev/null -w '%{http_code}' -X PUT -H 'Content-Type: text/vcard' \
        --data-binary @"$work/seed.vcf" "$base/alice/$1/")
    [ "$status" = 201 ] || [ "$status" = 204 ] || { say "seeding $1: HTTP $status"; exit 1; }
    rm "$work/seed.vcf"
}
say "Seeding two books of $count cards, one of $small and one of $large"
for book in tovrin vdirsyncer; do seed "$book" "$count"; done
seed small "$small"
books="tovrin vdirsyncer small"
[ "$large" = 0 ] || { seed large "$large"; books="$books large"; }
report='<?xml version="1.0"?><sync-collection xmlns="DAV:"><sync-token>%s</sync-token><sync-level>1</sync-level><prop><getetag/></prop></sync-collection>'
# Radicale reads and hashes every card on its first listing: done once here, for neither tool.
for book in $books; do
    dav -X REPORT -H 'Depth: 0' -H 'Content-Type: application/xml' --data "$(printf "$report" '')" \
        "$base/alice/$book/" >/dev/null
done

# Where a sync's time goes on the server: Radicale logs each answer with the time it took.
mark() { wc -l <"$work/radicale.log"; }
phases() { # phases FIRST-LINE NAME: appends "NAME METHOD requests seconds" per method to phases
    tail -n +"$(($1 + 1))" "$work/radicale.log" \
        | sed -n "s:.*\] \([A-Z]*\) response status for .* in \([0-9.]*\) seconds.*:\1 \2:p" \
        | awk -v name="$2" '{ n[$1]++; t[$1] += $2 } END { for (m in n) printf "%s %s %d %.3f\n", name, m, n[m], t[m] }' \
        >>"$work/phases"
}
: >"$work/phases"
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# timed FILE COMMAND...: appends "seconds kilobytes" of the command to FILE.
timed() {
    local file=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" \
        || { cat "$work/out" "$work/err" >&2; exit 1; }
    cat "$work/time" >>"$file"
}

export TOVRIN_DAV_PASSWORD=secret
tovrin_sync=(env -C "$work/tovrin" XDG_STATE_HOME="$work/tovrin-state" "$cards" sync)
cat >"$work/vdirsyncer.conf" <<CONF
[general]
status_path = "$work/vdirsyncer-status/"
[pair contacts]
a = "local"
b = "remote"
collections = null
conflict_resolution = "a wins"
[storage local]
type = "filesystem"
path = "$work/vdirsyncer-cards/"
fileext = ".vcf"
[storage remote]
type = "carddav"
url = "$base/alice/vdirsyncer/"
username = "alice"
password = "secret"
CONF
vdir=(vdirsyncer -c "$work/vdirsyncer.conf")

# --- 1. the first sync ---------------------------------------------------------------------------
: >"$work/first-tovrin"
: >"$work/first-vdirsyncer"
for run in $(seq "$repeats"); do
    say "First sync, run $run"
    rm -rf "$work/tovrin" "$work/tovrin-state" "$work/vdirsyncer-cards" "$work/vdirsyncer-status"
    mkdir -p "$work/tovrin/Data" "$work/vdirsyncer-cards"
    "${vdir[@]}" discover >/dev/null
    from=$(mark)
    timed "$work/first-tovrin" "${tovrin_sync[@]}" "$base/alice/tovrin/" --user alice
    [ "$run" != "$repeats" ] || phases "$from" first-tovrin
    from=$(mark)
    timed "$work/first-vdirsyncer" "${vdir[@]}" sync
    [ "$run" != "$repeats" ] || phases "$from" first-vdirsyncer
done
[ "$(ls "$work/tovrin/Data" | wc -l)" = $((count + 1)) ] || { say "tovrin-cards did not pull every card"; exit 1; }
[ "$(ls "$work/vdirsyncer-cards" | wc -l)" = "$count" ] || { say "vdirsyncer did not pull every card"; exit 1; }

# --- the least a client must do to have every card: the listing and the multigets ---------------
: >"$work/first-minimal"
for run in $(seq "$repeats"); do
    timed "$work/first-minimal" /usr/bin/python3 "$here/bench/minimal_client.py" "$base/alice/tovrin/" alice secret
done
[ "$(cat "$work/out")" = "$count" ] || { say "the minimal client fetched $(cat "$work/out") cards"; exit 1; }

# --- what writing these entries costs at best ----------------------------------------------------
# The same cards in one file, imported into an empty Data: the import writes its entries in
# batches (one sync of the file system for thousands of files), the floor of the first sync's
# writes.
dav -X GET "$base/alice/tovrin/" >"$work/all.vcf"
: >"$work/first-import"
for run in $(seq "$repeats"); do
    say "Import of the same cards, run $run"
    rm -rf "$work/imported"
    mkdir -p "$work/imported/Data"
    timed "$work/first-import" env -C "$work/imported" "$cards" import "$work/all.vcf"
done
grep -q "^$count imported" "$work/out" || { cat "$work/out" >&2; exit 1; }
rm -rf "$work/imported" "$work/all.vcf"

# --- peak memory beside a smaller book ----------------------------------------------------------
say "First and nothing-changed sync of $small cards"
small_sync=(env -C "$work/small" XDG_STATE_HOME="$work/small-state" "$cards" sync)
mkdir -p "$work/small/Data"
: >"$work/small-first"
: >"$work/small-none"
: >"$work/small-back"
timed "$work/small-first" "${small_sync[@]}" "$base/alice/small/" --user alice
timed "$work/small-back" "${small_sync[@]}"
timed "$work/small-none" "${small_sync[@]}"

# --- 2. nothing changed --------------------------------------------------------------------------
: >"$work/none-tovrin"
: >"$work/none-vdirsyncer"
: >"$work/none-server"
token=$(dav -X REPORT -H 'Depth: 0' -H 'Content-Type: application/xml' --data "$(printf "$report" '')" \
    "$base/alice/tovrin/" | sed -n 's:.*<sync-token>\([^<]*\)</sync-token>.*:\1:p')
# The sync after a first one reads back every entry the first one wrote: its files had no status
# that sync could trust. Timed apart.
: >"$work/none-back"
timed "$work/none-back" "${tovrin_sync[@]}"
for run in $(seq "$repeats"); do
    say "Nothing changed, run $run"
    from=$(mark)
    timed "$work/none-tovrin" "${tovrin_sync[@]}"
    [ "$run" != "$repeats" ] || phases "$from" none-tovrin
    from=$(mark)
    timed "$work/none-vdirsyncer" "${vdir[@]}" sync
    [ "$run" != "$repeats" ] || phases "$from" none-vdirsyncer
    /usr/bin/time -f '%e %M' -o "$work/time" curl -s -u alice:secret -X REPORT -H 'Depth: 0' \
        -H 'Content-Type: application/xml' --data "$(printf "$report" "$token")" \
        "$base/alice/tovrin/" >/dev/null
    cat "$work/time" >>"$work/none-server"
done
# The requests of one more such sync, a bare one, through a proxy that logs them: the first sync
# through it makes its address the last one, as any address given is.
/usr/bin/python3 "$here/tests/support/dav_proxy.py" "$base/" --log "$work/requests" >"$work/proxy-port" &
proxy=$!
for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.1; done
"${tovrin_sync[@]}" "http://127.0.0.1:$(head -n 1 "$work/proxy-port")/alice/tovrin/" --user alice >/dev/null 2>&1
: >"$work/requests"
"${tovrin_sync[@]}" >/dev/null
requests=$(wc -l <"$work/requests")
kill "$proxy"
proxy=
# Back to the server itself for what follows.
"${tovrin_sync[@]}" "$base/alice/tovrin/" --user alice >/dev/null

# --- 3. 100 edits on each side -------------------------------------------------------------------
: >"$work/edits-tovrin"
: >"$work/edits-vdirsyncer"
for run in $(seq "$repeats"); do
    say "100 edits on each side, run $run"
    for i in $(seq 0 99); do
        here_n=$(printf '%05d' $((run * 200 + i)))
        there_n=$(printf '%05d' $((run * 200 + 100 + i)))
        # Here: the phone of an entry, and of a card in vdirsyncer's folder.
        sed -i "8s/.*/+1 999 $run$i\r/" "$work/tovrin/Data/Last$here_n-First$here_n.dat"
        sed -i "s/^TEL;TYPE=cell:.*/TEL;TYPE=cell:+1 999 $run$i\r/" "$work/vdirsyncer-cards/seed-$here_n.vcf"
        # There: the note of another card, in each book.
        for book in tovrin vdirsyncer; do
            dav -X GET "$base/alice/$book/seed-$there_n.vcf" | sed "s/^NOTE:.*/NOTE:edited there $run\r/" \
                | dav -X PUT -H 'Content-Type: text/vcard' --data-binary @- "$base/alice/$book/seed-$there_n.vcf" >/dev/null
        done
    done
    from=$(mark)
    timed "$work/edits-tovrin" "${tovrin_sync[@]}"
    [ "$run" != "$repeats" ] || phases "$from" edits-tovrin
    grep -q '^100 pulled, 100 pushed,' "$work/out" || { cat "$work/out" >&2; exit 1; }
    from=$(mark)
    timed "$work/edits-vdirsyncer" "${vdir[@]}" sync
    [ "$run" != "$repeats" ] || phases "$from" edits-vdirsyncer
done

# --- the large book: first sync, nothing changed, beside the minimal client and the import -----
large_line=
if [ "$large" != 0 ]; then
    say "The book of $large cards"
    large_sync=(env -C "$work/large" XDG_STATE_HOME="$work/large-state" "$cards" sync)
    for f in large-first large-minimal large-import large-back large-none large-server; do : >"$work/$f"; done
    for run in $(seq "$repeats"); do
        rm -rf "$work/large" "$work/large-state"
        mkdir -p "$work/large/Data"
        timed "$work/large-first" "${large_sync[@]}" "$base/alice/large/" --user alice
        timed "$work/large-minimal" /usr/bin/python3 "$here/bench/minimal_client.py" "$base/alice/large/" alice secret
    done
    dav -X GET "$base/alice/large/" >"$work/all.vcf"
    for run in $(seq "$repeats"); do
        rm -rf "$work/imported"
        mkdir -p "$work/imported/Data"
        timed "$work/large-import" env -C "$work/imported" "$cards" import "$work/all.vcf"
    done
    rm -rf "$work/imported" "$work/all.vcf"
    token=$(dav -X REPORT -H 'Depth: 0' -H 'Content-Type: application/xml' --data "$(printf "$report" '')" \
        "$base/alice/large/" | sed -n 's:.*<sync-token>\([^<]*\)</sync-token>.*:\1:p')
    # The sync after the first reads back every entry the first one wrote: timed apart.
    timed "$work/large-back" "${large_sync[@]}"
    for run in $(seq "$repeats"); do
        timed "$work/large-none" "${large_sync[@]}"
        /usr/bin/time -f '%e %M' -o "$work/time" curl -s -u alice:secret -X REPORT -H 'Depth: 0' \
            -H 'Content-Type: application/xml' --data "$(printf "$report" "$token")" \
            "$base/alice/large/" >/dev/null
        cat "$work/time" >>"$work/large-server"
    done
fi

# --- the table -----------------------------------------------------------------------------------
col() { cut -d' ' -f"$2" "$work/$1" | median; }
peak() { cut -d' ' -f2 "$work/$1" | sort -g | tail -n 1; }
row() { # row WHAT FILE-STEM
    local t v
    t=$(col "$2-tovrin" 1)
    v=$(col "$2-vdirsyncer" 1)
    printf '| %s | %.2f s | %.2f s | %.2f | %d MB | %d MB |\n' "$1" "$t" "$v" \
        "$(echo "$t / $v" | bc -l)" $(( $(peak "$2-tovrin") / 1024 )) $(( $(peak "$2-vdirsyncer") / 1024 ))
}
echo
echo "$count cards, $(nproc) cores, Radicale $(/usr/bin/python3 -c 'import radicale; print(radicale.VERSION)'), vdirsyncer $(vdirsyncer --version | awk '{print $NF}')"
echo
echo "| sync | tovrin-cards | vdirsyncer | ratio | tovrin-cards peak | vdirsyncer peak |"
echo "|---|---|---|---|---|---|"
row "first (cards on the server, nothing here)" first
row "nothing changed" none
row "100 edits on each side" edits
server_time=$(col none-server 1)
echo
printf 'Nothing changed: %d request(s); the server answers that REPORT in %.2f s, the whole sync takes %.2f s (%.2f s more).\n' \
    "$requests" "$server_time" "$(col none-tovrin 1)" "$(echo "$(col none-tovrin 1) - $server_time" | bc -l)"
printf 'The first sync beside an import of the same cards into an empty Data (batched writes): %.2f s against %.2f s.\n' \
    "$(col first-tovrin 1)" "$(col first-import 1)"
floor() { echo "$(col "$1" 1) + $(col "$2" 1)" | bc -l; }
printf 'The first sync beside the minimal client (%.2f s) plus the import (%.2f s): %.2f s against %.2f s, %.2f x (goal <= 1.3).\n' \
    "$(col first-minimal 1)" "$(col first-import 1)" "$(col first-tovrin 1)" "$(floor first-minimal first-import)" \
    "$(echo "$(col first-tovrin 1) / $(floor first-minimal first-import)" | bc -l)"
if [ "$large" != 0 ]; then
    printf 'At %d cards: first sync %.2f s, %d MB, beside the minimal client (%.2f s) plus the import (%.2f s): %.2f x (goal <= 1.3);\n' \
        "$large" "$(col large-first 1)" $(( $(peak large-first) / 1024 )) "$(col large-minimal 1)" "$(col large-import 1)" \
        "$(echo "$(col large-first 1) / $(floor large-minimal large-import)" | bc -l)"
    printf '  nothing changed %.2f s, %d MB, the server answering its REPORT in %.2f s (%.2f s more; goal <= 0.3 s).\n' \
        "$(col large-none 1)" $(( $(peak large-none) / 1024 )) "$(col large-server 1)" \
        "$(echo "$(col large-none 1) - $(col large-server 1)" | bc -l)"
fi
echo
printf 'Peak memory of tovrin-cards: first sync %d MB at %d cards, %d MB at %d; nothing changed %d MB at %d, %d MB at %d.\n' \
    $(( $(peak small-first) / 1024 )) "$small" $(( $(peak first-tovrin) / 1024 )) "$count" \
    $(( $(peak small-none) / 1024 )) "$small" $(( $(peak none-tovrin) / 1024 )) "$count"
printf 'The sync right after a first one, which reads back every entry the first one wrote: %.2f s, %d MB at %d cards; %.2f s, %d MB at %d' \
    "$(col small-back 1)" $(( $(peak small-back) / 1024 )) "$small" "$(col none-back 1)" $(( $(peak none-back) / 1024 )) "$count"
[ "$large" = 0 ] || printf '; %.2f s, %d MB at %d' "$(col large-back 1)" $(( $(peak large-back) / 1024 )) "$large"
echo .
echo
echo "The server's own time in the last run of each sync (Radicale's log: requests, seconds, by method):"
echo
echo "| sync | tool | requests by method (server seconds) | server total | whole sync |"
echo "|---|---|---|---|---|"
for what in first none edits; do
    for tool in tovrin vdirsyncer; do
        methods=$(awk -v n="$what-$tool" '$1 == n { printf "%s%s %d (%.2f s)", sep, $2, $3, $4; sep = ", " }' "$work/phases")
        total=$(awk -v n="$what-$tool" '$1 == n { t += $4 } END { printf "%.2f", t }' "$work/phases")
        printf '| %s | %s | %s | %s s | %.2f s |\n' "$what" "$tool" "$methods" "$total" "$(tail -n 1 "$work/$what-$tool" | cut -d' ' -f1)"
    done
done
