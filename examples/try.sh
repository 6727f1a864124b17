#!/usr/bin/env bash
# Builds both programs as they are installed (the release preset), then
# tries each operation of the tool on a copy of the sample file in a scratch
# directory, printing what the tool prints and its exit status. An install
# right after it (cmake --install build-release) installs what it built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && cmake --preset release > /dev/null &&
  cmake --build --preset release --target quillon rsctool)
quillon="$root/build-release/quillon"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/arena2" "$work/"
cd "$work"
printf 'A line of my own.\nAnd\ta second one.\n' > newtext.txt

step() {
  echo "\$ quillon $*"
  status=0
  "$quillon" "$@" || status=$?
  echo "(exit status $status)"
  echo
}

step
step 8775 extracted.txt
echo "--- extracted.txt ---"; cat extracted.txt; echo; echo "---"; echo
step 8751 newtext.txt /s /y
step 8751 check.txt
echo "--- check.txt ---"; cat check.txt; echo "---"; echo
step 1265 /d /y
step 1265 gone.txt
echo "--- quillon.log ---"; cat quillon.log
