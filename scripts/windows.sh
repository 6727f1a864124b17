#!/usr/bin/env bash
# Cross-builds the Windows preset and runs, under wine64, its unit tests and
# a suite of quillon.exe and rsctool.exe themselves, each case compared byte
# for byte (output, status and files) with the native build's on the same
# files. Prints its time.
#
#   scripts/windows.sh
#
#   QUILLON_JOBS     build jobs at once (default: the processors it may use)
#   QUILLON_NATIVE   the native quillon to compare with, its rsctool beside
#                    it (default: both built here, without tests)
#
# The Wine prefix lives in the build directory (build-windows/wineprefix),
# and so does the cache of rsctool's libraries (build-windows/deps, made by
# scripts/windows-deps.sh once).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
build=$root/build-windows
native_build=$build/native

jobs=${QUILLON_JOBS:-$(nproc)}
# ccache (the presets use it where it is installed) keys its results by
# paths relative to this tree and without the build directory, so that a
# fresh clone elsewhere, as CI's, takes what an earlier build compiled.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# Wine reads the arguments in the locale's encoding: UTF-8, as the tool's.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8
# A new prefix takes Wine a while, mostly waiting: it is made while the
# build runs.
booting=
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$build"
  "$wine" wineboot -i > /dev/null 2>&1 &
  booting=$!
fi
bash scripts/windows-deps.sh "$build/deps" "$jobs" || exit 1
cmake --preset windows > /dev/null &&
  cmake --build --preset windows --parallel "$jobs" || exit 1
# The native tool to compare with: one already built, or built alone,
# without tests.
if [ -n "${QUILLON_NATIVE:-}" ]; then
  # The suite runs in directories of its own: the path must hold there.
  native=$(realpath "$QUILLON_NATIVE") || exit 1
else
  cmake -S . -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_TESTS=OFF > /dev/null &&
    cmake --build "$native_build" --target quillon rsctool \
      --parallel "$jobs" || exit 1
  native=$native_build/quillon
fi
native_rsctool=$(dirname "$native")/rsctool

if [ -n "$booting" ]; then wait "$booting"; fi

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The unit tests that apply to Windows, but for these, which pin what
# differs on it by design or need what it lacks:
#   - a drive letter stands for the one file system (the POSIX mapping),
#     and mode 0600 is kept as set (the host keeps a read-only attribute);
#   - symbolic links (std::filesystem cannot make them here), and removing
#     the current directory (the host refuses);
#   - the current directory spelt as POSIX spells it (slashes, and the case
#     of the names on the disk, where Windows keeps the case as typed);
#   - GoogleTest's regular expressions, simpler on Windows (no "{n}").
posix_only='DosPath.ComponentsAreFoundWithoutRegardToCase'
posix_only+=':HostFiles.RealDiskRoundTripLockAndIdentity'
posix_only+=':HostFiles.FinalPathFollowsLinksFromTheirOwnDirectory'
posix_only+=':LogOnHost.ALinkOfTheLogsNameIsReplacedNotFollowed'
posix_only+=':SearchFile.OnlyPlainFilesMatch'
posix_only+=':SearchDirfileTest.LinksAndHiddenDirectoriesAreNotEntered'
posix_only+=':SearchDirfileTest.LinkedFileCountsOnceTheDirectoryIsEntered'
posix_only+=':CheckDiskTest.RemovedCurrentDirectoryCannotBeRead'
posix_only+=':IsDirectory.EntersTheDirectoryAndStaysThere'
posix_only+=':SearchDirfileTest.EmptyDirectoryBeforeTheOneWithTheFile'
posix_only+=':SearchDirfileTest.DepthFirstAndEachDirectoryBeforeItsOwn'
posix_only+=':SearchDirfileTest.NothingFoundRestoresTheStart'
posix_only+=':FileBug.ReportHasTheHeaderAndCutsDetailsAt101Characters'
# And the cases that run the built programs through sh for what only POSIX
# has (the others run them on every host): FIFOs and the kernel's list of
# locks to order the runs, flock(1), chattr, /dev/full, a pipe that its
# reader closes early, a closed standard output, script(1)'s terminal,
# strace's kills and ulimit.
posix_only+=':RsctoolProgram.ARunThatStartsDuringAnImportWaitsForIt'
posix_only+=':RsctoolProgram.ARunKeptWaitingByAnotherSaysSoOnce'
posix_only+=':RsctoolProgram.ARefusedLastRenameSaysWhyAndKeepsTheBackup'
posix_only+=':RsctoolProgram.AFifoIsRefusedWithoutBlocking'
posix_only+=':RsctoolProgram.OutputToAFullDeviceIsAnError'
posix_only+=':RsctoolProgram.AReaderThatStopsEarlyEndsAReadingCommandQuietly'
posix_only+=':RsctoolProgram.APlanCutShortByItsReaderIsNeverAccepted'
posix_only+=':RsctoolProgram.ServeThatCannotPrintItsAddressStops'
posix_only+=':RoundTripProgram.DiffsOnATerminalAreColoured'
posix_only+=':ReplaceProgram.*:PoProgram.AFifoTranslationIsRefusedAtOnce'
posix_only+=':PoLimits.*'
for tests in platform_tests common_tests game_common_tests \
  game_rsclib_tests game_rsctool_tests game_rscserve_tests; do
  echo "==== $tests"
  (cd "$build" && "$wine" "./$tests.exe" --gtest_brief=1 \
    "--gtest_filter=-$posix_only") || fail "$tests"
