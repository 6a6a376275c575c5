#!/usr/bin/env bash
# Runs every GoogleTest binary of a build folder once as a single process,
# shuffled and repeated, so that no test leans on state an earlier test of
# the same process left: shuffled.sh <build folder>. The binaries are those
# in <build>/tests and those beside their stand-in libraries in the folders
# of <build>/test-doubles; each runs in its own folder. Each binary's output
# goes to shuffled-<name>.log in the build folder; the last line counts the
# binaries.
set -uo pipefail
build=$(cd "$1" && pwd)
passed=0
failed=0
for t in "$build"/tests/*_tests "$build"/test-doubles/*/*_tests; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  log="$build/shuffled-$name.log"
  if (cd "$(dirname "$t")" && timeout 900 "$t" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1 >"$log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (see $log)"
    tail -n 30 "$log"
  fi
done
echo "shuffled: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
