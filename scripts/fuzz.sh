#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer) and runs each for a bounded time,
# starting from its seed corpus and regression inputs. Fails when any target
# finds a fault, a leak, a hang or a crash; the input that found it is left
# under build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   scripts/fuzz.sh corpus     rewrites fuzz/corpus with the seed generator
#
# An input that found a fault belongs in fuzz/regressions/<target>/ once the
# fault is mended, so that the ordinary test run replays it for good.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  > /dev/null
cmake --build "$build" --target fuzz_targets > /dev/null

if [ "${1:-}" = corpus ]; then
  rm -rf "$root/fuzz/corpus"
  "$build/fuzz/make_corpus" "$root/fuzz/corpus"
  echo "wrote $(find "$root/fuzz/corpus" -type f | wc -l) seeds"
  exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# The plain text reader must see files on both sides of its 64,000-byte
# limit, the rebuild an index of 1998 entries (12 KiB) that takes no new
# one. The reading target extracts every text of its file, which costs the
# square of the entries: it fuzzes files of up to 680 of them, and its seeds
# of 1997 to 1999 entries are replayed whole by the ordinary tests.
max_len_of() {
  case "$1" in
    textfile_fuzz) echo 70000 ;;
    rsc_rebuild_fuzz) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

summary=()
failed=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  inputs=("$work" "$root/fuzz/corpus/$target")
  if [ -d "$root/fuzz/regressions/$target" ]; then
    inputs+=("$root/fuzz/regressions/$target")
  fi
  log="$build/$target.log"
  echo "== $target: $seconds s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" \
    -max_len="$(max_len_of "$target")" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" \
    > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' \
    "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -E -A3 '^\*\*\* fuzz check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
      "$log" | head -20 || true
    summary+=("$target: FOUND A FAULT (status $status), input in $findings/, log $log")
  else
    summary+=("$target: ${runs:-no count}, nothing found")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
