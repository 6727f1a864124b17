#!/usr/bin/env bash
# Follows the README word for word on a new machine: a minimal Debian 12 root
# made for the purpose (mmdebstrap, the minbase variant, nothing else
# installed), a clean copy of the tree in it, and the README's two commands
# run in it as root: the first (install what the build and the tests need,
# then build both programs and try them on the sample file) and the test
# command (build and run every test). A step the README forgets fails here.
#
#   scripts/fresh-root.sh              the whole check, on a copy of the tree
#   scripts/fresh-root.sh --in-place   the same on this tree itself, seen in
#                                      the root at its own path, so that its
#                                      builds (build/, build-release/) stay
#                                      for the checks after it; the tree
#                                      must have none yet
#   scripts/fresh-root.sh --print      only prints the two commands it runs
#
# The commands are read from the README itself: the first block after
# "## Try it" and the block after "Build and run every test:", so the check
# cannot drift from what a reader types. The root gets `localhost` in its
# /etc/hosts, as any machine has it. Debian packages this machine has already
# fetched are copied in, so apt downloads only what it lacks.
#
# It fails, as CI does, when any test skipped for want of a tool. It needs
# root and mmdebstrap; on a machine that cannot make a root it says why and
# ends with status 77, and the caller runs the test command on this machine
# instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# readme_block <line that starts it>: the indented block that follows that
# line, unindented.
readme_block() {
  awk -v start="$1" '
    !found { if (index($0, start) == 1) found = 1; next }
    /^    / { sub(/^    /, ""); print; inblock = 1; next }
    inblock && /^$/ { exit }
  ' "$top/README.md"
}
first=$(readme_block "## Try it")
tests=$(readme_block "Build and run every test:")
if [ -z "$first" ] || [ -z "$tests" ]; then
  echo "fresh-root: the README's commands were not found" >&2
  exit 1
fi
in_place=0
case "${1:-}" in
  --print)
    printf '%s\n\n%s\n' "$first" "$tests"
    exit 0
    ;;
  --in-place) in_place=1 ;;
  "") ;;
  *)
    echo "usage: fresh-root.sh [--in-place | --print]" >&2
    exit 2
    ;;
esac
if ((in_place)) && { [ -e "$top/build" ] || [ -e "$top/build-release" ]; }; then
  echo "fresh-root: $top already has a build; run it on a clean clone" >&2
  exit 2
fi

cannot() {
  echo "fresh-root: skipped: missing setup: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || cannot "making a root needs root"
command -v mmdebstrap > /dev/null || cannot "mmdebstrap (the Debian package mmdebstrap)"

# The whole run in a mount namespace of its own, the root on a file system
# in memory: nothing it mounts outlives it, and the install's thousands of
# synced files cost no disk (about 8 GiB at the most; the root, its build
# and its tests take about 3).
if [ -z "${QUILLON_FRESH_ROOT_NS:-}" ]; then
  unshare --mount true 2> /dev/null || cannot "a mount namespace of its own (unshare)"
  QUILLON_FRESH_ROOT_NS=1 exec unshare --mount --propagation private \
    bash "$0" "$@"
fi
work=$(mktemp -d /var/tmp/quillon-root.XXXXXX)
trap 'umount -l "$work" 2> /dev/null; rmdir "$work"' EXIT
mount -t tmpfs -o size=8g,mode=0755 tmpfs "$work"
root="$work/root"

start=$(date +%s)
if ! mmdebstrap --variant=minbase --quiet bookworm "$root" \
  > "$work/mmdebstrap.log" 2>&1; then
  cat "$work/mmdebstrap.log" >&2
  cannot "mmdebstrap could not make a Debian 12 root here (network?)"
fi
echo "fresh-root: the minimal root made in $(($(date +%s) - start)) s"

printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' \
  > "$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true
# Packages already fetched on this machine, hard-linked where the file
# systems allow it.
if compgen -G "/var/cache/apt/archives/*.deb" > /dev/null; then
  cp -l /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/" \
    2> /dev/null ||
    cp /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/"
fi
if ((in_place)); then
  tree=$top
  mkdir -p "$root$tree"
  mount --bind "$top" "$root$tree"
else
  tree=/root/quillon
  mkdir -p "$root$tree"
  (cd "$top" && git ls-files -z | tar --null -T - -cf -) |
    tar -xf - -C "$root$tree"
fi

# As typed at a prompt, without `set -e` (the README's first line's `command
# -v sudo` fails as root); each block's status is its last command's.
{
  echo "cd '$tree' || exit 1"
  echo "$first"
  echo 'status=$?; if [ "$status" -ne 0 ]; then echo "fresh-root: the README'"'"'s first command ended with status $status"; exit 1; fi'
  echo "$tests"
} > "$root/root/readme.sh"

# The root's own /proc, /sys, /dev and /dev/shm.
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t tmpfs tmpfs "$root/dev/shm"
# The README's one optional step that is no Debian package, axe-core for
# the editor's accessibility scan (npm install -g axe-core), stands in as
# this machine's copy when the caller names one in AXE_CORE.
axe=()
if [ -n "${AXE_CORE:-}" ] && [ -f "$AXE_CORE" ]; then
  mkdir -p "$root/root/axe-core"
  cp "$AXE_CORE" "$root/root/axe-core/axe.min.js"
  axe=(AXE_CORE=/root/axe-core/axe.min.js)
fi
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb "${axe[@]}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash /root/readme.sh < /dev/null
# Every test ran: none skipped for want of what the README installs.
bash "$top/scripts/check-skips.sh" "$root$tree/build"
echo "fresh-root: the README's commands passed in a new root in $(($(date +%s) - start)) s"
