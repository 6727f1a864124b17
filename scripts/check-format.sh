#!/usr/bin/env bash
# Fails when a C++ source of the project is not laid out as clang-format
# lays it out with the project's .clang-format, and shows what it would
# change in each such file.
#
#   scripts/check-format.sh          check every tracked C++ source
#   scripts/check-format.sh --fix    rewrite them in place
#
# The layout depends on clang-format's version: this is the one Debian 12
# ships (14), which .ci/run installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

format=clang-format
if command -v clang-format-14 > /dev/null; then format=clang-format-14; fi
if ! command -v "$format" > /dev/null; then
  echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
  mapfile -t files < <(find platform COMMON game testsupport fuzz examples \
    bench -name '*.cpp' -o -name '*.h' 2> /dev/null | sort)
fi

if [ "${1:-}" = --fix ]; then
  "$format" -i --style=file "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

unformatted=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    unformatted=$((unformatted + 1))
    echo "== $file"
    "$format" --style=file "$file" | diff -u "$file" - | sed -n '3,40p' || true
  fi
done

if [ "$unformatted" -ne 0 ]; then
  echo "check-format: $unformatted of ${#files[@]} files are not formatted;"
  echo "  bash scripts/check-format.sh --fix   formats them"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
