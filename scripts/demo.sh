#!/usr/bin/env bash
# Builds the suite and runs its main job: the console reads the network map
# of a small scale network and lists the articles its scales hold. With no scale configured (VELA_DEMO_BASE unset)
# the bundled simulator kqsim stands in for three scales on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
sims="$root/build/simulators"

# The demo keeps the product, installed as a user gets it, and its data
# folders in a temporary folder of its own.
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export PROGRAMDATA="$work/ProgramData"
export VELA_DMS_ROOT="$work/VelaDmsData"
mkdir -p "$PROGRAMDATA" "$VELA_DMS_ROOT"
cmake --install "$root/build" --prefix "$work/velasuite" >/dev/null
bin="$work/velasuite/bin"

# The scale link's port moves above 1023 so that no privilege is needed.
export VELA_KQ_PORT=${VELA_KQ_PORT:-21010}
base=${VELA_DEMO_BASE:-127.0.0.10}

if [ -z "${VELA_DEMO_BASE:-}" ]; then
  # Three scales at 127.0.0.11-13: departments 1 and 2 on scale 1, 1 on
  # scale 2, 2 on scale 3; 100 records of ID 206 (one table for the whole
  # network) and articles 1 to 5 (ID 207) in each department.
  "$sims/kqsim" --base "$base" --scales 3 --departments 1,2/1/2 --records 100 --articles 5 --seconds 120 \
    > "$work/kqsim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    [ "$(grep -c '^scale' "$work/kqsim.out" 2>/dev/null)" -ge 3 ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/kqsim.out" >&2; exit 1; }
    sleep 0.1
  done
  cat "$work/kqsim.out"
fi

run_as() {
  local program=$1
  shift
  echo "\$ $program $*"
  set +e
  "$bin/$program" "$@"
  rc=$?
  set -e
  echo "(exit code $rc)"
}
run() { run_as VelakQ "$@"; }

echo "== first start: no kQVela.ini yet; the engine writes the defaults and ends with exit code 1"
run -VERSION
echo
echo "== point the engine at the scale network (before any connection opens)"
run "-SETCONFIG=I$base"
echo
echo "== the network map, read from the scales"
run -NETMAP
echo
echo "== the administrator personality opens the list commands: -COPYVLSAPPL, run in the program's"
echo "   folder, makes VlsAdmin (and VelaTz) there"
(cd "$bin" && run -COPYVLSAPPL)
echo
echo "== the articles (record 207) of every scale, merged department by department, as CSV"
run_as VlsAdmin -CSVL=207
echo
echo "== the same list as files in the data folder: Rsp207out.csv and the XML list Lst207out.xml"
run_as VlsAdmin -XMLF=207 > /dev/null
ls "$PROGRAMDATA/Garrow/VelakQ_Win32"
echo
if [ -z "${VELA_DEMO_BASE:-}" ]; then
  # An article line of record 207 (control word, article number, name) in
  # the field order of the simulator's own articles, and the read of an
  # article by its key.
  article_line() {
    printf '000207%s000100%06u%013u%-100s%08u%08u%1u%1u%08u%04u%08u%08u%08u%08u%04u%02u%4s%03u%03u%03u' \
      "$1" "$2" $((2000000 + $2)) "$3" $((100 + $2)) 0 1 0 $((50 + $2)) 0 0 0 0 0 $((1 + $2 % 50)) 0 0000 0 0 0
  }
  read_line() { printf '0002070002000100%06u%013u%10s' "$1" 0 ''; }
  echo "== a file send: two articles of department 1 written (control word 0000), then read back (0002);"
  echo "   one answer line per command line"
  printf '%s\r\n' "$(article_line 0000 42 'Demo Apfel')" "$(article_line 0000 43 'Demo Birne')" \
    "$(read_line 42)" "$(read_line 43)" > "$work/Cmd0207.txt"
  run "-i$work/Cmd0207.txt" "-o$work/Rsp0207.txt"
  tr -d '\r' < "$work/Rsp0207.txt"
else
  echo "== the file send writes articles: it runs against the simulator only (VELA_DEMO_BASE is set)"
fi
