#!/usr/bin/env bash
# The long torture run, outside the ordinary tests: a million random changes
# (or as many as asked) to one resource file, each checked byte for byte
# against the model in game/COMMON/torture_test.cpp.
#
#   scripts/torture-long.sh [steps, default 1000000] [seed]
#
# The build is optimised; pass QUILLON_SANITIZE=ON in the environment for a
# (much slower) run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=${1:-1000000}
seed=${2:-19980301}
sanitize=${QUILLON_SANITIZE:-OFF}
build="$root/build-torture"
if [ "$sanitize" = ON ]; then build="$root/build-torture-asan"; fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_SANITIZE="$sanitize" > /dev/null
cmake --build "$build" --target game_common_tests > /dev/null

echo "torture: $steps steps from seed $seed"
start=$(date +%s)
QUILLON_TORTURE_STEPS=$steps QUILLON_TORTURE_SEED=$seed \
  "$build/game_common_tests" --gtest_filter='TortureTest.*' --gtest_brief=1
echo "torture: $steps steps passed in $(($(date +%s) - start)) s"
