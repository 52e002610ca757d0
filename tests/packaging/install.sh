#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` of the build tree, into a prefix of its own and, as packagers do,
# into a staging DESTDIR: exactly the programs, the manual pages and the sample land
# there, the pager under its installed name and never as `pager`; the pages are the
# sources; man finds them under the prefix; and the installed programs run, in a
# terminal and without one.
#
# Usage: install.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2

# The two ways of installing; each prints the directory that holds bin/ and share/.
install_prefix() {
  cmake --install "$build" --prefix "$work/prefix" >"$work/prefix.log" 2>&1 || { cat "$work/prefix.log" >&2; return 1; }
  echo "$work/prefix"
}
install_destdir() {
  DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/stage.log" 2>&1 || { cat "$work/stage.log" >&2; return 1; }
  echo "$work/stage/usr"
}

for way in install_prefix install_destdir; do
  if ! root=$($way); then
    fail "$way: cmake --install failed"
    continue
  fi

  check_eq "$way: installed files" "$(expected_files)" "$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)"
  named_pager=$(find "$root" -name pager)
  [ -z "$named_pager" ] || fail "$way: installed as 'pager': $named_pager"
  for program in bin/dospager bin/bravolt; do
    [ -x "$root/$program" ] || fail "$way: $program is not executable"
  done
  for page in dospager bravolt; do
    cmp -s <(gzip -dc "$root/share/man/man1/$page.1.gz") "$source_dir/man/$page.1" ||
      fail "$way: the installed $page.1.gz is not man/$page.1"
  done
  cmp -s "$root/share/doc/dospager/welcome.txt" "$source_dir/samples/welcome.txt" ||
    fail "$way: the installed sample is not samples/welcome.txt"
done

root=$work/prefix
[ -d "$root/bin" ] || finish

# man finds the pages by name under the prefix.
for page in dospager bravolt; do
  check_eq "man -w $page" "$root/share/man/man1/$page.1.gz" "$(man -M "$root/share/man" -w "$page" 2>&1)"
done

# Without a terminal (a new session has no controlling terminal) the pager says so,
# under its installed name, and ends with status 1; bravolt with a sound driver that
# does not exist ends with status 1 and its message. Both show that the installed
# programs load and run.
status=0
setsid -w "$root/bin/dospager" "$root/share/doc/dospager/welcome.txt" </dev/null >"$work/noterm.out" 2>"$work/noterm.err" || status=$?
check_eq "dospager without a terminal: status" 1 "$status"
grep -q "^dospager: no terminal" "$work/noterm.err" || fail "dospager without a terminal said [$(cat "$work/noterm.err")]"
status=0
SDL_AUDIODRIVER=no-such-driver "$root/bin/bravolt" >"$work/nosound.out" 2>"$work/nosound.err" || status=$?
check_eq "bravolt without sound: status" 1 "$status"
grep -q "^bravolt: cannot play sound: " "$work/nosound.err" || fail "bravolt without sound said [$(cat "$work/nosound.err")]"
[ -s "$work/nosound.out" ] && fail "bravolt wrote on standard output"

# In a terminal: the sample is shown and Esc ends with status 0; a missing file gives
# the DOS message on standard output and status 1.
term_start show "'$root/bin/dospager' '$root/share/doc/dospager/welcome.txt'"
if term_wait_for show "Top of File"; then
  term_keys show Escape
  check_eq "dospager: status after Esc" 0 "$(term_status show)"
fi
term_start missing "'$root/bin/dospager' '$work/no such file'"
check_eq "dospager on a missing file: status" 1 "$(term_status missing)"
check_eq "dospager on a missing file: output" "$(file_not_found_message | od -c)" "$(od -c <"$work/missing.out")"

finish
