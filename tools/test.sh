#!/usr/bin/env bash
# Installs what is missing, builds Tovrin with its tests and runs every test through CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cmake -S "$here" -B "$here/build-tests" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_BUILD_TESTS=ON -DTOVRIN_WERROR=ON >/dev/null
cmake --build "$here/build-tests"
cd "$here/build-tests"
ctest --output-on-failure -j "$(nproc)"
