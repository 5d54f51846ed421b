#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file is not formatted as .clang-format says; prints what differs.
# Mend with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${FORMAT_PACKAGES[@]}"
cd "$here"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
