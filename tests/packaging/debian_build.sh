#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages built in a fresh root of a Debian release (SUITE: bookworm, trixie
# or sid) as a build daemon builds them: from the source package (the release
# tarball and debian/, as scripts/package makes them, unpacked by dpkg-source -x),
# with no /dev/pts (the tests that need a pseudo-terminal skip, saying so), by an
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
# Then the release's own lintian on the source package and the packages built:
# nothing on Debian 13, the stable release; on Debian 12, whose lintian knows policy
# only up to 4.6.2, only that the package follows a newer one; on unstable, whose
# lintian runs ahead of the release, no error and no warning (its notes are shown).
# Last `autopkgtest . -- null` in the unpacked source tree, which builds the packages
# itself and runs the autopkgtests on them: every test passes.
#
# The root is made as for packaging.debian_root (tests/packaging/root.sh), and the
# test is skipped (status 77) without root or the mirror in the same way.
#
# Usage: debian_build.sh SOURCE_DIR VERSION CACHE_DIR [SUITE]
set -euo pipefail
PB_SUITE=${4:-bookworm}
source "$(dirname "$0")/root.sh"
root_enter "$0" "$@"
source "$(dirname "$0")/lib.sh"
source_dir=$(realpath "$1")
upstream=$2
version=$(debian_version "$source_dir")
arch=$(dpkg --print-architecture)
echo "release: $PB_SUITE"

# The source package, made by scripts/package --source: the release tarball as the
# .orig.tar.gz and debian/ from the files git tracks.
"$source_dir/scripts/package" --source "$work/source" >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; fail "scripts/package --source failed"; finish; }
root_make "$3"

apt_in_root update update || { fail "apt-get update in the root failed"; finish; }
apt_in_root build-essential install --no-install-recommends build-essential ||
  { fail "installing build-essential failed"; finish; }
inroot useradd --no-create-home --home-dir /nonexistent --shell /bin/sh builder
builder=$(inroot id -u builder)

# build NAME ENVIRONMENT...: dpkg-buildpackage -us -uc -b as the builder, in the
# source package unpacked afresh by dpkg-source -x in /build-NAME; its output in
# $work/NAME.log.
build() {
  local name=$1
  shift
  local tree=/build-$name/pager-bravolt-$upstream
  mkdir -p "$root/build-$name"
  cp "$work/source"/* "$root/build-$name/"
  chown -R "$builder:$builder" "$root/build-$name"
  # No pseudo-terminals either, as in a build daemon's root that mounts only /proc:
  # the root's /dev/pts and /dev/ptmx are unmounted in the build's own namespace.
  unshare --net --mount sh -c 'umount "$0/dev/ptmx" && umount "$0/dev/pts" && exec "$@"' "$root" \
    chroot "$root" /usr/bin/setpriv --reuid="$builder" --regid="$builder" --init-groups \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 "$@" \
    setsid -w sh -c 'echo "network: $(awk "NR > 2 {print \$1}" /proc/net/dev | tr "\n" " ")"
                     echo "home: $HOME $([ -e "$HOME" ] && echo exists || echo missing)"
                     echo "user: $(id -u)"
                     echo "pseudo-terminals: $(ls /dev/pts | wc -l)"
                     cd "${1%/*}" && dpkg-source -x --no-check "pager-bravolt_'"$version"'.dsc" >/dev/null &&
                     cd "$1" && dpkg-buildpackage -us -uc -b' sh "$tree" </dev/null >"$work/$name.log" 2>&1
}

# built NAME: checks the build's conditions and what it made.
built() {
  local name=$1 package
  check_eq "$name: the network of the build" "network: lo: " "$(grep -m1 '^network: ' "$work/$name.log")"
  check_eq "$name: the home folder of the build" "home: /nonexistent missing" "$(grep -m1 '^home: ' "$work/$name.log")"
  check_eq "$name: the user of the build" "user: $builder" "$(grep -m1 '^user: ' "$work/$name.log")"
  check_eq "$name: the pseudo-terminals of the build" "pseudo-terminals: 0" "$(grep -m1 '^pseudo-terminals: ' "$work/$name.log")"
  for package in $(packages); do
    for file in "${package}_${version}_${arch}.deb" "${package}-dbgsym_${version}_${arch}.deb"; do
      [ -f "$root/build-$name/$file" ] || fail "$name: the build made no $file"
    done
    check_eq "$name: $package's files" "$(package_files "$package" | sed 's|^|./usr/|')" \
      "$(dpkg-deb -c "$root/build-$name/${package}_${version}_${arch}.deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
  done
}

# ---- nocheck: the profile's build dependencies, no tests -----------------------------

mkdir -p "$root/tmp/unpacked"
cp "$work/source"/* "$root/tmp/unpacked/"
inroot sh -c "cd /tmp/unpacked && dpkg-source -x --no-check pager-bravolt_$version.dsc source >/dev/null" ||
  { fail "dpkg-source -x in the root failed"; finish; }
mv "$root/tmp/unpacked/source" "$root/tmp/source"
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
  grep -qE 'Test +#[0-9]+: tune\.[^ ]* \.+\*+Skipped' "$work/check.log" ||
    fail "no test of the progress line skipped for want of a pseudo-terminal in a build without /dev/pts"
fi

# ---- lintian of the release ------------------------------------------------------------

apt_in_root lintian-install install --no-install-recommends lintian || { fail "installing lintian failed"; finish; }
cp "$work/source"/* "$root/build-check/"
inroot sh -c "cd /build-check && lintian --pedantic -I -E pager-bravolt_$version.dsc \
  $(for package in $(packages); do printf '%s ' "${package}_${version}_$arch.deb" "${package}-dbgsym_${version}_$arch.deb"; done)" \
  >"$work/lintian.out" 2>&1 || true
tags=$(grep -E '^[EWIPXO]: ' "$work/lintian.out" || true)
echo "lintian $(inroot dpkg-query -W -f='${Version}' lintian) in the root:${tags:+$'\n'}${tags:- no tag}"
case $PB_SUITE in
  bookworm) standards=$(sed -n 's/^Standards-Version: //p' "$source_dir/debian/control")
            unexplained=$(grep -vE "^W: pager-bravolt source: newer-standards-version ${standards//./\\.} " <<<"$tags" || true) ;;
  sid) unexplained=$(grep -E '^[EW]: ' <<<"$tags" || true) ;;
  *) unexplained=$tags ;;
esac
[ -z "$unexplained" ] || fail "lintian of $PB_SUITE on the packages:"$'\n'"$unexplained"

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
