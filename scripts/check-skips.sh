#!/usr/bin/env bash
# Fails when a test of the last ctest run in a build directory skipped for
# want of a tool or of the machine's setup, so that CI runs every test. A
# test that cannot run without some tool skips with a reason that starts
# "missing tool:" (or "missing setup:" for a machine set up short of the
# README's steps); skips for other reasons (running as root, under the
# sanitizers) do not count. ctest shows no skipped test's output, so this
# reads the run's own log.
#
#   scripts/check-skips.sh build
set -euo pipefail
log=${1:?usage: check-skips.sh <build directory>}/Testing/Temporary/LastTest.log
if [ ! -f "$log" ]; then
  echo "check-skips: $log: no test log" >&2
  exit 2
fi
if grep -E 'missing (tool|setup):' "$log" | sort -u | grep . >&2; then
  echo "check-skips: tests above skipped for want of a tool or of the setup" \
    "(install what the README's first command lists)" >&2
  exit 1
fi
