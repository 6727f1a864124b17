#!/usr/bin/env bash
# Checks that the built programs need no dynamic loader: each has no
# interpreter and no shared library, and none links a C library function
# that would load one at run time (user, group, host and service look-ups
# through the name service switch). A static C library can serve those only
# through shared libraries of its own version, so a program that used them
# would break on another machine or start slowly; its linker warns of each.
#
# The character-set modules are the other thing a static C library may load:
# only for iconv or a named locale. The C++ library links iconv_open for
# named locales whatever the program does, so that is checked in the
# sources instead: none of them converts a character set or sets a locale.
#
#   scripts/check-static.sh build-release/quillon build-release/rsctool
#
# The dynamic-loading code that every static C library carries for those
# functions (dlopen and its helpers) is inert unless one of them is called,
# so it is not what this looks for.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 PROGRAM..." >&2
  exit 2
fi

# The entry points of the name service switch and of iconv in the C library.
forbidden='getpw(nam|uid|ent)(_r)?|getgr(nam|gid|ent|ouplist)(_r)?|getgrouplist|initgroups'
forbidden+='|getaddrinfo|getnameinfo|gethostby(name|name2|addr)(_r)?|gethostent'
forbidden+='|getservby(name|port)(_r)?|getprotoby(name|number)(_r)?|getnetby(name|addr)'
forbidden+='|getspnam(_r)?|getlogin(_r)?|cuserid|getusershell|getrpcby(name|number)'
forbidden+='|ether_(ntohost|hostton)'

failed=0
for program in "$@"; do
  problems=()
  if [ ! -x "$program" ]; then
    echo "$program: not a built program" >&2
    failed=1
    continue
  fi
  if readelf --program-headers --wide "$program" | grep -q 'INTERP'; then
    problems+=("has a program interpreter (linked dynamically)")
  fi
  needed=$(readelf --dynamic --wide "$program" 2> /dev/null |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  if [ -n "$needed" ]; then
    problems+=("needs shared libraries: $needed")
  fi
  calls=$(nm --defined-only "$program" 2> /dev/null |
    awk '{print $NF}' | grep -E -x "($forbidden)" | sort -u | tr '\n' ' ' || true)
  if [ -n "$calls" ]; then
    problems+=("links functions that load shared libraries: $calls")
  fi
  if ((${#problems[@]})); then
    failed=1
    for problem in "${problems[@]}"; do echo "$program: $problem"; done
  else
    echo "$program: static, no name-service or charset look-ups"
  fi
done
# The sources of the two programs: no character-set conversion, no locale
# by name.
root=$(cd "$(dirname "$0")/.." && pwd)
conversions=$(grep -n -E '\b(iconv(_open)?|setlocale|newlocale|std::locale[[:space:]]*[({])' \
  "$root"/platform/*.cpp "$root"/platform/*.h "$root"/COMMON/*.cpp "$root"/COMMON/*.h \
  "$root"/game/*/*.cpp "$root"/game/*/*.h 2> /dev/null | grep -v '_test\.cpp:' || true)
if [ -n "$conversions" ]; then
  failed=1
  echo "a source converts a character set or sets a locale, which may load shared libraries:"
  echo "$conversions"
fi
exit "$failed"
