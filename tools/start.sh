#!/usr/bin/env bash
# Installs what is missing, builds Tovrin, prepares a working folder with a Data folder and an
# empty master list where they are missing, and starts Tovrin there.
# Usage: bash tools/start.sh [working folder]   (default: ~/Tovrin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build"

folder=${1:-$HOME/Tovrin}
mkdir -p "$folder/Data"
[ -e "$folder/Data/masterlist.tvx" ] || : > "$folder/Data/masterlist.tvx"
echo "Starting Tovrin in $folder (name another folder as the first argument to use that one)."
cd "$folder"
exec "$here/build/app/Tovrin"
