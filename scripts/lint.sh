#!/usr/bin/env bash
# Holds the sources to the house layout (.clang-format) and the checks the
# tree passes (.clang-tidy).
#
#   lint.sh --format-check [file...]  lists the files whose layout differs; fails if any
#   lint.sh --format [file...]        lays the files out anew, in place
#   lint.sh --tidy [build] [file...]  runs clang-tidy over the .cpp files with the
#                                     compile commands of a build folder (build/ by
#                                     default; every build writes compile_commands.json);
#                                     fails on any finding
#
# Without files it takes every C and C++ source git knows. VELA_LINT_JOBS sets
# how many run at once (all cores by default). The layout was tuned with
# clang-format 14, the checks with clang-tidy 14 (Debian 12: apt-get install
# clang-format clang-tidy).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${VELA_LINT_JOBS:-$(nproc)}

tool() {
    local name
    for name in "$1-14" "$1"; do
        if command -v "$name" >/dev/null; then
            echo "$name"
            return
        fi
    done
    echo "lint.sh: $1 is not installed (apt-get install $1)" >&2
    exit 2
}

sources() {
    if [ $# -gt 0 ]; then
        printf '%s\n' "$@"
    else
        git ls-files -- '*.cpp' '*.h' '*.c'
    fi
}

mode=${1:-}
[ $# -gt 0 ] && shift
case "$mode" in
--format-check)
    format=$(tool clang-format)
    # A file is listed when its laid-out text differs from what it holds.
    differing=$(sources "$@" | xargs -r -P "$jobs" -n 16 sh -c '
        for f; do "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' "$format")
    if [ -n "$differing" ]; then
        echo "$differing" | sort
        echo "lint.sh: $(echo "$differing" | wc -l) file(s) differ from .clang-format; scripts/lint.sh --format lays them out" >&2
        exit 1
    fi
    ;;
--format)
    format=$(tool clang-format)
    sources "$@" | xargs -r -P "$jobs" -n 16 "$format" --style=file -i
    ;;
--tidy)
    tidy=$(tool clang-tidy)
    build=build
    if [ $# -gt 0 ] && [ -d "$1" ]; then
        build=$1
        shift
    fi
    if [ ! -f "$build/compile_commands.json" ]; then
        echo "lint.sh: $build/compile_commands.json is missing: build first (scripts/build.sh $build)" >&2
        exit 2
    fi
    # Translation units only (headers are checked where they are included),
    # and only those the build compiles: a folder left out of it (say the
    # benches) has no compile commands.
    compiled=$(python3 -c 'import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.join(entry["directory"], entry["file"]), sys.argv[2]))' \
        "$build/compile_commands.json" "$root" | sort -u)
    units=$(sources "$@" | grep -E '\.(cpp|c)$' | sort -u | comm -12 - <(echo "$compiled"))
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    status=0
    echo "$units" | xargs -r -P "$jobs" -n 4 "$tidy" -p "$build" --quiet >"$log" 2>/dev/null || status=$?
    cat "$log"
    if [ "$status" -ne 0 ] || grep -q ': warning: \|: error: ' "$log"; then
        echo "lint.sh: clang-tidy found $(grep -c ': warning: \|: error: ' "$log") issue(s)" >&2
        exit 1
    fi
    ;;
*)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