done

work=$build/suite
rm -rf "$work"
mkdir -p "$work"
# fresh <dir>: a copy of the sample file and the texts the cases use.
fresh() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -r "$root/examples/arena2" "$1/"
  printf 'A line of my own.\nAnd\ta second one.\n' > "$1/newtext.txt"
  printf 'Replaced\r\nwith CR LF lines.\r\n' > "$1/crlf.txt"
  printf 'Ünïcödé name.\n' > "$1/nëu.txt"
}

# compare <name> <native program> <Windows program> <setup> <stdin>
# <arguments...>: runs the case with each build in a fresh copy, after the
# setup (a command of bash, run in the copy with the native rsctool as
# $rsctool, so that both start from the same files), and compares the
# output, the status and every file but the logs, which hold the time. A PO
# file's creation date is the time of its run: its minutes are left out.
compare() {
  local name=$1 host_program=$2 guest_program=$3 setup=$4 input=$5
  shift 5
  local host=$work/$name/native guest=$work/$name/windows dir
  for dir in "$host" "$guest"; do
    fresh "$dir"
    (cd "$dir" && rsctool=$native_rsctool && eval "$setup") ||
      fail "$name: its setup failed"
  done
  (cd "$host" && printf '%b' "$input" | "$host_program" "$@" > out.txt 2>&1
    echo "status $?" >> out.txt)
  (cd "$guest" && printf '%b' "$input" | "$wine" "$guest_program" "$@" \
    > out.txt 2>&1
    echo "status $?" >> out.txt)
  for dir in "$host" "$guest"; do
    rm -f "$dir/quillon.log" "$dir/rsctool.log"
    find "$dir" -name '*.po' -exec sed -i \
      's/^"POT-Creation-Date: [0-9-]* [0-9:]*/"POT-Creation-Date: (the time)/' {} +
  done
  if diff -r "$host" "$guest" > "$work/$name.diff"; then
    echo "ok      $name"
  else
    fail "$name (see $work/$name.diff)"
  fi
}

# same <name> <stdin> <arguments...>: a case of quillon.
same() {
  local name=$1 input=$2
  shift 2
  compare "$name" "$native" "$build/quillon.exe" : "$input" "$@"
}

# same_rsctool <name> <setup> <stdin> <arguments...>: a case of rsctool.
same_rsctool() {
  local name=$1 setup=$2 input=$3
  shift 3
  compare "rsctool-$name" "$native_rsctool" "$build/rsctool.exe" "$setup" \
    "$input" "$@"
}

echo "==== quillon.exe beside the native quillon"
same usage ''
same extract '' 8775 extracted.txt
same extract-missing '' 9999 none.txt
same add '' 8751 newtext.txt /s /y
same replace-crlf '' 8775 crlf.txt /s /y
same delete '' 1265 /d /y
same add-answered-yes 'y' 8751 newtext.txt /s
same add-answered-no 'n' 8751 newtext.txt /s
same delete-answered-no 'n' 1265 /d
same answer-after-other-keys 'x\033[Ay' 1265 /d
same input-ends-unanswered '' 1265 /d
same no-such-text-file '' 8751 missing.txt /s /y
# A name outside any ANSI code page, both ways.
same utf8-name '' 8775 'tëxt-ü.txt'
same utf8-add '' 8751 'nëu.txt' /s /y

echo "==== rsctool.exe beside the native rsctool"
# A second resource file, a few texts changed, for diff and the PO files.
other='mkdir other && cp arena2/text.rsc other/ &&
  $rsctool --file "other\\text.rsc" replace road path --yes > /dev/null &&
  $rsctool --file "other\\text.rsc" replace -i "halt" Stop --yes > /dev/null'
