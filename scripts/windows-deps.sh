#!/usr/bin/env bash
# Builds rsctool's libraries for the Windows build, once, into a cache
# under the build tree (called by scripts/windows.sh):
#   - RE2 from Debian's own source package (`apt-get source`, which needs a
#     deb-src line and dpkg-dev), its Unicode tables made again from
#     Debian's unicode-data as Debian's build makes them, then compiled with
#     the MinGW-w64 toolchain file into a static library;
#   - nlohmann-json and Boost (Beast and Asio, for the editor's server),
#     header-only: a directory each holding a link to Debian's nlohmann/ or
#     boost/ headers alone, so that /usr/include never enters the MinGW
#     include path.
# A cache that is complete is used as it is; a change of the source
# package's version builds it again.
#
#   scripts/windows-deps.sh CACHE JOBS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$1
jobs=$2
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

version=$(apt-cache showsrc re2 2> /dev/null | sed -n 's/^Version: //p' | head -1)
if [ -z "$version" ]; then
  echo "windows-deps.sh: no source package of re2: add a deb-src line for" \
    "Debian and run apt-get update (.ci/run does)" >&2
  exit 1
fi
prefix=$cache/re2
if [ "$(cat "$prefix/version" 2> /dev/null)" != "$version" ]; then
  start=$(date +%s)
  rm -rf "$cache/re2-source" "$prefix"
  mkdir -p "$cache/re2-source"
  (cd "$cache/re2-source" && apt-get source -q "re2=$version" > fetch.log 2>&1) || {
    cat "$cache/re2-source/fetch.log" >&2
    exit 1
  }
  source=$(find "$cache/re2-source" -mindepth 1 -maxdepth 1 -type d -name 're2-*' | head -1)
  # The source package leaves the generated tables out; Debian's build makes
  # them from its unicode-data.
  make -s -C "$source" REBUILD_TABLES=1 re2/perl_groups.cc \
    re2/unicode_casefold.cc re2/unicode_groups.cc
  # Through ccache where it is installed, keyed as scripts/windows.sh keys
  # the project's own sources, so that a fresh clone compiles none of it.
  launcher=$(command -v ccache || true)
  cmake -S "$source" -B "$cache/re2-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} \
    -DCMAKE_BUILD_TYPE=Release -DRE2_BUILD_TESTING=OFF \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
  cmake --build "$cache/re2-build" --parallel "$jobs" > /dev/null
  cmake --install "$cache/re2-build" > /dev/null
  rm -rf "$cache/re2-source" "$cache/re2-build"
  echo "$version" > "$prefix/version"
  echo "windows-deps.sh: RE2 $version built in $(($(date +%s) - start)) s"
fi

# header_link <name> <a header of it>: the directory <name>/include of the
# cache, holding only the link <name> to /usr/include/<name>.
header_link() {
  local include=$cache/$1/include
  if [ ! -e "$include/$1/$2" ]; then
    mkdir -p "$include"
    ln -sfn "/usr/include/$1" "$include/$1"
  fi
}
header_link nlohmann json.hpp
header_link boost version.hpp
