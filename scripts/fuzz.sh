#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer) and fuzzes them within one budget of
# time, starting each from its seed corpus and regression inputs. Fails when
# any target finds a fault, a leak, a hang or a crash; the input that found
# it is left under build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [seconds, default 56] [target ...]
#   scripts/fuzz.sh corpus     rewrites fuzz/corpus with the seed generator
#
# The seconds are the fuzzing's whole wall-clock time, the build before it
# apart: as many targets run at once as this process has processors to run
# on (its affinity, which nproc reads), and the budget is shared equally
# among the rounds that takes. So one target given alone fuzzes for all of
# it, and a larger machine fuzzes each target longer in the same time.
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

budget=${1:-56}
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

# Each target runs on a processor of its own; the budget is split among the
# rounds (13 targets on 2 processors: 7 rounds of 8 s in 56 s). A target
# is never given less than 8 s: the slowest (the rebuild, the stream copy)
# make about 250 runs a second, so even then each tries two thousand new
# inputs past its seeds. This is CI's smoke run, beside the replay of every
# seed and past finding in each test run; fuzzing for its findings is a run
# of its own with more seconds. A budget too small for that makes the run longer,
# never emptier.
at_once=$(nproc)
if ((at_once > ${#targets[@]})); then at_once=${#targets[@]}; fi
rounds=$(((${#targets[@]} + at_once - 1) / at_once))
seconds=$((budget / rounds))
if ((seconds < 8)); then seconds=8; fi
echo "== ${#targets[@]} targets, $at_once at once, $seconds s each"

# fuzz_one <target>: fuzzes one target, its output in its log and its exit
# status in <log>.status.
fuzz_one() {
  local target=$1 work="$build/corpus/$1" findings="$build/findings/$1"
  local log="$build/$1.log" status=0
  mkdir -p "$work" "$findings"
  local inputs=("$work" "$root/fuzz/corpus/$target")
  if [ -d "$root/fuzz/regressions/$target" ]; then
    inputs+=("$root/fuzz/regressions/$target")
  fi
  # libFuzzer stops an input after 30 s as a hang; the outer timeout stops
  # a target that stopped checking its clock.
  timeout --kill-after=10 $((seconds + 120)) \
    "$build/fuzz/$target" -max_total_time="$seconds" \
      -max_len="$(max_len_of "$target")" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" \
      > "$log" 2>&1 || status=$?
  echo "$status" > "$log.status"
}

running=0
for target in "${targets[@]}"; do
  rm -f "$build/$target.log.status"
  if ((running == at_once)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

summary=()
failed=0
for target in "${targets[@]}"; do
  log="$build/$target.log"
  findings="$build/findings/$target"
  status=$(cat "$log.status" 2> /dev/null || echo "unknown")
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' \
    "$log" | tail -1)
  if [ "$status" != 0 ]; then
    failed=1
    echo "== $target"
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
