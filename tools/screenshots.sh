#!/usr/bin/env bash
# Starts Tovrin under Xvfb at 96 dpi in a working folder with a few entries and saves screenshots
# of Browsing, Editing and the About box.  Usage: bash tools/screenshots.sh [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/build/screenshots}")
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" xvfb xdotool imagemagick
cmake -S "$here" -B "$here/build" -G Ninja -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build" >/dev/null

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
cleanup() { kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/Data" "$out"
entry() { printf '%s\r\n' "$@" > "$work/Data/$2-$1.dat"; }
entry John Smith "12 Main Street" "" Springfield IL 62701 "555 0100" "555 0101" john@example.org "Met at the fair" "Call in May"
entry Jane Adams "" "" Boston MA 02108 "555 0200" "" jane@example.org ""
entry Émile Zola "" "" Paris "" "" "" "" "" ""
printf '%s\r\n' Smith-John Adams-Jane Zola-Émile > "$work/Data/masterlist.tvx"

Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp & xvfb=$!
sleep 1
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb "$here/build/app/Tovrin") & app=$!
export DISPLAY=$display
window=$(xdotool search --sync --name '^Tovrin$' | head -n 1)
sleep 1
read -r wx wy < <(xdotool getwindowgeometry "$window" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.5; }
shot() { import -window root -crop "${3:-577}x${4:-427}+$((wx + ${1:-0}))+$((wy + ${2:-0}))" +repage "$out/$5.png"; }

click 60 24                     # the first name in the list
shot 0 0 569 400 browsing
click 201 215                   # Edit
shot 0 0 569 400 editing
click 85 381                    # About
about=$(xdotool search --sync --name '^About Tovrin v 1.1$' | head -n 1)
read -r ax ay < <(xdotool getwindowgeometry "$about" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
import -window root -crop "384x267+$ax+$ay" +repage "$out/about.png"
echo "Screenshots in $out"
