#!/usr/bin/env bash
# The package on this very system: dpkg -i, both programs run by name from PATH as a
# user runs them, their pages found by man, and man itself (which runs the system's
# `pager`) still working; then dpkg -r takes every file away again and leaves the
# system's pager as it was found.
#
# It changes the system, so it runs only when asked (PB_SYSTEM_TESTS=1) or as root in
# CI (CI=true), and otherwise reports itself skipped (status 77). Whatever happens,
# the package is removed again at the end.
#
# Usage: system.sh DEB
source "$(dirname "$0")/lib.sh"
deb=$1
package=pager-bravolt

skip() {
  echo "skipped: $*"
  exit 77
}

if [ "${PB_SYSTEM_TESTS:-}" != 1 ] && ! { [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; }; then
  skip "installs a package on this system; set PB_SYSTEM_TESTS=1 to run it"
fi
as_root=()
if [ "$(id -u)" != 0 ]; then
  sudo -n true 2>/dev/null || { echo "needs root, or sudo without a password" >&2; exit 1; }
  as_root=(sudo -n)
fi
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 1; }
if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ]; then
  skip "$package is installed here already; the test would remove it"
fi
if grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  skip "dpkg on this system leaves manual pages out (/etc/dpkg/dpkg.cfg.d)"
fi

status_of() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed; }
system_pager() { readlink -f "$(command -v pager)"; }
pager_alternative() { update-alternatives --query pager 2>&1 || true; }

# ---- How the system was found ----------------------------------------------------

pager_before=$(system_pager)
alternative_before=$(pager_alternative)
man -w man >/dev/null 2>&1 || { echo "man cannot find its own page here, before any install" >&2; exit 1; }

# man man in a terminal, through the system's pager (MANPAGER and PAGER unset, so
# man runs `pager`): it shows the page, and q ends it with status 0. Its standard
# output is the terminal, or man would not page.
check_man_man() {
  local name=$1
  term_start "$name" "unset MANPAGER PAGER; man man >/dev/tty"
  if term_wait_for "$name" "MAN(1)"; then
    term_keys "$name" q
    check_eq "$name: status of man man" 0 "$(term_status "$name")"
  fi
  check_eq "$name: the system's pager" "$pager_before" "$(system_pager)"
  check_eq "$name: the pager alternative" "$alternative_before" "$(pager_alternative)"
}

# ---- Installed ---------------------------------------------------------------------

at_exit '"${as_root[@]}" dpkg -r "$package" >/dev/null 2>&1'
if ! "${as_root[@]}" dpkg -i "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "dpkg -i failed"
  finish
fi
check_eq "status after dpkg -i" installed "$(status_of)"
check_eq "files that dpkg lists" "$(expected_files | sed 's|^|/usr/|')" \
  "$(dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort)"
check_eq "dospager on PATH" /usr/bin/dospager "$(command -v dospager)"
check_eq "bravolt on PATH" /usr/bin/bravolt "$(command -v bravolt)"

check_man_man installed

# The pages by name: found, rendered without a warning, and readable for whatis.
for page in dospager bravolt; do
  check_eq "man -w $page" "/usr/share/man/man1/$page.1.gz" "$(man -w "$page" 2>&1)"
  rendered=$(MANPAGER=cat MANWIDTH=80 man --warnings "$page" 2>"$work/$page.warnings") || fail "man $page failed"
  [[ ${rendered%%$'\n'*} == "${page^^}(1) "* ]] || fail "man $page shows no ${page^^}(1) header"
  [ -s "$work/$page.warnings" ] && fail "man $page warned: $(cat "$work/$page.warnings")"
  [[ $(lexgrog "/usr/share/man/man1/$page.1.gz") == *": \"$page - "* ]] || fail "lexgrog cannot read the NAME of $page"
done

# The pager by name in a terminal: the sample shown, Esc gives 0; a missing file
# gives the DOS message and 1; no terminal at all gives its message and 1.
term_start show "dospager /usr/share/doc/$package/welcome.txt"
if term_wait_for show "Top of File"; then
  term_keys show Escape
  check_eq "dospager: status after Esc" 0 "$(term_status show)"
fi
term_start missing "dospager '$work/no such file'"
check_eq "dospager on a missing file: status" 1 "$(term_status missing)"
check_eq "dospager on a missing file: output" "$(file_not_found_message | od -c)" "$(od -c <"$work/missing.out")"
status=0
setsid -w dospager /usr/share/doc/$package/welcome.txt </dev/null >/dev/null 2>"$work/noterm.err" || status=$?
check_eq "dospager without a terminal: status" 1 "$status"
grep -q "^dospager: no terminal" "$work/noterm.err" || fail "dospager without a terminal said [$(cat "$work/noterm.err")]"

# bravolt by name, with the sound this system has: the whole tune (0) where there is
# a sound server, or the message that there is no sound (1) where there is none.
status=0
timeout 90 bravolt >"$work/bravolt.out" 2>"$work/bravolt.err" || status=$?
case $status in
  0) ;;
  1) grep -q "^bravolt: cannot play sound: " "$work/bravolt.err" || fail "bravolt ended with 1 and said [$(cat "$work/bravolt.err")]" ;;
  *) fail "bravolt ended with status $status: $(cat "$work/bravolt.err")" ;;
esac

# ---- Removed -----------------------------------------------------------------------

"${as_root[@]}" dpkg -r "$package" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
check_eq "status after dpkg -r" not-installed "$(status_of)"
while read -r path; do
  [ -e "/usr/$path" ] && fail "/usr/$path is still there after dpkg -r"
done < <(expected_files)
[ -e "/usr/share/doc/$package" ] && fail "/usr/share/doc/$package is still there after dpkg -r"
command -v dospager >/dev/null && fail "dospager is still on PATH after dpkg -r"
man -w dospager >/dev/null 2>&1 && fail "man still finds dospager after dpkg -r"
check_man_man removed

finish
