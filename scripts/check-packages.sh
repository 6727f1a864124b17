#!/usr/bin/env bash
# Checks that the README's first install command names the same Debian
# packages as the list at the top of .ci/run, but its groups marked "CI:"
# (needed only by CI's own checks), so that a machine set up from the
# README alone builds and runs every test.
#
#   scripts/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The list's entries, one group a line, each ended by its "# why" comment.
ci=$(sed -n '/^packages=(/,/^)/p' .ci/run | sed '1d;$d' |
  grep -v '# CI:' | sed 's/#.*//' | tr -s ' ' '\n' | grep . | sort)
# The words after the first "apt-get install" of the README, to the end of
# its line and the lines its backslashes continue onto.
readme=$(awk '
  !found && /apt-get install/ { found = 1; sub(/.*apt-get install/, "") }
  found { more = sub(/\\$/, ""); print; if (!more) exit }' README.md |
  tr -s ' ' '\n' | grep -v '^-' | grep . | sort)

if [ -z "$readme" ]; then
  echo "check-packages: README.md: no apt-get install command" >&2
  exit 1
fi
if [ "$ci" != "$readme" ]; then
  echo "check-packages: README.md's install command and .ci/run's list differ" \
    "(< only in .ci/run, > only in README.md):" >&2
  diff <(echo "$ci") <(echo "$readme") | grep '^[<>]' >&2
  exit 1
fi
