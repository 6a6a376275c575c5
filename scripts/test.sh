#!/usr/bin/env bash
# Builds the suite and runs every test: once in a normal build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
# In the normal build every GoogleTest binary also runs once as a single
# process, shuffled and repeated (scripts/shuffled.sh), and the Debian
# package is built and its programs run from where it puts them
# (scripts/check_install.sh --package). The tests run in a
# network namespace that has only loopback wherever the system allows it
# (scripts/loopback_only.sh), so no test can reach another machine whatever
# its configuration says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
"$root/scripts/build.sh" build
(cd "$root/build" && "$root/scripts/loopback_only.sh" ctest --output-on-failure -j "$jobs" --timeout 300)
"$root/scripts/loopback_only.sh" "$root/scripts/shuffled.sh" "$root/build"
# The Debian package of the product, unpacked into a scratch root: it holds
# the product alone, declares its dependencies, and its programs run there.
"$root/scripts/loopback_only.sh" "$root/scripts/check_install.sh" --package "$root/build"

"$root/scripts/build.sh" build-asan -DVELA_SANITIZE=ON -DVELA_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   "$root/scripts/loopback_only.sh" ctest --output-on-failure -j "$jobs" --timeout 600)
