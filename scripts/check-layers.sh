#!/usr/bin/env bash
# Fails when an #include crosses the project's layers the wrong way. The
# library is built in layers, each using only those below it:
#
#   platform/  <  COMMON/  <  game/COMMON/  <  game/quillon/
#                                          <  game/rsclib/  <  game/rsctool/
#                                                           <  game/rscserve/
#
# The one-text tool and the companion are peers: neither includes the
# other. The companion's library (game/rsclib) prints nothing and knows no
# command line; its commands (game/rsctool) never include the dispatcher
# that knows them all; its server (game/rscserve) is the only user of the
# HTTP library.
#
# platform/ is the one door to the host, and each of its modules is a
# header with one source for every host (pfile.h, pfile.cpp) or a source
# for each host (pfile_posix.cpp, pfile_win32.cpp; CMake builds the ones of
# its host), or both: a source for one host belongs to the header of its
# name, and only a Windows source (*_win32.cpp) includes a Windows header.
#
# No other file includes a header of
# the operating system (POSIX, Linux, a socket or a terminal interface, or a
# library that opens files, sockets or threads for its caller, such as
# Boost's Asio and Beast, allowed only in the server module that wraps
# them). Everything
# else may include the C++ standard library (with the C headers it
# contains), and pure third-party headers named below.
#
# The rest of the tree, by the same rules:
#   - a test (*_test.cpp, or a *_test.h that the tests of its folder share)
#     belongs to its folder's layer and may also include testsupport/ and
#     the test frameworks;
#   - testsupport/ (the in-memory disk and the tests' helpers) may include
#     every layer, and reaches the host through platform/ like the library,
#     but for testsupport/pchild.cpp, which makes, limits and redirects a
#     test's child process around the platform code under test;
#   - fuzz/ (the fuzz targets and their replay) may include every layer,
#     testsupport/ and fuzz/, and no host header;
#   - examples/ (the sample file's generator) may include every layer and
#     testsupport/filebytes.h, the one writer of a file's layout, and no
#     host header;
#   - bench/ is out of scope: a benchmark measures the host's own floor
#     (a durable copy, a process start) with host calls of its own.
#
#   scripts/check-layers.sh [ROOT]  check every tracked C++ source of ROOT
#                                   (default: this checkout)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# The headers of the C++ standard library, the C ones it contains included.
standard=" algorithm any array atomic barrier bit bitset charconv chrono codecvt
  compare complex concepts condition_variable coroutine deque exception
  execution filesystem format forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map memory memory_resource mutex new numbers numeric optional
  ostream queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span sstream stack stdexcept stop_token
  streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray
  variant vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
  csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype
  assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h
  setjmp.h signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h
  time.h uchar.h wchar.h wctype.h "
standard=$(echo $standard)
standard=" $standard "

