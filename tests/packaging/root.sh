# SPDX-License-Identifier: MIT
# Shared by the tests that work in a fresh Debian root (sourced, not run): the
# reasons to skip, the root itself in a mount namespace of its own, and ways to run
# commands in it. The release is $PB_SUITE: bookworm (Debian 12) unless the script
# sets another before it sources this (trixie for Debian 13, sid for unstable).
#
# root_enter "$0" "$@": checks that the test can run, or reports it skipped (status
# 77) with the reason: it needs root, / a mount point (no chroot), debootstrap,
# unshare and the machine's Debian mirror. Then it runs the script again in a mount
# namespace of its own, so that the mounts of the root (/proc, a private /dev/pts)
# go away with the test, whatever happens; there it returns.
#
# root_make CACHE_DIR: makes $root, from `debootstrap --variant=minbase $PB_SUITE`,
# from the archive the machine's own apt uses. A copy is kept in CACHE_DIR (in the
# build folder) for a week, as debootstrap takes most of a test's time, and so are
# the packages apt fetches into the root, for each test and release on its own.
# apt in the root takes the archive's Release files also after their Valid-Until
# date: a mirror that is a snapshot (as on these build machines) serves expired
# ones for unstable.

PB_SUITE=${PB_SUITE:-bookworm}

skip() {
  echo "skipped: $*"
  exit 77
}

root_enter() {
  local script=$1
  shift
  [ -n "${PB_IN_MOUNT_NAMESPACE:-}" ] && return 0
  [ "$(id -u)" = 0 ] || skip "needs root (chroot, mounts, debootstrap)"
  # In a chroot the root is no mount point, and the mounts the fresh root needs fail.
  mountpoint -q / || skip "/ is not a mount point (this runs in a chroot)"
  local tool
  for tool in debootstrap unshare chroot flock; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs debootstrap)"
  done
  local mirror
  mirror=$(root_mirror)
  [ -n "$mirror" ] || skip "no Debian mirror for this machine's own release in /etc/apt/sources.list*"
  local probe reached=0
  probe=$(mktemp -d)
  /usr/lib/apt/apt-helper -o Acquire::http::Timeout=10 download-file "$mirror/dists/$PB_SUITE/InRelease" \
    "$probe/InRelease" >/dev/null 2>&1 || reached=$?
  rm -rf "$probe"
  [ "$reached" = 0 ] || skip "the mirror $mirror cannot be reached (or has no $PB_SUITE)"
  exec env PB_IN_MOUNT_NAMESPACE=1 PB_MIRROR="$mirror" unshare --mount --propagation private "$script" "$@"
}

# The Debian mirror this machine's apt uses for its own release (the codename of
# /etc/os-release; not the security suite), which serves the other releases too.
root_mirror() {
  local codename f
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  { grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      awk -v suite="$codename" '$3 == suite {print $2}'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v suite="$codename" 'BEGIN {RS = ""} $0 ~ "(^|\n)Suites:[^\n]*[ \t]" suite "([ \t]|\n|$)" {
             if (match($0, /URIs:[ \t]*[^ \t\n]+/)) { s = substr($0, RSTART, RLENGTH); sub(/URIs:[ \t]*/, "", s); print s } }' "$f"
    done
  } | grep -v -- '-security' | head -1
}

root_make() {
  local cache mirror=$PB_MIRROR
  cache=$(realpath -m "$1")
  root=$work/root
  mkdir -p "$cache"
  local tarball=$cache/$PB_SUITE-minbase.tar
  # One test at a time makes or reads the copy.
  exec {lock}>"$cache/lock"
  flock "$lock"
  if [ -f "$tarball" ] && [ "$(cat "$tarball.mirror" 2>/dev/null)" = "$mirror" ] &&
     [ -n "$(find "$tarball" -mtime -7)" ]; then
    mkdir "$root"
    tar -C "$root" --numeric-owner -xpf "$tarball"
  else
    rm -f "$tarball" "$tarball.mirror"
    if ! debootstrap --variant=minbase "$PB_SUITE" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
      flock -u "$lock"
      tail -20 "$work/debootstrap.log" >&2
      fail "debootstrap failed"
      finish
    fi
    tar -C "$root" --numeric-owner -cpf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    echo "$mirror" >"$tarball.mirror"
  fi
  flock -u "$lock"
  at_exit 'rm -rf --one-file-system "$root"'

  cp /etc/resolv.conf "$root/etc/resolv.conf"
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90pb-snapshot"
  mount -t proc proc "$root/proc"
  at_exit 'umount -l "$root/proc"'
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  at_exit 'umount -l "$root/dev/pts"'
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  at_exit 'umount -l "$root/dev/ptmx"'
  # The packages apt fetches, kept for the next run of the same test (each test has
  # its own, since apt locks the folder while it fetches).
  local archives
  archives=$cache/archives-$(basename "$0" .sh)-$PB_SUITE
  mkdir -p "$archives/partial"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  at_exit 'umount -l "$root/var/cache/apt/archives"'
}

# inroot COMMAND...: runs COMMAND in the root as root, with a clean environment;
# asuser COMMAND...: the same as an ordinary user (nobody), as man is run (root's
# man would keep formatted copies of the pages in /var/cache/man).
inroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 TERM=xterm DEBIAN_FRONTEND=noninteractive "$@"
}
asuser() {
  chroot "$root" /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 TERM=xterm "$@"
}
# apt_in_root LOG ARGUMENT...: apt-get -y ARGUMENT... in the root, its output in
# $work/LOG.log, the end of it shown when it fails.
apt_in_root() {
  local log=$1
  shift
  inroot sh -c 'cd /tmp && apt-get -q -y "$@"' apt-get "$@" >"$work/$log.log" 2>&1 ||
    { tail -20 "$work/$log.log" >&2; return 1; }
}
# The installed packages of the root, one "name version" a line.
root_packages() { inroot dpkg-query -W -f='${db:Status-Status} ${Package} ${Version}\n' | awk '$1 == "installed" {print $2, $3}' | sort; }
