#!/usr/bin/env bash
# Builds the suite and runs its main job: the engine answering its first
# commands, driven by the small kqcmd driver until the console takes over.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build

# The demo keeps its data folders in a temporary folder of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PROGRAMDATA="$work/ProgramData"
export VELA_DMS_ROOT="$work/VelaDmsData"
mkdir -p "$PROGRAMDATA" "$VELA_DMS_ROOT"
echo "Data folder: $PROGRAMDATA"

kqcmd="$root/build/bin/kqcmd"

# First start: there is no kQVela.ini yet. The engine writes it with the
# defaults, prints the configuration and ends the process with exit code 1.
echo "== first start"
set +e
"$kqcmd" -VERSION
rc=$?
set -e
echo "(exit code $rc)"
[ "$rc" -eq 1 ] || { echo "unexpected exit code on first start" >&2; exit 1; }

echo "== commands"
"$kqcmd" -VERSION "-VELAXDMS=?" -GETBUGFIX
