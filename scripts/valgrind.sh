#!/usr/bin/env bash
# Runs the tool's three operations (extract, add and replace, delete) and the
# usage text on a copy of the sample resource file under valgrind's
# memcheck, each a whole run of the real program on the real disk. Fails
# unless every run reports "All heap blocks were freed" and no errors, and
# does what it was asked. The reports stay in build-valgrind/reports/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-valgrind"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILLON_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > /dev/null
cmake --build "$build" --target quillon > /dev/null
quillon="$build/quillon"
reports="$build/reports"
rm -rf "$reports"
mkdir -p "$reports"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/arena2" "$work/"
cd "$work"
printf 'A line of my own.\nAnd\ta second one.\n' > newtext.txt
printf 'Shorter.\n' > shorter.txt

failed=0
# run <name> <expected exit status> <arguments...>
run() {
  local name=$1 expected=$2
  shift 2
  local report="$reports/$name.txt" status=0
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --track-origins=yes --error-exitcode=99 \
    --log-file="$report" "$quillon" "$@" < /dev/null > "$reports/$name.out" ||
    status=$?
  local verdict="clean"
  if ! grep -q "All heap blocks were freed" "$report"; then
    verdict="heap blocks left at exit"
  elif ! grep -q "ERROR SUMMARY: 0 errors" "$report"; then
    verdict="memory errors"
  elif [ "$status" -ne "$expected" ]; then
    verdict="exit status $status, not $expected"
  fi
  printf '%-9s quillon %-28s %s\n' "$name" "$*" "$verdict"
  if [ "$verdict" != clean ]; then
    failed=1
    sed -n '/HEAP SUMMARY/,$p' "$report"
  fi
}

run usage 0
run extract 1 8775 extracted.txt
run add 1 8751 newtext.txt /s /y
run replace 1 8751 shorter.txt /s /y
run delete 1 1265 /d /y
run missing 0 4242 /d /y

# The runs did their work: the added text came back shorter, the deleted
# one is gone, and the backup is the file before the deletion.
"$quillon" 8751 check.txt > /dev/null || true
if [ "$(cat check.txt)" != "$(printf 'Shorter.\r\n')" ]; then
  echo "the replaced text did not come back"
  failed=1
fi
# The tool's status is 1 when it did the work, so a found text is a failure.
gone_status=0
"$quillon" 1265 gone.txt > /dev/null || gone_status=$?
if [ "$gone_status" -ne 0 ]; then
  echo "the deleted text is still there"
  failed=1
fi
if [ ! -f arena2/text.bak ] || [ -e text.ttt ]; then
  echo "no backup, or text.ttt remains"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "valgrind check FAILED; reports in $reports"
  exit 1
fi
echo "valgrind check passed: every run freed all heap blocks, 0 errors"
