#!/usr/bin/env bash
# Installs the product of a build folder into a scratch folder and runs it
# from there, as a user gets it:
#
#   check_install.sh <build folder>             cmake --install into a scratch prefix
#   check_install.sh --package <build folder>   cpack -G DEB; the package's declared
#                                              dependencies; its files unpacked (dpkg -x)
#
# The install must hold the product alone (the files named in
# <build>/product_files.txt in bin/ and lib/, the README in share/doc/), and
# no installed program or library may find a library through a path of the
# build tree. Then VelakQ (first start, "-VERSION", and its help,
# which names the window library it loaded), Ovrix (usage) and qt_zap
# (usage, and a scratch table file) run from the install, each with the
# exit code it must end with.
set -euo pipefail
package=false
if [ "${1:-}" = "--package" ]; then
  package=true
  shift
fi
build=$(cd "${1:?usage: check_install.sh [--package] <build folder>}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}

if $package; then
  (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
  deb=$(ls "$scratch"/package/*.deb)
  dpkg-deb -I "$deb"
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libc6 libstdc++6 libqt6widgets6 libcurl4; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "the package does not depend on $needed: $depends"
  done
  dpkg-deb -x "$deb" "$scratch/root"
  echo "check_install: $(basename "$deb") unpacked into a scratch root"
else
  cmake --install "$build" --prefix "$scratch/root/usr" >/dev/null
fi
root="$scratch/root/usr"

# What is installed: the product and its documentation, nothing else.
expected=$(sort "$build/product_files.txt")
installed=$(ls -A "$root/bin" "$root/lib" | grep -v -e '^$' -e ':$' | sort)
[ "$installed" = "$expected" ] ||
  fail "bin/ and lib/ hold other files than the product:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
[ "$(ls -A "$root")" = $'bin\nlib\nshare' ] || fail "the install holds more than bin/, lib/ and share/: $(ls -A "$root")"
[ -f "$root/share/doc/velasuite/README.md" ] || fail "the README is not in share/doc/velasuite/"

# Each program and library finds the suite's libraries from its installed
# place only.
for file in "$root"/bin/* "$root"/lib/*; do
  while read -r path; do
    [[ "$path" == '$ORIGIN'* ]] || fail "$(basename "$file") looks for libraries in $path"
  done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' | tr ':' '\n')
  missing=$(ldd "$file" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$(basename "$file") misses a library: $missing"
done

# The programs run from the install, in a working folder of their own.
work="$scratch/work"
mkdir -p "$work" "$scratch/data" "$scratch/dms"
export PROGRAMDATA="$scratch/data" VELA_DMS_ROOT="$scratch/dms"
run() {
  local expected_code=$1 label=$2
  shift 2
  local code=0
  (cd "$work" && "$@") >"$scratch/out.txt" 2>&1 </dev/null || code=$?
  if [ "$code" -ne "$expected_code" ]; then
    cat "$scratch/out.txt" >&2
    fail "$label ended with exit code $code, not $expected_code"
  fi
  echo "check_install: $label: exit code $code"
}
run 1 "VelakQ -VERSION, first start" "$root/bin/VelakQ" -VERSION
[ -f "$PROGRAMDATA/Garrow/VelakQ_Win32/kQVela.ini" ] || fail "the first start wrote no kQVela.ini"
run 0 "VelakQ -VERSION" "$root/bin/VelakQ" -VERSION
grep -q '^State : 0' "$scratch/out.txt" || fail "VelakQ -VERSION did not end with State : 0"
run 0 "VelakQ (help)" "$root/bin/VelakQ"
grep -q '^- libZnBase.so  *V' "$scratch/out.txt" || fail "VelakQ's help shows no loaded libZnBase.so"
run 1 "Ovrix (usage)" "$root/bin/Ovrix"
grep -q '^usage: ovrix' "$scratch/out.txt" || fail "Ovrix printed no usage"
run 1 "qt_zap (usage)" "$root/bin/qt_zap"
"$build/simulators/ovrixsim" --make-table "$work/scratch.qt:3" --seconds 1 >/dev/null
before=$(stat -c %s "$work/scratch.qt")
run 0 "qt_zap on a table file" "$root/bin/qt_zap" "$work/scratch.qt"
[ "$(stat -c %s "$work/scratch.qt")" -lt "$before" ] || fail "qt_zap left the table's records"
echo "check_install: the installed product runs"
