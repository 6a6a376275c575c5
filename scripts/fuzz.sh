#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ (libFuzzer; coverage
# hooks, ASan and UBSan in every library a target links) and runs each of
# them for the given number of seconds:
#
#   scripts/fuzz.sh <seconds> [target...]     (no target: every target)
#
# VELA_FUZZ_JOBS targets run side by side (default 4); VELA_FUZZ_FLAGS adds
# libFuzzer options (e.g. "-fork=1 -ignore_crashes=1" to go on past a
# finding and collect them all). A target works on a
# copy of its checked-in corpus (build-fuzz/corpus/<target>), so what it
# finds stays out of the source tree; a crash leaves its input in
# build-fuzz/artifacts/<target>/ and makes the script fail. The runs are in
# a network namespace with only loopback wherever the system allows it. The
# closing table lists the executions and the edges reached per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"

# One target: fuzz.sh --one <seconds> <target> <corpus>
if [ "${1:-}" = "--one" ]; then
  seconds=$2 name=$3 seed=$4
  corpus="$out/corpus/$name" artifacts="$out/artifacts/$name" log="$out/logs/$name.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$out/logs"
  cp -n "$seed"/* "$corpus"/ 2>/dev/null || true
  # The targets that hand their input over as a file write it into a
  # scratch folder under TMPDIR: memory where there is some to write in
  # (a rewritten file on disk costs a flush each time), removed afterwards.
  scratch_root=/dev/shm
  [ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root="$out"
  scratch=$(mktemp -d "$scratch_root/vela-fuzz-$name.XXXXXX")
  set +e
  # shellcheck disable=SC2086
  TMPDIR="$scratch" "$out/fuzz-targets/$name" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" ${VELA_FUZZ_FLAGS:-} "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  rm -rf "$scratch"
  echo "$name: exit $rc"
  exit $rc
fi

seconds=${1:?usage: fuzz.sh <seconds> [target...]}
shift
jobs=${VELA_FUZZ_JOBS:-4}

# What the fuzz build needs beyond the normal one: clang and its runtimes.
need=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

CC=clang CXX=clang++ "$root/scripts/build.sh" build-fuzz -DVELA_FUZZ=ON -DVELA_TESTS=OFF -DVELA_BENCH=OFF

list="$out/fuzz_targets.txt"
if [ $# -gt 0 ]; then
  chosen=$(mktemp)
  trap 'rm -f "$chosen"' EXIT
  for t in "$@"; do
    grep -q "^$t " "$list" || { echo "fuzz.sh: no fuzz target $t (see $list)" >&2; exit 2; }
    grep "^$t " "$list" >>"$chosen"
  done
  list=$chosen
fi

status=0
# shellcheck disable=SC2016
"$root/scripts/loopback_only.sh" xargs -P "$jobs" -L 1 sh -c 'exec "$0" --one "$1" "$2" "$3"' \
  "$root/scripts/fuzz.sh" "$seconds" <"$list" || status=$?

printf '\n%-32s %14s %8s  %s\n' target executions edges result
while read -r name _; do
  log="$out/logs/$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" 2>/dev/null | grep -o '[0-9]*$' ||
          grep -o '^#[0-9]*' "$log" 2>/dev/null | tail -1 | tr -d '#' || echo "-")
  edges=$(grep -o 'cov: [0-9]*' "$log" 2>/dev/null | tail -1 | grep -o '[0-9]*$' || echo "-")
  result=ok
  if ls "$out/artifacts/$name"/* >/dev/null 2>&1; then result="found: $(ls "$out/artifacts/$name" | tr '\n' ' ')"; fi
  printf '%-32s %14s %8s  %s\n' "$name" "$execs" "$edges" "$result"
done <"$list"
exit $status
