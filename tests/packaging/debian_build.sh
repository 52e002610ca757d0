#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages built in a fresh Debian 12 root as a build daemon builds them: by an
# ordinary user (made with useradd, no home folder: HOME=/nonexistent), without a
# network (a network namespace of its own, only its loopback), without a terminal
# (a new session, standard input /dev/null), with the build dependencies of
# debian/control alone.
#
# Twice: first with the build profile and option nocheck, with only the build
# dependencies that profile keeps, so that the tests do not run (and their
# dependencies, marked <!nocheck>, are not needed); then with every build
# dependency, when the tests that need no terminal, sound server, network or home
# folder run and pass. Both builds make the two packages and their -dbgsym packages.
# Last `autopkgtest . -- null` in the unbuilt source tree, which builds the packages
# itself and runs the autopkgtests on them: every test passes.
#
# The root is made as for packaging.debian_root (tests/packaging/root.sh), and the
# test is skipped (status 77) without root or the mirror in the same way.
#
# Usage: debian_build.sh SOURCE_DIR VERSION CACHE_DIR
set -euo pipefail
source "$(dirname "$0")/root.sh"
root_enter "$0" "$@"
source "$(dirname "$0")/lib.sh"
source_dir=$(realpath "$1")
version=$2
arch=$(dpkg --print-architecture)
root_make "$3"

apt_in_root update update || { fail "apt-get update in the root failed"; finish; }
apt_in_root build-essential install --no-install-recommends build-essential ||
  { fail "installing build-essential failed"; finish; }
inroot useradd --no-create-home --home-dir /nonexistent --shell /bin/sh builder
builder=$(inroot id -u builder)

# build NAME ENVIRONMENT...: dpkg-buildpackage -us -uc -b as the builder, in a fresh
# copy of the files git tracks, in /build-NAME; its output in $work/NAME.log.
build() {
  local name=$1
  shift
  local tree=/build-$name/pager-bravolt
  mkdir -p "$root$tree"
  (cd "$source_dir" && git ls-files -z | tar -c --null -T - -f -) | tar -x -C "$root$tree"
  chown -R "$builder:$builder" "$root/build-$name"
  unshare --net chroot "$root" /usr/bin/setpriv --reuid="$builder" --regid="$builder" --init-groups \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 "$@" \
    setsid -w sh -c 'echo "network: $(awk "NR > 2 {print \$1}" /proc/net/dev | tr "\n" " ")"
                     echo "home: $HOME $([ -e "$HOME" ] && echo exists || echo missing)"
                     echo "user: $(id -u)"
                     cd "$1" && dpkg-buildpackage -us -uc -b' sh "$tree" </dev/null >"$work/$name.log" 2>&1
}

# built NAME: checks the build's conditions and what it made.
built() {
  local name=$1 package
  check_eq "$name: the network of the build" "network: lo: " "$(grep -m1 '^network: ' "$work/$name.log")"
  check_eq "$name: the home folder of the build" "home: /nonexistent missing" "$(grep -m1 '^home: ' "$work/$name.log")"
  check_eq "$name: the user of the build" "user: $builder" "$(grep -m1 '^user: ' "$work/$name.log")"
  for package in $(packages); do
    for file in "${package}_${version}_${arch}.deb" "${package}-dbgsym_${version}_${arch}.deb"; do
      [ -f "$root/build-$name/$file" ] || fail "$name: the build made no $file"
    done
    check_eq "$name: $package's files" "$(package_files "$package" | sed 's|^|./usr/|')" \
      "$(dpkg-deb -c "$root/build-$name/${package}_${version}_${arch}.deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
  done
}

# ---- nocheck: the profile's build dependencies, no tests -----------------------------

mkdir -p "$root/tmp/source"
(cd "$source_dir" && git ls-files -z | tar -c --null -T - -f -) | tar -x -C "$root/tmp/source"
apt_in_root build-dep-nocheck build-dep --no-install-recommends -P nocheck ./source/ ||
  { fail "apt-get build-dep -P nocheck failed"; finish; }
# The tests' own dependencies are left out by the profile.
for package in libgtest-dev ncurses-term; do
  [ "$(inroot dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ] ||
    fail "apt-get build-dep -P nocheck installed $package"
done
status=0
build nocheck DEB_BUILD_OPTIONS="nocheck parallel=4" DEB_BUILD_PROFILES=nocheck || status=$?
if [ "$status" -ne 0 ]; then
  tail -40 "$work/nocheck.log" >&2
  fail "the build with nocheck failed (status $status)"
else
  built nocheck
  ! grep -qE 'tests passed|tests failed|Test +#[0-9]+:' "$work/nocheck.log" || fail "the build with nocheck ran tests"
fi

# ---- Every build dependency: the tests run -------------------------------------------

apt_in_root build-dep build-dep --no-install-recommends ./source/ || { fail "apt-get build-dep failed"; finish; }
status=0
build check DEB_BUILD_OPTIONS="parallel=4" || status=$?
if [ "$status" -ne 0 ]; then
  tail -60 "$work/check.log" >&2
  fail "the build with its tests failed (status $status)"
else
  built check
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$work/check.log" || true)
  [[ $summary == "100% tests passed, 0 tests failed out of "* ]] || fail "the build's tests: [$summary]"
  for kind in 'pager\.' 'tune\.Interpreter' 'tune\.WavRender' 'KeyDecoder\.' 'TerminalDescription\.' 'model\.'; do
    grep -qE "Test +#[0-9]+: $kind[^ ]* \.+ +Passed" "$work/check.log" || fail "the build ran no test $kind"
  done
  echo "the build in the root: $summary"
fi

# ---- autopkgtest from the source tree alone ------------------------------------------

# `autopkgtest . -- null` in the unbuilt tree, as a maintainer runs it: autopkgtest
# builds the packages itself (with the build dependencies installed above), installs
# them and runs every test of debian/tests/control on them in this root.
apt_in_root autopkgtest-install install --no-install-recommends autopkgtest ||
  { fail "installing autopkgtest failed"; finish; }
status=0
inroot sh -c 'cd /tmp/source && autopkgtest --build-parallel=4 --output-dir /tmp/autopkgtest-out . -- null' \
  >"$work/autopkgtest.log" 2>&1 || status=$?
summary=$(cat "$root/tmp/autopkgtest-out/summary" 2>/dev/null || true)
echo "autopkgtest . -- null in the root:"$'\n'"$summary"
expected=$(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control" | tr ' ,' '\n\n' | sed '/^$/d' | sort)
check_eq "the autopkgtests that ran" "$expected" "$(awk '{print $1}' <<<"$summary" | sort)"
failed=$(awk '$2 != "PASS"' <<<"$summary")
if [ "$status" -ne 0 ] || [ -n "$failed" ] || [ -z "$summary" ]; then
  fail "autopkgtest . -- null ended with status $status; not passed:"$'\n'"$failed"
  tail -60 "$work/autopkgtest.log" >&2
fi
grep -q 'dpkg-buildpackage' "$work/autopkgtest.log" || fail "autopkgtest . did not build the packages"

finish
