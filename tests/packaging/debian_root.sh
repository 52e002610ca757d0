#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package in a fresh Debian 12 root, as a user meets it: `apt-get install
# ./pager-bravolt_….deb` pulls its dependencies from the machine's Debian mirror;
# both programs run by name (--version, the pager's first page in tmux, its
# messages without a file or a terminal, bravolt without sound); `man dospager` and
# `man bravolt` show their pages; then `apt-get purge` leaves no file of the package
# behind, and with the dependencies taken away again the root holds exactly the
# files it held before.
#
# The root comes from `debootstrap --variant=minbase bookworm`; a copy of it is kept
# in CACHE_DIR (in the build folder) for a week, as debootstrap takes most of the
# test's time. Everything runs in a mount namespace of its own, so the mounts the
# root needs (/proc, a private /dev/pts) go away with the test, whatever happens.
#
# It needs root, / a mount point (no chroot), debootstrap and the mirror; without
# them it reports itself skipped (status 77) and says why.
#
# Usage: debian_root.sh DEB CACHE_DIR
set -euo pipefail
deb=$(realpath "$1")
cache=$(realpath -m "$2")

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root (chroot, mounts, debootstrap)"
# In a chroot the root is no mount point, and the mounts the fresh root needs fail.
mountpoint -q / || skip "/ is not a mount point (this runs in a chroot)"
for tool in debootstrap unshare chroot; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs debootstrap)"
done

# The mirror this machine's apt uses for bookworm itself (not the security suite).
mirror=$(
  { grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      awk '$3 == "bookworm" {print $2}'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN {RS = ""} /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t]|\n|$)/ {
             if (match($0, /URIs:[ \t]*[^ \t\n]+/)) { s = substr($0, RSTART, RLENGTH); sub(/URIs:[ \t]*/, "", s); print s } }' "$f"
    done
  } | grep -v -- '-security' | head -1
)
[ -n "$mirror" ] || skip "no Debian bookworm mirror in /etc/apt/sources.list*"
probe=$(mktemp -d)
reached=0
/usr/lib/apt/apt-helper -o Acquire::http::Timeout=10 download-file "$mirror/dists/bookworm/InRelease" \
  "$probe/InRelease" >/dev/null 2>&1 || reached=$?
rm -rf "$probe"
[ "$reached" = 0 ] || skip "the mirror $mirror cannot be reached"

# The rest runs in a mount namespace of its own.
if [ -z "${PB_IN_MOUNT_NAMESPACE:-}" ]; then
  exec env PB_IN_MOUNT_NAMESPACE=1 unshare --mount --propagation private "$0" "$deb" "$cache"
fi
source "$(dirname "$0")/lib.sh"
package=pager-bravolt
root=$work/root

# ---- A fresh root ------------------------------------------------------------------

tarball=$cache/bookworm-minbase.tar
if [ -f "$tarball" ] && [ "$(cat "$cache/mirror" 2>/dev/null)" = "$mirror" ] &&
   [ -n "$(find "$tarball" -mtime -7)" ]; then
  mkdir "$root"
  tar -C "$root" --numeric-owner -xpf "$tarball"
else
  rm -rf "$cache"
  mkdir -p "$cache"
  if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -20 "$work/debootstrap.log" >&2
    fail "debootstrap failed"
    finish
  fi
  tar -C "$root" --numeric-owner -cpf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  echo "$mirror" >"$cache/mirror"
fi
at_exit 'rm -rf --one-file-system "$root"'

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
at_exit 'umount -l "$root/proc"'
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
at_exit 'umount -l "$root/dev/pts"'
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
at_exit 'umount -l "$root/dev/ptmx"'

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
apt_in_root() {
  local log=$1
  shift
  inroot sh -c 'cd /tmp && apt-get -q -y "$@"' apt-get "$@" >"$work/$log.log" 2>&1 ||
    { tail -20 "$work/$log.log" >&2; return 1; }
}
# Every file and folder of the root but the package system's state, logs and caches,
# and the backups the account tools keep when a package adds a system user.
root_files() {
  inroot find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /run \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \
    -o -path /etc/ld.so.cache -o -path /root -o -path '/etc/*-' \) -prune -o -print | sort
}

apt_in_root update update || { fail "apt-get update in the root failed"; finish; }
# What the test itself needs: man to read the pages, tmux for a terminal.
apt_in_root tools install --no-install-recommends man-db tmux || { fail "installing man-db and tmux failed"; finish; }
pager_alternative() { inroot update-alternatives --query pager 2>&1 || true; }
alternative_before=$(pager_alternative)
root_files >"$work/files-before"

# ---- Installed -----------------------------------------------------------------------

cp "$deb" "$root/tmp/"
apt_in_root install install "./$(basename "$deb")" || { fail "apt-get install ./$(basename "$deb") failed"; finish; }
rm "$root/tmp/$(basename "$deb")"
check_eq "status after apt-get install" installed "$(inroot dpkg-query -W -f='${db:Status-Status}' "$package")"
inroot dpkg -L "$package" >"$work/package-paths"
check_eq "files of the package" \
  "$({ expected_files; printf '%s\n' share/doc/pager-bravolt/changelog.gz share/doc/pager-bravolt/copyright; } | sed 's|^|/usr/|' | sort)" \
  "$(while read -r path; do [ -d "$root$path" ] || echo "$path"; done <"$work/package-paths" | sort)"
check_eq "dospager on PATH" /usr/bin/dospager "$(inroot sh -c 'command -v dospager')"
check_eq "bravolt on PATH" /usr/bin/bravolt "$(inroot sh -c 'command -v bravolt')"

