#!/usr/bin/env bash
# Builds the suite and runs every test: once in a normal build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
"$root/scripts/build.sh" build
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

"$root/scripts/build.sh" build-asan -DVELA_SANITIZE=ON -DVELA_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 600)
