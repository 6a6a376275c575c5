#!/usr/bin/env bash
# Builds the suite and runs every test: once in a normal build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
# Both builds, and a third one with clang (build-clang/, compiled only, no
# tests), turn every compiler warning into an error, so the tree stays
# warning-free in both compilers.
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
"$root/scripts/build.sh" build -DVELA_WERROR=ON
(cd "$root/build" && "$root/scripts/loopback_only.sh" ctest --output-on-failure -j "$jobs" --timeout 300)
"$root/scripts/loopback_only.sh" "$root/scripts/shuffled.sh" "$root/build"
# The Debian package of the product, unpacked into a scratch root: it holds
# the product alone, declares its dependencies, and its programs run there.
"$root/scripts/loopback_only.sh" "$root/scripts/check_install.sh" --package "$root/build"

"$root/scripts/build.sh" build-asan -DVELA_SANITIZE=ON -DVELA_BENCH=OFF -DVELA_WERROR=ON
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   "$root/scripts/loopback_only.sh" ctest --output-on-failure -j "$jobs" --timeout 600)

# clang warns about other things than g++. Its build has only to compile
# cleanly: the programs, libraries, benches and fuzz targets; the tests,
# which the two builds above compile and run, are left out to keep it short.
"$root/scripts/build.sh" build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELA_WERROR=ON -DVELA_TESTS=OFF
