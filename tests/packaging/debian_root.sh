#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages in a fresh Debian 12 root, as a user meets them.
#
# First dospager alone: `apt-get install ./dospager_….deb` into the root as
# debootstrap made it adds no other package (the C library and the terminfo library
# are in every root), and the pager runs; `apt-get purge` leaves the root's
# packages as they were.
#
# Then both packages, with man and tmux installed: both programs run by name
# (--version, the pager's first page in tmux, its messages without a file or a
# terminal, bravolt without sound); `man dospager` and `man bravolt` show their
# pages; `apt-get purge` leaves no file of the packages behind, and with the
# dependencies taken away again the root holds exactly the files it held before.
#
# Last the autopkgtests of the source (debian/tests) in the root, by `autopkgtest
# -- null` on the two packages: every test passes.
#
# The root comes from `debootstrap --variant=minbase bookworm`, kept in CACHE_DIR
# (tests/packaging/root.sh). It needs root, / a mount point (no chroot), debootstrap
# and the mirror; without them it reports itself skipped (status 77) and says why.
#
# Usage: debian_root.sh OUT_DIR VERSION SOURCE_DIR CACHE_DIR
set -euo pipefail
source "$(dirname "$0")/root.sh"
root_enter "$0" "$@"
source "$(dirname "$0")/lib.sh"
out=$(realpath "$1")
upstream=$2
source_dir=$(realpath "$3")
version=$(debian_version "$source_dir")
arch=$(dpkg --print-architecture)
deb_of() { echo "$out/${1}_${version}_${arch}.deb"; }
for package in $(packages); do
  [ -f "$(deb_of "$package")" ] || { fail "no $(deb_of "$package") (packaging.deb makes it)"; finish; }
done
root_make "$4"

apt_in_root update update || { fail "apt-get update in the root failed"; finish; }
mkdir "$root/tmp/debs"
cp "$(deb_of dospager)" "$(deb_of bravolt)" "$root/tmp/debs/"
in_debs() { echo "./debs/${1}_${version}_${arch}.deb"; }

# ---- dospager alone in the fresh root --------------------------------------------

root_packages >"$work/packages-minbase"
apt_in_root install-dospager install "$(in_debs dospager)" || { fail "apt-get install $(in_debs dospager) failed"; finish; }
root_packages >"$work/packages-dospager"
added=$(comm -13 "$work/packages-minbase" "$work/packages-dospager")
check_eq "packages added by installing dospager" "dospager $version" "$added"
echo "dospager into the minbase root: $(wc -l <"$work/packages-minbase") packages before, $(wc -l <"$work/packages-dospager") after, added: ${added//$'\n'/, }"
changed=$(comm -23 "$work/packages-minbase" "$work/packages-dospager")
[ -z "$changed" ] || fail "installing dospager removed or changed packages:"$'\n'"$changed"
check_eq "dospager --version in the minbase root" "dospager $upstream" "$(asuser dospager --version 2>&1)"
status=0
asuser setsid -w dospager /usr/share/doc/dospager/welcome.txt </dev/null >/dev/null 2>"$work/noterm.err" || status=$?
check_eq "dospager without a terminal: status" 1 "$status"
grep -q "^dospager: no terminal" "$work/noterm.err" || fail "dospager without a terminal said [$(cat "$work/noterm.err")]"
apt_in_root purge-dospager purge dospager || fail "apt-get purge dospager failed"
check_eq "packages after purging dospager" "$(cat "$work/packages-minbase")" "$(root_packages)"

# ---- Both packages ------------------------------------------------------------------

# What the test itself needs: man to read the pages, tmux for a terminal.
apt_in_root tools install --no-install-recommends man-db tmux || { fail "installing man-db and tmux failed"; finish; }
pager_alternative() { inroot update-alternatives --query pager 2>&1 || true; }
alternative_before=$(pager_alternative)
# Every file and folder of the root but the package system's state, logs and caches,
# and the backups the account tools keep when a package adds a system user.
root_files() {
  inroot find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /run \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \
    -o -path /etc/ld.so.cache -o -path /root -o -path '/etc/*-' \) -prune -o -print | sort
}
root_files >"$work/files-before"

apt_in_root install install "$(in_debs dospager)" "$(in_debs bravolt)" ||
  { fail "apt-get install of both packages failed"; finish; }
