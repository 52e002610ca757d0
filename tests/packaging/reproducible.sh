#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of one commit give byte-identical packages: the source package (the
# release tarball among it), both binary packages and both -dbgsym packages. Each build runs scripts/package in a clone of its own, at a
# path of its own, and the second one also with another umask, time zone and locale,
# at another time, and with DEB_BUILD_OPTIONS=nocheck, as a build daemon may build:
# what may leak into a package unless the build keeps it out (dates come from the
# changelog through SOURCE_DATE_EPOCH, paths are mapped by -ffile-prefix-map; the
# tests, built or not, are no part of the packages). Both run at once.
#
# Usage: reproducible.sh SOURCE_DIR
source "$(dirname "$0")/lib.sh"
source_dir=$1

if ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null; then
  echo "skipped: $source_dir is not a git checkout with a commit to build"
  exit 77
fi
commit=$(git -C "$source_dir" rev-parse HEAD)
for n in 1 2; do
  git clone -q --no-hardlinks "$source_dir" "$work/clone-$n/tree$n" 2>"$work/clone-$n.log" ||
    { cat "$work/clone-$n.log" >&2; fail "git clone $n failed"; finish; }
  git -C "$work/clone-$n/tree$n" checkout -q --detach "$commit"
done

build() {
  local n=$1
  "$work/clone-$n/tree$n/scripts/package" "$work/out-$n" >"$work/build-$n.log" 2>&1
}
build 1 &
first=$!
(
  umask 0002
  sleep 2  # a build at another second
  TZ=Pacific/Kiritimati LC_ALL=C LANG=C DEB_BUILD_OPTIONS=nocheck build 2
) &
second=$!
wait "$first" || { cat "$work/build-1.log" >&2; fail "the first build failed"; }
wait "$second" || { cat "$work/build-2.log" >&2; fail "the second build failed"; }
[ "$failures" -eq 0 ] || finish

# The first build ran its tests, the second none.
log() { cat "$work/clone-$1/tree$1/build-package/build.log"; }
grep -qE '^100% tests passed, 0 tests failed out of [0-9]+$' <<<"$(log 1)" || fail "the first build ran no tests"
! grep -qE 'tests passed|tests failed' <<<"$(log 2)" || fail "the build with nocheck ran tests"

debs=$(cd "$work/out-1" && ls ./*.deb)
version=$(debian_version "$source_dir")
arch=$(dpkg --print-architecture)
check_eq "the packages built" \
  "$(for p in $(packages); do printf './%s_%s_%s.deb\n' "$p" "$version" "$arch" "$p-dbgsym" "$version" "$arch"; done | sort)" \
  "$(sort <<<"$debs")"
check_eq "the packages of the second build" "$debs" "$(cd "$work/out-2" && ls ./*.deb)"
for deb in $debs; do
  if ! cmp -s "$work/out-1/$deb" "$work/out-2/$deb"; then
    fail "${deb#./} differs between the two builds:"
    for n in 1 2; do
      mkdir -p "$work/x$n"
      dpkg-deb -c "$work/out-$n/$deb" >"$work/x$n/listing"
      dpkg-deb -R "$work/out-$n/$deb" "$work/x$n/tree"
    done
    diff "$work/x1/listing" "$work/x2/listing" >&2 || true
    diff -r "$work/x1/tree" "$work/x2/tree" >&2 || true
  fi
done
# The source package too: the release tarball (its .orig.tar.gz), the packaging and
# the .dsc that names both by their sums.
for file in "pager-bravolt_${version%-*}.orig.tar.gz" "pager-bravolt_$version.debian.tar.xz" "pager-bravolt_$version.dsc"; do
  cmp -s "$work/out-1/$file" "$work/out-2/$file" || fail "$file differs between the two builds"
done

finish
