#!/usr/bin/env bash
# Builds Tovrin and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (g++) in a build
# folder of their own and runs every test through CTest. Any sanitizer report fails the test it
# happens in, leaks included (LeakSanitizer reports none from Qt or fontconfig here; only OpenSSL's
# own, at the end of a process that held TLS connections, is suppressed: tools/lsan.supp).
#   SANITIZED_BUILD_DIR  build folder (default build-sanitized in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/packages.sh"
bash "$here/tools/install-packages.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build=${SANITIZED_BUILD_DIR:-$here/build-sanitized}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_BUILD_TESTS=ON -DTOVRIN_WERROR=ON \
      -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/tools/lsan.supp
cd "$build"
ctest --output-on-failure -j "$(nproc)"
