#!/usr/bin/env bash
# Makes the two release packages with CPack from builds already made, and
# checks what each holds (the names of its files, not their bytes):
#   - the Linux .deb of the release build (its programs built first);
#   - the Windows .zip of build-windows (scripts/windows.sh builds it).
#
#   scripts/packages.sh [RELEASE_DIR] [WINDOWS_DIR]
#                       (default: build-release build-windows)
set -uo pipefail
cd "$(dirname "$0")/.."
release=${1:-build-release}
windows=${2:-build-windows}
failed=0

# check <what> <expected names> <found names>
check() {
  if [ "$2" = "$3" ]; then
    echo "ok      $1"
  else
    echo "FAILED: $1 holds other files (< expected, > found):"
    diff <(echo "$2") <(echo "$3") | grep '^[<>]'
    failed=1
  fi
}

version=$(sed -n 's/^project(quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

rm -f "$release"/quillon_*.deb
if (cd "$release" && cpack -G DEB > cpack.log 2>&1); then
  deb=$release/quillon_${version}_amd64.deb
  check "$deb" "$(printf '%s\n' ./usr/bin/quillon ./usr/bin/rsctool \
    ./usr/bin/rsctool-serve ./usr/share/doc/quillon/README.md \
    ./usr/share/man/man1/quillon.1 ./usr/share/man/man1/rsctool.1)" \
    "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)"
  check "$deb's name and version" "quillon $version" \
    "$(dpkg-deb -f "$deb" Package Version | awk '{print $2}' | paste -sd ' ')"
else
  echo "FAILED: cpack -G DEB in $release (see $release/cpack.log)"
  failed=1
fi

rm -f "$windows"/quillon-*.zip
if (cd "$windows" && cpack -G ZIP > cpack.log 2>&1); then
  zip=$windows/quillon-$version-windows-x86_64.zip
  top=quillon-$version-windows-x86_64
  # Sorted as the names found are, in the locale's order.
  check "$zip" "$(printf "$top/%s\n" README.md quillon.exe quillon.txt \
    rsctool.exe rsctool-serve.exe rsctool.txt | sort)" \
    "$(cmake -E tar tf "$zip" | grep -v '/$' | sort)"
else
  echo "FAILED: cpack -G ZIP in $windows (see $windows/cpack.log)"
  failed=1
fi
exit "$failed"