# An export with one text edited, and a file the manifest does not name.
edited='$rsctool export out --lossless > /dev/null &&
  printf "An edited text.\n" > out/01002.txt &&
  printf "A new text.\n" > out/09001.txt'
same_rsctool usage : ''
same_rsctool unknown-command : '' frobnicate
same_rsctool list : '' list
same_rsctool list-json-cp437 : '' list --json --charset cp437
same_rsctool verify : '' verify
same_rsctool find : '' find the
same_rsctool find-regex-json : '' find --regex --json -i 'g(u|a)\w+'
same_rsctool find-nothing : '' find 'no such words'
same_rsctool export : '' export out
same_rsctool export-lossless-cp437 : '' export out --lossless --charset cp437
same_rsctool export-not-empty 'mkdir out && touch out/x' '' export out
same_rsctool import "$edited" '' import out --yes
same_rsctool import-dry-run "$edited" '' import out --dry-run --show
same_rsctool import-answered "$edited" 'y' import out
same_rsctool diff "$other" '' diff 'other\text.rsc'
same_rsctool diff-text "$other" '' diff 'other\text.rsc' --text
same_rsctool po-export : '' po export de.po --language de
same_rsctool po-export-translated "$other" '' \
  po export de.po --translation 'other\text.rsc' --language de
same_rsctool po-import "$other"' &&
  $rsctool po export de.po --translation "other\\text.rsc" > /dev/null' \
  '' po import de.po --yes --show
same_rsctool check-width : '' check --width 20
same_rsctool check-source "$other" '' check --source 'other\text.rsc'
same_rsctool replace : '' replace road path --yes
same_rsctool replace-regex-dry-run : '' \
  replace --regex '(\w+) closed' 'shut \1' --dry-run --show
same_rsctool replace-answered-no : 'n' replace lantern torch

# A drive letter names that drive: Wine's C: is a directory of the prefix,
# while the current directory is on Z:, the root.
dir=$work/drive
fresh "$dir"
on_c=$WINEPREFIX/drive_c/quillon-drive.txt
rm -f "$on_c"
(cd "$dir" && "$native" 8775 native.txt > /dev/null
  "$wine" "$build/quillon.exe" 8775 'C:\quillon-drive.txt' > /dev/null)
if cmp -s "$dir/native.txt" "$on_c"; then
  echo "ok      drive-letter"
else
  fail "drive-letter: C:\\quillon-drive.txt is not $on_c"
fi
rm -f "$on_c"

# A device name is refused before any open (natively NUL is a plain name).
dir=$work/device
fresh "$dir"
(cd "$dir" && "$wine" "$build/quillon.exe" 8775 nul.txt > out.txt 2>&1
  echo "status $?" >> out.txt)
if [ "$(cat "$dir/out.txt")" = "$(printf '   Error: Failed to save file nul.txt!\n\nstatus 0')" ]; then
  echo "ok      device-name"
else
  fail "device-name: $(cat "$dir/out.txt")"
fi

# Twelve adds at once, each of its own text: every run waits for the lock,
# and all twelve texts arrive.
echo "==== twelve adds at once"
dir=$work/concurrent
fresh "$dir"
pids=()
expected=$work/concurrent-native
fresh "$expected"
for n in $(seq 1 12); do
  printf 'Text number %d.\n' "$n" > "$dir/t$n.txt"
  cp "$dir/t$n.txt" "$expected/"
  # The tool's status is 1 for done, 0 for failed.
  (cd "$expected" && "$native" $((9000 + n)) "t$n.txt" /s /y > /dev/null
    "$native" $((9000 + n)) "back$n.txt" > /dev/null)
  (cd "$dir" && "$wine" "$build/quillon.exe" $((9000 + n)) "t$n.txt" /s /y \
    > "out$n.txt" 2>&1) &
  pids+=($!)
done
for n in $(seq 1 12); do
  wait "${pids[$((n - 1))]}"
  grep -q '^   Added text index' "$dir/out$n.txt" ||
    fail "concurrent add $n: $(cat "$dir/out$n.txt")"
done
for n in $(seq 1 12); do
  (cd "$dir" && "$native" $((9000 + n)) "back$n.txt" > /dev/null)
  cmp -s "$expected/back$n.txt" "$dir/back$n.txt" ||
    fail "text $n of the concurrent adds"
done
[ "$failed" -eq 0 ] && echo "ok      all twelve texts arrived"

