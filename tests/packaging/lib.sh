# SPDX-License-Identifier: MIT
# Shared by the packaging tests (sourced, not run): reporting, a temporary directory
# that goes away at the end, the installed layout, and a terminal of our own (a tmux
# pane of the test support, tests/support/pbtest/tmux.py) to run the installed pager
# and man in as a user would.

set -euo pipefail

failures=0

# Notes a failed check and goes on, so that one run shows every fault.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the test: status 1 when any check failed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# check_eq WHAT EXPECTED ACTUAL
check_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1: expected [$2], got [$3]"
  fi
}

# Steps to run at the end, also when the test fails or is interrupted; run in the
# reverse order of registration.
cleanup_steps=()
at_exit() { cleanup_steps=("$1" "${cleanup_steps[@]}"); }
run_cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
}
trap run_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d "${TMPDIR:-/tmp}/pb-packaging.XXXXXX")
at_exit 'rm -rf "$work"'

# The files that an installation puts under its prefix, one per line, sorted.
expected_files() {
  printf '%s\n' \
    bin/bravolt \
    bin/dospager \
    share/doc/dospager/welcome.txt \
    share/man/man1/bravolt.1.gz \
    share/man/man1/dospager.1.gz
}

# debian_version SOURCE_DIR: the packages' version, as dpkg reads debian/changelog.
debian_version() { dpkg-parsechangelog -l "$1/debian/changelog" -S Version; }

# The binary packages of the source pager-bravolt.
packages() { printf '%s\n' dospager bravolt; }

# package_files PACKAGE: the files of the binary package PACKAGE under /usr, one per
# line, sorted: what `cmake --install` puts there that is its own (the sample is the
# pager's, in its documentation folder), with its changelog and copyright file.
package_files() {
  {
    case $1 in
      dospager) printf '%s\n' bin/dospager share/man/man1/dospager.1.gz share/doc/dospager/welcome.txt ;;
      bravolt) printf '%s\n' bin/bravolt share/man/man1/bravolt.1.gz ;;
    esac
    printf '%s\n' "share/doc/$1/changelog.Debian.gz" "share/doc/$1/copyright" "share/lintian/overrides/$1"
  } | sort
}

# package_depends PACKAGE: the packages PACKAGE depends on, one per line, sorted,
# without versions: the libraries its program links, as dpkg-shlibdeps finds them,
# and SDL2, which bravolt loads when it plays through a driver other than
# PulseAudio's (debian/control names it, with the lowest version its functions
# need). dospager needs only what a minbase root has; the sound is bravolt's alone.
package_depends() {
  case $1 in
    dospager) printf '%s\n' libc6 libtinfo6 ;;
    bravolt) printf '%s\n' libc6 libpulse0 libsdl2-2.0-0 ;;
  esac
}

# depends_names "FIELD": the package names of a Depends field, one per line, sorted.
depends_names() { sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$1" | sed '/^$/d' | sort; }

# The bytes the pager writes on standard output for a file it cannot open.
file_not_found_message() { printf 'FILE NOT FOUND!!      \r\n'; }

# ---- A terminal of our own -----------------------------------------------------

pane_tool() { python3 "$(dirname "${BASH_SOURCE[0]}")/../support/pbtest/tmux.py" "$@"; }

# term_start NAME COMMAND: runs COMMAND (a shell command line) in an 80x25 tmux pane
# on a server of its own, with a UTF-8 locale and a HOME, XDG_RUNTIME_DIR,
# TMUX_TMPDIR and HISTFILE of its own, all in $work/NAME.pane, which goes with $work.
# Its standard output and error go to $work/NAME.out and $work/NAME.err.
term_start() {
  local name=$1 command=$2
  at_exit "pane_tool close '$work/$name.pane' 2>/dev/null"
  pane_tool start "$work/$name.pane" -- \
    "export LC_ALL=C.UTF-8; ($command) >'$work/$name.out' 2>'$work/$name.err'"
}

# term_wait_for NAME TEXT: waits up to ten seconds until the pane shows TEXT.
term_wait_for() {
  pane_tool wait "$work/$1.pane" "$2" --timeout 10 && return 0
  fail "$1: the screen never showed [$2]"
  [ -e "$work/$1.err" ] && sed 's/^/  stderr: /' "$work/$1.err" >&2
  return 1
}

# term_keys NAME KEY...: types keys in tmux's names (Escape, q, PgDn, ...).
term_keys() {
  local name=$1
  shift
  pane_tool keys "$work/$name.pane" "$@"
}

# term_status NAME: waits up to ten seconds for the command to end and prints its
# exit status, or "running".
term_status() { pane_tool status "$work/$1.pane" --timeout 10; }
