#!/usr/bin/env bash
# The systemd user units as `cmake --install` lays them down: for a prefix in the home, where the
# user's systemd reads them and naming that prefix's tovrin-cards; for /usr under a DESTDIR, as the
# package has them. Then systemd-analyze checks the units and the drop-in the README shows for
# another folder (exit 77, skipped, where systemd-analyze is missing).
# Usage: user_units_test.sh BUILD-FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# has FILE LINE: FILE holds LINE, whole.
has() { grep -qxF -- "$2" "$1" || fail "${1#"$work"/} lacks the line: $2"; }

# The folders and programs that systemd expands: a prefix with a space, a $ and a % in it.
home=$work/home
prefix="$home/.local \$x%y"
cmake --install "$build" --prefix "$prefix" >/dev/null
units=$prefix/share/systemd/user
for unit in tovrin-sync.service tovrin-sync.timer tovrin-sync-watch.service; do
    [ -f "$units/$unit" ] || fail "no $unit in the prefix's share/systemd/user"
done
[ ! -e "$prefix/lib/systemd" ] || fail "units in lib/systemd under a home prefix, where systemd does not look"
outside=$(grep -vF "$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "the install wrote outside its prefix: $outside"
program="$home/.local \$x%%y/bin/tovrin-cards"
has "$units/tovrin-sync.service" "ExecStart=\"$program\" sync"
has "$units/tovrin-sync-watch.service" "ExecStart=\"$program\" sync --watch"
for unit in tovrin-sync.service tovrin-sync-watch.service; do
    # Without a "-", a folder that is missing fails the start instead of being passed over.
    has "$units/$unit" 'WorkingDirectory=%h/Tovrin'
    ! grep -q '^Condition' "$units/$unit" || fail "$unit skips its run silently on a condition"
done
has "$units/tovrin-sync.service" 'Type=oneshot'
has "$units/tovrin-sync.service" 'TimeoutStartSec=30min'
has "$units/tovrin-sync-watch.service" 'Restart=on-failure'
has "$units/tovrin-sync-watch.service" 'RestartSec=30s'
has "$units/tovrin-sync-watch.service" 'RestartPreventExitStatus=2'
has "$units/tovrin-sync-watch.service" 'WantedBy=default.target'
echo "ok   cmake --install --prefix \"$prefix\": units in share/systemd/user, running that prefix's tovrin-cards"

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for unit in tovrin-sync.service tovrin-sync.timer tovrin-sync-watch.service; do
    [ -f "$root/usr/lib/systemd/user/$unit" ] || fail "no /usr/lib/systemd/user/$unit under DESTDIR"
done
[ ! -e "$root/usr/share/systemd" ] || fail "units in /usr/share/systemd under DESTDIR"
has "$root/usr/lib/systemd/user/tovrin-sync.service" 'ExecStart="/usr/bin/tovrin-cards" sync'
has "$root/usr/lib/systemd/user/tovrin-sync-watch.service" 'ExecStart="/usr/bin/tovrin-cards" sync --watch'
echo "ok   DESTDIR=... cmake --install --prefix /usr: units in /usr/lib/systemd/user"

# What the service meets in a folder without Data: a failure with the reason, not a skip.
mkdir "$work/empty"
if (cd "$work/empty" && "$prefix/bin/tovrin-cards" sync 2>"$work/no-data.txt"); then
    fail "tovrin-cards sync succeeded in a folder without Data"
fi
grep -qF "there is no folder Data in $work/empty" "$work/no-data.txt" \
    || fail "tovrin-cards sync without Data said: $(cat "$work/no-data.txt")"
echo "ok   tovrin-cards sync in a folder without Data fails and says why"

command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze"; exit 77; }
# The drop-in that `systemctl --user edit tovrin-sync.service` writes, as the README shows it.
for unit in tovrin-sync.service tovrin-sync-watch.service; do
    mkdir "$units/$unit.d"
    printf '[Service]\nWorkingDirectory=%s\n' "$work/contacts" >"$units/$unit.d/override.conf"
done
mkdir -m 700 "$work/runtime"
(cd "$units" && HOME=$home XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify --man=no \
    tovrin-sync.service tovrin-sync-watch.service tovrin-sync.timer) >"$work/verify.txt" 2>&1 \
    || fail "systemd-analyze verify: $(cat "$work/verify.txt")"
[ ! -s "$work/verify.txt" ] || fail "systemd-analyze verify warns: $(cat "$work/verify.txt")"
echo "ok   systemd-analyze --user verify: the units and their drop-ins, no warning"
