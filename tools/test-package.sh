#!/usr/bin/env bash
# Builds the Debian package from a copy of this tree, checks it with lintian (no error, no
# warning), appstreamcli and desktop-file-validate, installs it with apt, and starts Tovrin from
# the installed menu entry as a new user would on a first start, under Xvfb. Then does the same for
# a `cmake --install` into a prefix with a space and a dollar sign in it. Fails on any of these.
# The package's test suite is not run again here (nocheck): tools/test.sh has run it.
#   PACKAGE_WORK_DIR  where to build (default: a new temporary folder, removed at the end)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

work=${PACKAGE_WORK_DIR:-$(mktemp -d)}
mkdir -p "$work"
was_installed=$(dpkg-query -W -f='${Status}' tovrin 2>/dev/null | grep -c "install ok installed" || true)
xvfb=
apps=()
cleanup() {
    for pid in "${apps[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    if [ "$was_installed" = 0 ] && dpkg-query -W tovrin >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq tovrin >/dev/null || true
    fi
    [ -n "${PACKAGE_WORK_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

echo "== the pictures are the ones the script draws"
rm -rf "$work/tovrin" && mkdir "$work/tovrin"
tar -C "$here" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/tovrin" -xf -
python3 "$work/tovrin/resources/pictures/draw_pictures.py"
for picture in "$here"/resources/pictures/*.png "$here"/resources/pictures/*.bmp; do
    cmp -s "$picture" "$work/tovrin/resources/pictures/${picture##*/}" \
        || fail "${picture#"$here"/} is not what draw_pictures.py draws; run it and commit the result"
done

echo "== dpkg-buildpackage"
if ! (cd "$work/tovrin" && DEB_BUILD_OPTIONS="nocheck parallel=8" DEB_BUILD_PROFILES=nocheck \
      dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log"
    fail "the package did not build (log: $work/build.log)"
fi
deb=$work/tovrin_1.1.0_amd64.deb
[ -f "$deb" ] || fail "no $deb"
ls -l "$work"/*.deb
dpkg-deb -f "$deb" Depends

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports an error or a warning"

echo "== appstreamcli and desktop-file-validate on the package's files"
rm -rf "$work/root" && dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/org.example.tovrin.metainfo.xml"
appstreamcli validate-tree --no-net "$work/root"
desktop-file-validate "$work/root/usr/share/applications/org.example.tovrin.desktop" \
    || fail "desktop-file-validate"

echo "== the package's files"
expected=(/usr/bin/Tovrin /usr/bin/tovrin /usr/bin/tovrin-launcher /usr/bin/tovrin-cards
          /usr/libexec/tovrin/tovrin-cards-full /usr/libexec/tovrin/tovrin-search-provider
          /usr/share/applications/org.example.tovrin.desktop
          /usr/share/metainfo/org.example.tovrin.metainfo.xml
          /usr/share/man/man1/tovrin.1.gz /usr/share/man/man1/Tovrin.1.gz
          /usr/share/man/man1/tovrin-launcher.1.gz /usr/share/man/man1/tovrin-cards.1.gz
          /usr/share/doc/tovrin/copyright
          /usr/lib/systemd/user/tovrin-sync.service /usr/lib/systemd/user/tovrin-sync.timer
          /usr/lib/systemd/user/tovrin-sync-watch.service
          /usr/share/dbus-1/services/org.example.tovrin.SearchProvider.service
          /usr/share/gnome-shell/search-providers/org.example.tovrin.search-provider.ini
          /usr/share/krunner/dbusplugins/org.example.tovrin.krunner.desktop)
for path in "${expected[@]}"; do
    [ -e "$work/root$path" ] || fail "the package lacks $path"
done
grep -qx 'ExecStart="/usr/bin/tovrin-cards" sync' "$work/root/usr/lib/systemd/user/tovrin-sync.service" \
    || fail "tovrin-sync.service does not run /usr/bin/tovrin-cards sync"
grep -qx 'WorkingDirectory=%h/Tovrin' "$work/root/usr/lib/systemd/user/tovrin-sync.service" \
    || fail "tovrin-sync.service does not run in ~/Tovrin"
grep -qx 'OnUnitActiveSec=15min' "$work/root/usr/lib/systemd/user/tovrin-sync.timer" \
    || fail "tovrin-sync.timer does not run every 15 minutes"
grep -qx 'ExecStart="/usr/bin/tovrin-cards" sync --watch' "$work/root/usr/lib/systemd/user/tovrin-sync-watch.service" \
    || fail "tovrin-sync-watch.service does not run /usr/bin/tovrin-cards sync --watch"
dpkg-deb -f "$deb" Suggests | grep -qw libsecret-tools || fail "the package does not suggest libsecret-tools"
service=$(sed -n 's/^Exec=//p' "$work/root/usr/share/dbus-1/services/org.example.tovrin.SearchProvider.service")
[ -x "$work/root$service" ] || fail "the search provider's service file runs $service, which the package lacks"
desktop_id=$(sed -n 's/^DesktopId=//p' "$work/root/usr/share/gnome-shell/search-providers/org.example.tovrin.search-provider.ini")
[ -f "$work/root/usr/share/applications/$desktop_id" ] || fail "the search provider names $desktop_id, which the package lacks"
png_size() { # width x height from the PNG header
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    echo "$((b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]))x$((b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]))"
}
for size in 16 24 32 48 64 128 256; do
    icon=$work/root/usr/share/icons/hicolor/${size}x$size/apps/tovrin.png
    [ -f "$icon" ] || fail "no ${size}x$size icon"
    [ "$(png_size "$icon")" = "${size}x$size" ] || fail "the ${size}x$size icon is $(png_size "$icon")"
done

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --reinstall -o DPkg::Lock::Timeout=300 "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(readlink -f /usr/bin/tovrin)" = /usr/bin/Tovrin ] || fail "/usr/bin/tovrin is not Tovrin"
# The sync timer and the watch service are off until the user enables one.
if ls /etc/systemd/user/*.wants/tovrin-sync* >/dev/null 2>&1; then
    fail "the package enabled tovrin-sync for every user"
fi

echo "== the installed tovrin-cards"
mkdir -p "$work/cards/Data"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=voice:555 0100\r\nEND:VCARD\r\n' >"$work/cards/ann.vcf"
(cd "$work/cards" && /usr/bin/tovrin-cards import ann.vcf >"$work/cards.log") || { cat "$work/cards.log"; fail "tovrin-cards import"; }
[ "$(cat "$work/cards/Data/masterlist.tvx")" = $'Lee-Ann\r' ] || fail "tovrin-cards wrote no master list"
[ "$(sed -n 8p "$work/cards/Data/Lee-Ann.dat")" = $'555 0100\r' ] || fail "tovrin-cards wrote no phone"

# Starts a private session bus whose service files are those in $1, for a user whose home is $2,
# and prints what the search provider it starts answers GNOME Shell's first search for $3.
search_on_private_bus() {
    local config=$work/bus.conf address pid answer
    cat >"$config" <<EOF
<busconfig><type>session</type><listen>unix:tmpdir=$work</listen><servicedir>$1</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
    { read -r address; read -r pid; } < <(HOME=$2 dbus-daemon --config-file="$config" --fork \
        --print-address=1 --print-pid=1)
    answer=$(DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session --timeout 10 \
        -d org.example.tovrin.SearchProvider -o /org/example/tovrin/SearchProvider \
        -m org.gnome.Shell.SearchProvider2.GetInitialResultSet "['$3']" 2>&1) || true
    provider=$(DBUS_SESSION_BUS_ADDRESS=$address gdbus call --session \
        -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.GetConnectionUnixProcessID org.example.tovrin.SearchProvider 2>/dev/null \
        | tr -dc 0-9) || true
    [ -z "$provider" ] || kill "$provider" 2>/dev/null || true
    kill "$pid"
    echo "$answer"
}

echo "== the installed search provider, started by D-Bus"
home=$work/home-search
mkdir -p "$home/Tovrin/Data"
printf 'Smith-John\r\n' >"$home/Tovrin/Data/masterlist.tvx"
printf '%s\r\n' John Smith "" "" "" "" "" "555 0100" "" "john@example.org" "" >"$home/Tovrin/Data/Smith-John.dat"
answer=$(search_on_private_bus /usr/share/dbus-1/services "$home" smith)
[ "$answer" = "(['Smith-John'],)" ] || fail "the installed search provider answered $answer"
echo "ok   the installed search provider finds Smith-John"

echo "== the menu entry on a first start under Xvfb"
exec {display_fd}<> <(:)
# -noreset: a server that resets when its last client leaves drops the connections arriving
# meanwhile, and Tovrin would connect just as an xdotool run of the wait below leaves.
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$display_fd" display || fail "Xvfb did not start"
export DISPLAY=:$display
unset XDG_RUNTIME_DIR

# Waits for the main window of a Tovrin started from `program` and prints its pid. Its client area
# is 569 x 400 (no window manager here draws a frame); an error box before it would keep it away.
main_window_pid() {
    local window pid
    for _ in $(seq 150); do
        for window in $(xdotool search --onlyvisible --name '^Tovrin$' 2>/dev/null); do
            pid=$(xdotool getwindowpid "$window" 2>/dev/null) || continue
            [ "$(readlink -f "/proc/$pid/exe")" = "$1" ] || continue
            xdotool getwindowgeometry "$window" | grep -q 'Geometry: 569x400' || continue
            echo "$pid"
            return 0
        done
        sleep 0.2
    done
    return 1
}

# Starts the desktop entry as a desktop does (gio reads its Exec line) for a user whose home is
# $1, and checks the main window of `program` ($3) comes up in $1/Tovrin.
start_entry() {
    local home=$1 entry=$2 program=$3 pid
    HOME=$home gio launch "$entry" || fail "gio launch $entry"
    pid=$(main_window_pid "$program") || fail "no Tovrin window from $entry"
    apps+=("$pid")
    [ "$(readlink -f "/proc/$pid/cwd")" = "$(readlink -f "$home/Tovrin")" ] \
        || fail "Tovrin runs in $(readlink -f "/proc/$pid/cwd"), not in $home/Tovrin"
    kill "$pid"
}

home=$work/home-new
mkdir "$home"
start_entry "$home" /usr/share/applications/org.example.tovrin.desktop /usr/bin/Tovrin
if [ ! -f "$home/Tovrin/Data/masterlist.tvx" ] || [ -s "$home/Tovrin/Data/masterlist.tvx" ]; then
    fail "the first start did not leave an empty ~/Tovrin/Data/masterlist.tvx"
fi
echo "ok   a new user's first start: window up, empty ~/Tovrin/Data/masterlist.tvx"

# A user who has contacts: the launcher must leave them as they are.
home=$work/home-with-contacts
mkdir -p "$home/Tovrin/Data"
printf 'Smith-John\r\n' >"$home/Tovrin/Data/masterlist.tvx"
printf '%s\r\n' John Smith "" "" "" "" "" "" "" "" "" >"$home/Tovrin/Data/Smith-John.dat"
cp -a "$home/Tovrin/Data" "$work/data-before"
start_entry "$home" /usr/share/applications/org.example.tovrin.desktop /usr/bin/Tovrin
diff -r "$work/data-before" "$home/Tovrin/Data" || fail "the launcher changed an existing Data folder"
echo "ok   an existing Data folder is left as it is"

# The lower-case command: message boxes are captioned with the title of the resolved program file,
# so the error box of a start without Data says "Tovrin", not "tovrin".
mkdir "$work/no-data"
(cd "$work/no-data" && exec tovrin) &
apps+=($!)
caption=
for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --pid "${apps[-1]}" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && caption=$(xdotool getwindowname "$window") && break
    sleep 0.2
done
[ "$caption" = Tovrin ] || fail "the first window of tovrin is captioned '$caption', not 'Tovrin'"
kill "${apps[-1]}"
echo "ok   tovrin starts Tovrin; its error box is captioned Tovrin"

echo "== cmake --install into a prefix of its own"
prefix="$work/a prefix \$HOME"
cmake --install "$work/tovrin/obj-x86_64-linux-gnu" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/org.example.tovrin.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
home=$work/home-prefix
mkdir "$home"
start_entry "$home" "$entry" "$prefix/bin/Tovrin"
[ -f "$home/Tovrin/Data/masterlist.tvx" ] || fail "no ~/Tovrin/Data/masterlist.tvx from $entry"
echo "ok   the menu entry of a cmake --install to \"$prefix\" starts that prefix's Tovrin"
answer=$(search_on_private_bus "$prefix/share/dbus-1/services" "$work/home-search" smith)
[ "$answer" = "(['Smith-John'],)" ] || fail "the search provider of \"$prefix\" answered $answer"
echo "ok   the service file of a cmake --install to \"$prefix\" starts that prefix's search provider"
echo "Package checks passed: $(stat -c %s "$deb") bytes, $deb"
