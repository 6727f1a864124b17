#!/usr/bin/env bash
# Plants one include that crosses the layers in a small tree of its own and
# checks that scripts/check-layers.sh refuses it with the right words; a
# tree of only allowed includes must pass.
#
#   tests/layers/check_layers_test.sh
set -uo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# plant DIR FILE TEXT: writes one source file of the scratch tree DIR.
plant() {
  mkdir -p "$1/$(dirname "$2")"
  printf '%s\n' "$3" > "$1/$2"
}

# The headers the planted includes name, so that every include is of a
# file of the tree.
base_tree() {
  local tree=$1
  rm -rf "$tree"
  mkdir -p "$tree"
  plant "$tree" platform/pfile.h '#include <unistd.h>'
  plant "$tree" platform/pconsole.h '#include <unistd.h>'
  plant "$tree" platform/pfile_posix.cpp '#include <unistd.h>'
  plant "$tree" platform/pfile_win32.cpp '#include <windows.h>'
  plant "$tree" COMMON/fileutil.h '#include "platform/pfile.h"'
  plant "$tree" game/COMMON/rscformat.h '#include "COMMON/fileutil.h"'
  plant "$tree" game/quillon/quillon.h '#include "game/COMMON/rscformat.h"'
  plant "$tree" game/rsclib/rscfault.h '#include <string>'
  plant "$tree" game/rsclib/rsctext.h '#include "game/rsclib/rscfault.h"'
  plant "$tree" game/rsctool/rsccommand.h '#include "game/rsclib/rsctext.h"'
  plant "$tree" game/rsctool/rsctool.h '#include <string>'
  plant "$tree" game/rsctool/main.cpp '#include "game/rsctool/rsctool.h"'
  plant "$tree" game/rscserve/rscserve.cpp '#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include "game/rsctool/rsccommand.h"'
  plant "$tree" game/rscserve/main_serve.cpp '#include "game/rsctool/rsctool.h"'
  plant "$tree" testsupport/testsupport.h '#include "game/rsctool/rsctool.h"'
  plant "$tree" game/rsctool/rsctool_test.cpp '#include <gtest/gtest.h>
#include "game/rsctool/rsctool.h"
#include "testsupport/testsupport.h"'
}

failures=0
tree="$scratch/tree"

base_tree "$tree"
if ! out=$(bash "$checker" "$tree" 2>&1); then
  echo "FAIL: a tree of allowed includes is refused:"
  echo "$out"
  failures=$((failures + 1))
fi

# file|text|words the check must print
cases=(
  "game/rsclib/rscedit.cpp|#include \"game/rsctool/rsccommand.h\"|a file of rsclib includes game/rsctool/rsccommand.h, of rsctool"
  "game/rsclib/rscpo.cpp|#include \"game/rscserve/rscserve.cpp\"|a file of rsclib includes game/rscserve/rscserve.cpp, of rscserve"
  "game/quillon/quillon.cpp|#include \"game/rsclib/rsctext.h\"|a file of quillon includes game/rsclib/rsctext.h, of rsclib"
  "game/rsclib/rsccheck.cpp|#include \"game/quillon/quillon.h\"|a file of rsclib includes game/quillon/quillon.h, of quillon"
  "game/rsctool/rscpoimport.cpp|#include \"game/rsctool/rsctool.h\"|includes the dispatcher game/rsctool/rsctool.h"
  "game/rsctool/rscfindcmd.cpp|#include <boost/asio/ip/tcp.hpp>|includes the host header <boost/asio/ip/tcp.hpp> outside platform/"
  "game/rscserve/rscapi.cpp|#include <boost/beast/http.hpp>|includes the host header <boost/beast/http.hpp> outside platform/"
  "game/rscserve/rscroute.cpp|#include <httplib.h>|includes the host header <httplib.h> outside platform/"
  "game/COMMON/rscbuild.cpp|#include \"game/rsclib/rscfault.h\"|a file of game includes game/rsclib/rscfault.h, of rsclib"
  "COMMON/genutil.cpp|#include <unistd.h>|includes the host header <unistd.h> outside platform/"
  "game/rsclib/rscfind.cpp|#include <gtest/gtest.h>|for the tests only, outside them"
  "game/rsclib/rscexport.cpp|#include \"platform/pconsole.h\"|includes the console platform/pconsole.h; the companion's library prints nothing"
  "platform/pdir.cpp|#include \"COMMON/fileutil.h\"|a file of platform includes COMMON/fileutil.h, of common"
  "platform/pfile.cpp|#include <windows.h>|includes the Windows header <windows.h> outside a platform/*_win32.cpp source"
  "platform/pfile_posix.cpp|#include <io.h>|includes the Windows header <io.h> outside a platform/*_win32.cpp source"
  "platform/pnothing_win32.cpp|#include <string>|is the source of no module: platform/pnothing.h is missing"
  "game/COMMON/rsccommit.cpp|#include <windows.h>|includes the host header <windows.h> outside platform/"
)
for row in "${cases[@]}"; do
  IFS='|' read -r file text says <<< "$row"
  base_tree "$tree"
  plant "$tree" "$file" "$text"
  if out=$(bash "$checker" "$tree" 2>&1); then
    echo "FAIL: $file with $text passes the check"
    failures=$((failures + 1))
  elif [[ $out != *"$file:1: "*"$says"* ]]; then
    echo "FAIL: $file with $text: expected \"$says\", got:"
    echo "$out"
    failures=$((failures + 1))
  fi
done

echo "$((${#cases[@]} + 1 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
