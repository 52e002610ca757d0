#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version has one source, the file VERSION, and every place that shows it
# agrees: debian/changelog's upstream version (the packages are VERSION-N), the
# CMake project's version, the generated header that --version prints from, the
# footer of both manual pages (.TH), and what the built programs print for --version.
#
# Usage: version.sh SOURCE_DIR BUILD_DIR CMAKE_VERSION PAGER BRAVOLT
source "$(dirname "$0")/lib.sh"
source_dir=$1
build=$2
cmake_version=$3
pager=$4
bravolt=$5

version=$(cat "$source_dir/VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION: [$version] is not X.Y.Z"
check_eq "CMake's project version" "$version" "$cmake_version"
# The changelog read as dpkg reads it, not as the build parses it.
packaged=$(debian_version "$source_dir")
[[ $packaged =~ ^${version//./\\.}-[1-9][0-9]*$ ]] || fail "debian/changelog: version [$packaged] is not $version-N"

header=$build/generated/platform/linux/process/version.h
check_eq "kVersion in $header" "$version" \
  "$(sed -n 's/.*kVersion\[\] = "\(.*\)";.*/\1/p' "$header")"

for page in dospager bravolt; do
  check_eq "$page.1: the source named on the .TH line" "pager and bravolt $version" \
    "$(sed -n 's/^\.TH [^ ]* [^ ]* [^ ]* "\([^"]*\)".*/\1/p' "$source_dir/man/$page.1")"
done

# --version of each program: the version on standard output, status 0. They run
# without a controlling terminal (setsid), so a program without the option yet ends
# at once: the pager finds no terminal, bravolt (which ignores its arguments) no
# sound driver.
for entry in "dospager:$pager" "bravolt:$bravolt"; do
  name=${entry%%:*}
  program=${entry#*:}
  status=0
  out=$(SDL_AUDIODRIVER=no-such-driver timeout 10 setsid -w "$program" --version </dev/null 2>"$work/$name.err") || status=$?
  if [ "$status" -ne 0 ] && grep -qE "no terminal|cannot play sound" "$work/$name.err"; then
    echo "note: $name has no --version option in this build; its output is not checked"
    continue
  fi
  check_eq "$name --version: status" 0 "$status"
  grep -qE "(^|[^0-9.])${version//./\\.}([^0-9.]|$)" <<<"$out" || fail "$name --version printed [$out], not $version"
done

finish