# --version: the package's version on standard output, status 0. Without a
# controlling terminal (setsid), a build whose programs lack the option yet ends at
# once (no terminal, no sound driver); that is said and not counted.
version=$(dpkg-deb -f "$deb" Version)
for program in dospager bravolt; do
  status=0
  out=$(asuser env SDL_AUDIODRIVER=no-such-driver timeout 10 setsid -w "$program" --version 2>"$work/$program.version.err" </dev/null) || status=$?
  if [ "$status" -ne 0 ] && grep -qE "no terminal|cannot play sound" "$work/$program.version.err"; then
    echo "note: $program has no --version option in this build; its output is not checked"
    continue
  fi
  check_eq "$program --version: status" 0 "$status"
  grep -qF -- "$version" <<<"$out" || fail "$program --version printed [$out], not $version"
done

# The manual pages, by name: found where the package put them, rendered without a
# warning, read by whatis.
for page in dospager bravolt; do
  check_eq "man -w $page" "/usr/share/man/man1/$page.1.gz" "$(asuser man -w "$page" 2>&1)"
  rendered=$(asuser env MANPAGER=cat MANWIDTH=80 man --warnings "$page" 2>"$work/$page.warnings") || fail "man $page failed"
  [[ ${rendered%%$'\n'*} == "${page^^}(1) "* ]] || fail "man $page shows no ${page^^}(1) header: [${rendered%%$'\n'*}]"
  [ -s "$work/$page.warnings" ] && fail "man $page warned: $(cat "$work/$page.warnings")"
  grep -q "^$page (1) *- " <<<"$(asuser whatis "$page" 2>&1)" || fail "whatis $page: $(asuser whatis "$page" 2>&1)"
done

# The pager's first page in a terminal (tmux in the root): the top line and the
# sample's first line; Esc ends it with status 0.
socket=/tmp/pb-tmux.sock
at_exit 'inroot tmux -S "$socket" kill-server 2>/dev/null'
inroot tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  'dospager /usr/share/doc/pager-bravolt/welcome.txt; echo $? >/tmp/pb-status' || fail "tmux did not start"
first_line=$(head -1 "$root/usr/share/doc/pager-bravolt/welcome.txt" | tr -d '\r')
screen=
for _ in $(seq 100); do
  screen=$(inroot tmux -S "$socket" capture-pane -p 2>/dev/null) || true
  grep -qF "Top of File" <<<"$screen" && grep -qF -- "$first_line" <<<"$screen" && break
  sleep 0.1
done
if grep -qF "Top of File" <<<"$screen" && grep -qF -- "$first_line" <<<"$screen"; then
  inroot tmux -S "$socket" send-keys Escape
  for _ in $(seq 100); do [ -e "$root/tmp/pb-status" ] && break; sleep 0.1; done
  check_eq "dospager: status after Esc" 0 "$(cat "$root/tmp/pb-status" 2>/dev/null || echo running)"
else
  fail "dospager's first page never showed in tmux; the screen was:"$'\n'"$screen"
fi

# No file (in the terminal), no terminal, no sound: the programs' own messages and
# status 1.
inroot tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  'dospager /tmp/no-such-file >/tmp/pb-missing.out; echo $? >/tmp/pb-missing' || fail "tmux did not start"
for _ in $(seq 100); do [ -e "$root/tmp/pb-missing" ] && break; sleep 0.1; done
check_eq "dospager on a missing file: status" 1 "$(cat "$root/tmp/pb-missing" 2>/dev/null || echo running)"
check_eq "dospager on a missing file: output" "$(file_not_found_message | od -c)" "$(od -c <"$root/tmp/pb-missing.out")"
status=0
asuser setsid -w dospager /usr/share/doc/pager-bravolt/welcome.txt </dev/null >/dev/null 2>"$work/noterm.err" || status=$?
check_eq "dospager without a terminal: status" 1 "$status"
grep -q "^dospager: no terminal" "$work/noterm.err" || fail "dospager without a terminal said [$(cat "$work/noterm.err")]"
status=0
asuser env SDL_AUDIODRIVER=no-such-driver bravolt </dev/null >/dev/null 2>"$work/nosound.err" || status=$?
check_eq "bravolt without sound: status" 1 "$status"
grep -q "^bravolt: cannot play sound: " "$work/nosound.err" || fail "bravolt without sound said [$(cat "$work/nosound.err")]"
check_eq "the pager alternative with the package installed" "$alternative_before" "$(pager_alternative)"

# ---- Purged --------------------------------------------------------------------------

apt_in_root purge purge "$package" || fail "apt-get purge $package failed"
check_eq "status after apt-get purge" not-installed \
  "$(inroot dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)"
while read -r path; do
  [ "$path" != /. ] && [ -e "$root$path" ] || continue
  # A folder that other packages share (/usr/bin) stays.
  if [ -d "$root$path" ] && inroot dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  fail "$path is still there after apt-get purge"
done <"$work/package-paths"
leftovers=$(find "$root" -xdev \( -path "$root/proc" -o -path "$root/dev" -o -path "$root/tmp" \) -prune -o \
  \( -name '*dospager*' -o -name '*bravolt*' \) -print)
[ -z "$leftovers" ] || fail "files of the package after apt-get purge:"$'\n'"$leftovers"
check_eq "the pager alternative after apt-get purge" "$alternative_before" "$(pager_alternative)"

# With the dependencies it pulled in taken away too, the root is as it was.
apt_in_root autoremove autoremove --purge || fail "apt-get autoremove --purge failed"
root_files >"$work/files-after"
changed=$(diff "$work/files-before" "$work/files-after" || true)
[ -z "$changed" ] || fail "the root differs from before the install:"$'\n'"$changed"

finish
