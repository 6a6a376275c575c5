#!/usr/bin/env bash
# Builds the suite and runs its main job against a loopback scale network.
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
ls "$root/build/bin"
