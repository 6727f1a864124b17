#!/usr/bin/env bash
# Checks that the built programs need no dynamic loader: each has no
# interpreter and no shared library, and none calls a C library function
# that would load one at run time (user, group, host and service look-ups
# through the name service switch, character set conversion). Those are the
# functions a static C library can only serve through shared libraries of
# its own version, so a program that used them would break on another
# machine or start slowly.
#
#   scripts/check-static.sh build-release/quillon build-release/rsctool
#
# The dynamic-loading code that every static C library carries for those
# functions (dlopen, the character-set modules) is inert unless one of them
# is called, so it is not what this looks for.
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
forbidden+='|ether_(ntohost|hostton)|iconv_open'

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
exit "$failed"