# Pure third-party headers: no host calls of their own.
pure_library() {
  case "$1" in
    nlohmann/* | re2/*) return 0 ;;
  esac
  return 1
}

# Libraries that reach the host themselves, each allowed in the one module
# that wraps it: rsctool's web server is built on Boost.Beast and Asio.
host_library_allowed() {
  case "$1 $2" in
    "boost/asio/"*" game/rscserve/rscserve.cpp") return 0 ;;
    "boost/beast/"*" game/rscserve/rscserve.cpp") return 0 ;;
  esac
  return 1
}

# The Windows SDK's headers, for platform/*_win32.cpp only.
windows_header() {
  case "$1" in
    windows.h | io.h | direct.h | conio.h | shellapi.h | winsock2.h | ws2tcpip.h)
      return 0
      ;;
  esac
  return 1
}

# Headers for tests and tools only: the test frameworks and the sanitizers'
# own interfaces.
test_library() {
  case "$1" in
    gtest/* | gmock/* | sanitizer/*) return 0 ;;
  esac
  return 1
}

# The layer of a path.
layer_of() {
  case "$1" in
    platform/*) echo platform ;;
    COMMON/*) echo common ;;
    game/COMMON/*) echo game ;;
    game/quillon/*) echo quillon ;;
    game/rsclib/*) echo rsclib ;;
    game/rsctool/*) echo rsctool ;;
    game/rscserve/*) echo rscserve ;;
    testsupport/*) echo testsupport ;;
    fuzz/*) echo fuzz ;;
    examples/*) echo examples ;;
    bench/*) echo bench ;;
    *) echo other ;;
  esac
}

# The layers a source of each layer may include, its own among them. The
# one-text tool and the companion's library are peers on the record files;
# the companion's command line is built on its library, and the editor's
# server on the command line (rsctool-serve is rsctool with a server in
# it).
program_layers="platform common game quillon rsclib rsctool rscserve"
layers_below() {
  case "$1" in
    platform) echo "platform" ;;
    common) echo "platform common" ;;
    game) echo "platform common game" ;;
    quillon) echo "platform common game quillon" ;;
    rsclib) echo "platform common game rsclib" ;;
    rsctool) echo "platform common game rsclib rsctool" ;;
    rscserve) echo "platform common game rsclib rsctool rscserve" ;;
    testsupport | examples) echo "$program_layers $1" ;;
    fuzz) echo "$program_layers testsupport fuzz" ;;
    *) echo "" ;;
  esac
}

# May a file of layer $1 (a test when $3 is "test") include $4, of layer $2?
may_include() {
  local from=$1 to=$2 kind=$3 target=$4
  if [ "$kind" = test ] && [ "$to" = testsupport ]; then return 0; fi
  if [ "$from" = examples ] && [ "$target" = testsupport/filebytes.h ]; then
    return 0
  fi
  [[ " $(layers_below "$from") " == *" $to "* ]]
}

# The console: the companion's library prints nothing, and its commands
# and server are the ones that talk to a person.
console_headers="platform/pconsole.h platform/pkeys.h"

# The dispatcher of the companion's command line, which knows every
# command: only the programs' mains, the tests and their helpers run it.
dispatcher=game/rsctool/rsctool.h
may_include_dispatcher() {
  local from=$1 file=$2 kind=$3
  [ "$kind" = test ] && return 0
  case "$from $file" in
    "testsupport "* | "fuzz "* | "examples "*) return 0 ;;
    "rsctool game/rsctool/main.cpp" | "rsctool game/rsctool/rsctool.cpp") return 0 ;;
    "rscserve game/rscserve/main_serve.cpp") return 0 ;;
  esac
  return 1
}

violations=0
report() {
  echo "$1"
  violations=$((violations + 1))
}

if [ "$(git rev-parse --show-toplevel 2> /dev/null)" = "$root" ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
  mapfile -t files < <(find platform COMMON game testsupport fuzz examples \
    bench \( -name '*.cpp' -o -name '*.h' \) 2> /dev/null | sort)
fi

for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  from=$(layer_of "$file")
  [ "$from" = bench ] && continue
  kind=source
  case "$file" in *_test.cpp | *_test.h) kind=test ;; esac
  dir=$(dirname "$file")
  host_source=""
  if [[ $file =~ ^platform/(.+)_(posix|win32)\.cpp$ ]]; then
    host_source=${BASH_REMATCH[2]}
    if [ ! -f "platform/${BASH_REMATCH[1]}.h" ]; then
      report "$file:1: is the source of no module: platform/${BASH_REMATCH[1]}.h is missing"
    fi
  fi
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [ -f "$dir/$header" ]; then
        target=$(realpath --relative-to=. "$dir/$header")
      elif [ -f "$header" ]; then
        target=$header
      else
        report "$file:$line: includes \"$header\", which is no file of the project"
        continue
      fi
      to=$(layer_of "$target")
      if ! may_include "$from" "$to" "$kind" "$target"; then
        report "$file:$line: a file of $from includes $target, of $to"
      elif [ "$target" = "$dispatcher" ] &&
        ! may_include_dispatcher "$from" "$file" "$kind"; then
        report "$file:$line: includes the dispatcher $target, which only the mains and tests may"
      elif [ "$from" = rsclib ] && [ "$kind" != test ] &&
        [[ " $console_headers " == *" $target "* ]]; then
        report "$file:$line: includes the console $target; the companion's library prints nothing"
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [ "$from" = platform ] && [ "$host_source" != win32 ] &&
        windows_header "$header"; then
        report "$file:$line: includes the Windows header <$header> outside a platform/*_win32.cpp source"
        continue
      fi
      [ "$from" = platform ] && continue
      [ "$file" = testsupport/pchild.cpp ] && continue
      [[ $standard == *" $header "* ]] && continue
      pure_library "$header" && continue
      host_library_allowed "$header" "$file" && continue
      if test_library "$header"; then
        if [ "$kind" != test ] && [ "$from" != testsupport ] && [ "$from" != fuzz ]; then
          report "$file:$line: includes <$header>, for the tests only, outside them"
        fi
        continue
      fi
      report "$file:$line: includes the host header <$header> outside platform/"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done

if [ "$violations" -ne 0 ]; then
  echo "layering check: $violations include(s) cross the layers the wrong way"
  exit 1
fi
echo "layering check: ${#files[@]} files, every include within its layers"