# A kill at moments through a rebuild leaves the old file or the new one
# whole, never a third.
echo "==== kills during a rebuild"
dir=$work/kill
fresh "$dir"
# A file of some megabytes, so that the rebuild takes a while.
head -c 60000 /dev/zero | tr '\0' 'k' | fold -w 70 > "$dir/long.txt"
for n in $(seq 1 100); do
  (cd "$dir" && "$native" $((10000 + n)) long.txt /s /y > /dev/null)
done
rm -f "$dir/arena2/text.bak"
cp -r "$dir" "$work/kill-new"
(cd "$work/kill-new" && "$native" 8751 long.txt /s /y > /dev/null 2>&1)
old=$dir/arena2/text.rsc.old
cp "$dir/arena2/text.rsc" "$old"
for delay in 0.05 0.1 0.15 0.2 0.3 0.5; do
  cp "$old" "$dir/arena2/text.rsc"
  (cd "$dir" && exec "$wine" "$build/quillon.exe" 8751 long.txt /s /y \
    > /dev/null 2>&1) &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  if cmp -s "$dir/arena2/text.rsc" "$old"; then
    echo "ok      killed after $delay s: the old file"
  elif cmp -s "$dir/arena2/text.rsc" "$work/kill-new/arena2/text.rsc"; then
    echo "ok      killed after $delay s: the new file"
  else
    fail "killed after $delay s: the file is neither the old nor the new one"
  fi
done
# Killed between the two renames of the replace of a held file: the name
# is missing, the old file is whole under its aside name, the work file
# left. The next run puts the old file back and adds to it.
cp "$old" "$dir/arena2/text.rsc"
mv "$dir/arena2/text.rsc" "$dir/arena2/text.rsc.~4000000-0"
cp "$work/kill-new/arena2/text.rsc" "$dir/text.ttt"
(cd "$dir" && "$wine" "$build/quillon.exe" 8751 long.txt /s /y > /dev/null 2>&1)
if cmp -s "$dir/arena2/text.rsc" "$work/kill-new/arena2/text.rsc" &&
  [ ! -e "$dir/text.ttt" ] &&
  [ -z "$(ls "$dir/arena2" | grep -v -x -e text.rsc -e text.bak -e text.rsc.old)" ]; then
  echo "ok      killed between the renames: the old file put back, then added to"
else
  fail "killed between the renames: $(ls "$dir/arena2")"
fi
# The next run takes over whatever the killed ones left.
cp "$old" "$dir/arena2/text.rsc"
(cd "$dir" && "$wine" "$build/quillon.exe" 8751 long.txt /s /y > /dev/null 2>&1)
cmp -s "$dir/arena2/text.rsc" "$work/kill-new/arena2/text.rsc" ||
  fail "the run after the kills did not make the new file"

# Ctrl+C during a rebuild, on the files of the kills above: Wine hands a
# SIGINT of a console program's process to the program as the console's
# Ctrl+C event, as it does for a Ctrl+C typed in the terminal. Sent once the
# work file has its first bytes (it is the run's own by then), the event
# ends the run with the handler's status, 130; the work file is gone, and
# the resource file is the old one or, when the event waited for the last
# renames, the new one with the old one as its backup. A run that ends
# before the event arrives is tried again.
echo "==== Ctrl+C during a rebuild"
dir=$work/ctrl-c
fresh "$dir"
cp "$work/kill/long.txt" "$dir/"
new=$work/kill-new/arena2/text.rsc
caught=0
for attempt in $(seq 1 6); do
  cp "$old" "$dir/arena2/text.rsc"
  rm -f "$dir/arena2/text.bak" "$dir/text.ttt"
  (cd "$dir" && exec "$wine" "$build/quillon.exe" 8751 long.txt /s /y \
    > out.txt 2>&1) &
  pid=$!
  while kill -0 "$pid" 2> /dev/null &&
    [ "$(stat -c %s "$dir/text.ttt" 2> /dev/null || echo 0)" -lt 2048 ]; do
    :
  done
  kill -INT "$pid" 2> /dev/null
  wait "$pid"
  status=$?
  # The host removes a file held open when its last handle closes, as the
  # run's end closes it: a moment after the process is gone.
  for _ in $(seq 50); do
    [ -e "$dir/text.ttt" ] || break
    sleep 0.02
  done
  if [ "$status" -eq 1 ]; then continue; fi
  caught=$((caught + 1))
  if [ "$status" -ne 130 ]; then
    fail "Ctrl+C: status $status: $(cat "$dir/out.txt")"
  elif [ -e "$dir/text.ttt" ]; then
    fail "Ctrl+C: the work file is left"
  elif cmp -s "$dir/arena2/text.rsc" "$old" &&
    [ ! -e "$dir/arena2/text.bak" ]; then
    echo "ok      Ctrl+C: status 130, no work file, the old file"
  elif cmp -s "$dir/arena2/text.rsc" "$new" &&
    cmp -s "$dir/arena2/text.bak" "$old"; then
    echo "ok      Ctrl+C: status 130, no work file, the new file and its backup"
  else
    fail "Ctrl+C: the files are neither the old nor the new ones: $(ls "$dir/arena2")"
  fi
  [ "$caught" -eq 3 ] && break
