#!/usr/bin/env bash
# Runs every GoogleTest binary of a folder once as a single process,
# shuffled and repeated, so that no test leans on state an earlier test of
# the same process left: shuffled.sh <bin folder>. Each binary's output goes
# to shuffled-<name>.log beside the folder; the last line counts the binaries.
set -uo pipefail
bin=$(cd "$1" && pwd)
logs=$(dirname "$bin")
passed=0
failed=0
for t in "$bin"/*_tests; do
  name=$(basename "$t")
  if (cd "$bin" && timeout 900 "$t" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1 >"$logs/shuffled-$name.log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (see $logs/shuffled-$name.log)"
    tail -n 30 "$logs/shuffled-$name.log"
  fi
done
echo "shuffled: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