for package in $(packages); do
  check_eq "$package: status after apt-get install" installed "$(inroot dpkg-query -W -f='${db:Status-Status}' "$package")"
  inroot dpkg -L "$package" >"$work/$package.paths"
  check_eq "$package: files" "$(package_files "$package" | sed 's|^|/usr/|')" \
    "$(while read -r path; do [ -d "$root$path" ] || echo "$path"; done <"$work/$package.paths" | sort)"
  check_eq "$package on PATH" "/usr/bin/$package" "$(inroot sh -c "command -v $package")"
  # --version: the package's version on standard output, status 0, with no
  # controlling terminal and no sound.
  status=0
  printed=$(asuser env SDL_AUDIODRIVER=no-such-driver timeout 10 setsid -w "$package" --version 2>"$work/$package.version.err" </dev/null) || status=$?
  check_eq "$package --version: status" 0 "$status"
  check_eq "$package --version" "$package $upstream" "$printed"
done

# The manual pages, by name: found where the packages put them, rendered without a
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
sample=/usr/share/doc/dospager/welcome.txt
socket=/tmp/pb-tmux.sock
at_exit 'inroot tmux -S "$socket" kill-server 2>/dev/null'
inroot tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "dospager $sample; echo \$? >/tmp/pb-status" || fail "tmux did not start"
first_line=$(head -1 "$root$sample" | tr -d '\r')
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
asuser setsid -w dospager "$sample" </dev/null >/dev/null 2>"$work/noterm.err" || status=$?
check_eq "dospager without a terminal: status" 1 "$status"
grep -q "^dospager: no terminal" "$work/noterm.err" || fail "dospager without a terminal said [$(cat "$work/noterm.err")]"
status=0
asuser env SDL_AUDIODRIVER=no-such-driver bravolt </dev/null >/dev/null 2>"$work/nosound.err" || status=$?
check_eq "bravolt without sound: status" 1 "$status"
grep -q "^bravolt: cannot play sound: " "$work/nosound.err" || fail "bravolt without sound said [$(cat "$work/nosound.err")]"
check_eq "the pager alternative with the packages installed" "$alternative_before" "$(pager_alternative)"

# Purged: no file of either package is left, and with the dependencies autoremoved
# the root is as it was.
apt_in_root purge purge dospager bravolt || fail "apt-get purge dospager bravolt failed"
for package in $(packages); do
  check_eq "$package: status after apt-get purge" not-installed \
    "$(inroot dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)"
  while read -r path; do
    [ "$path" != /. ] && [ -e "$root$path" ] || continue
    # A folder that other packages share (/usr/bin) stays.
    if [ -d "$root$path" ] && inroot dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    fail "$path is still there after apt-get purge"
  done <"$work/$package.paths"
done
leftovers=$(find "$root" -xdev \( -path "$root/proc" -o -path "$root/dev" -o -path "$root/tmp" \
  -o -path "$root/var/cache/apt/archives" \) -prune -o \( -name '*dospager*' -o -name '*bravolt*' \) -print)
[ -z "$leftovers" ] || fail "files of the packages after apt-get purge:"$'\n'"$leftovers"
check_eq "the pager alternative after apt-get purge" "$alternative_before" "$(pager_alternative)"
apt_in_root autoremove autoremove --purge || fail "apt-get autoremove --purge failed"
root_files >"$work/files-after"
changed=$(diff "$work/files-before" "$work/files-after" || true)
[ -z "$changed" ] || fail "the root differs from before the install:"$'\n'"$changed"

# ---- The autopkgtests ---------------------------------------------------------------

# The source's tests against the two packages: autopkgtest installs them and each
# test's Depends, runs every test of debian/tests/control in the root itself (the
# null testbed), and writes one line a test into its summary.
apt_in_root autopkgtest-install install --no-install-recommends autopkgtest ||
  { fail "installing autopkgtest failed"; finish; }
mkdir "$root/tmp/source"
(cd "$source_dir" && git ls-files -z | tar -c --null -T - -f -) | tar -x -C "$root/tmp/source"
status=0
inroot sh -c 'cd /tmp && autopkgtest --no-built-binaries --output-dir /tmp/autopkgtest-out "$@" ./source/ -- null' \
  autopkgtest "$(in_debs dospager)" "$(in_debs bravolt)" >"$work/autopkgtest.log" 2>&1 || status=$?
summary=$(cat "$root/tmp/autopkgtest-out/summary" 2>/dev/null || true)
expected=$(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control" | tr ' ,' '\n\n' | sed '/^$/d' | sort)
check_eq "the autopkgtests that ran" "$expected" "$(awk '{print $1}' <<<"$summary" | sort)"
echo "autopkgtest in the root:"$'\n'"$summary"
failed=$(awk '$2 != "PASS"' <<<"$summary")
if [ "$status" -ne 0 ] || [ -n "$failed" ] || [ -z "$summary" ]; then
  fail "autopkgtest ended with status $status; not passed:"$'\n'"$failed"
  tail -60 "$work/autopkgtest.log" >&2
fi

finish