done
[ "$caught" -gt 0 ] || fail "Ctrl+C: every run ended before the event"

# The editor's server: `rsctool.exe serve` starts rsctool-serve.exe beside
# it on a port of its own, and a client does what the page does: trades the
# printed start code for a session, reads the state and a text, edits it
# and saves. The native rsctool then finds the edit in the file, and only
# it; the server stopped, the file is whole.
echo "==== the editor's server"
dir=$work/serve
fresh "$dir"
cp "$dir/arena2/text.rsc" "$dir/before.rsc"
(cd "$dir" && exec "$wine" "$build/rsctool.exe" serve --no-open \
  > out.txt 2> err.txt) &
pid=$!
address=
for _ in $(seq 100); do
  address=$(grep -o 'http://[^ ]*' "$dir/out.txt" 2> /dev/null)
  [ -n "$address" ] && break
  sleep 0.1
done
saved=
if [ -z "$address" ]; then
  fail "serve: no address printed: $(cat "$dir/err.txt")"
elif python3 - "$address" > "$dir/client.txt" 2>&1 <<'CLIENT'
import http.client
import json
import sys

address = sys.argv[1]
host_port = address.split("//")[1].split("/")[0]
host, port = host_port.rsplit(":", 1)


def request(method, path, body=None, session=None):
    headers = {}
    if session:
        headers["X-Rsctool-Session"] = session
    if method == "POST":
        headers["Origin"] = "http://" + host_port
        headers["Content-Type"] = "application/json"
    connection = http.client.HTTPConnection(host, int(port), timeout=10)
    connection.request(method, path, None if body is None else json.dumps(body),
                       headers)
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    if answer.status != 200:
        sys.exit("%s %s: %d %r" % (method, path, answer.status, data))
    return json.loads(data)


session = request("POST", "/api/start",
                  {"start": address.split("start=")[1]})["session"]
if request("GET", "/api/state", session=session)["entries"] != 47:
    sys.exit("the state names another file")
base = request("GET", "/api/text?index=8775", session=session)["base"]
request("POST", "/api/edit", {"text_index": 8775, "text": "Edited in the page.",
                              "base": base}, session=session)
print(request("POST", "/api/save", {}, session=session)["message"])
CLIENT
then
  saved=yes
else
  fail "serve: $(cat "$dir/client.txt")"
fi
# The server by its name in this prefix, whose only server it is; the
# starter then ends with it.
"$wine" taskkill /f /im rsctool-serve.exe > /dev/null 2>&1
for _ in $(seq 50); do
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2> /dev/null; then
  fail "serve: rsctool.exe did not end with its server"
  kill -KILL "$pid"
fi
wait "$pid"
(cd "$dir" && "$native_rsctool" verify > verify.txt 2>&1
  "$native_rsctool" diff before.rsc --text > diff.txt 2>&1)
if [ -z "$saved" ]; then
  :
elif ! grep -q '^Saved 1 edit' "$dir/client.txt"; then
  fail "serve: the Save said: $(cat "$dir/client.txt")"
elif ! grep -q ': sound: 47 entries' "$dir/verify.txt"; then
  fail "serve: the file is not whole: $(cat "$dir/verify.txt")"
elif [ "$(grep -v '^[-+@ ]' "$dir/diff.txt")" != "8775: texts differ" ] ||
  ! grep -qx -- '-Edited in the page.' "$dir/diff.txt"; then
  fail "serve: the file did not change as asked: $(cat "$dir/diff.txt")"
else
  echo "ok      serve: an edit saved through the page's requests"
fi

# quillon.exe against the host's floor, quick: a figure, not a test (the
# benchmark fails only when a run of it does).
echo "==== benchmark, quick"
mkdir -p "$work/bench"
(cd "$work/bench" && "$wine" "$build/windows_bench.exe" --quick) ||
  fail "the benchmark"

echo
echo "windows.sh: $(($(date +%s) - start)) s"
[ "$failed" -eq 0 ] && echo "windows.sh: every check passed"
exit "$failed"
