#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as a user does (scripts/package, that is
# dpkg-buildpackage on the release tarball) into OUT_DIR and looks at them without
# installing them: the source package in format 3.0 (quilt), whose .orig.tar.gz is
# the release tarball byte for byte, the two binary packages dospager and bravolt
# and their -dbgsym packages; lintian --pedantic finds nothing on them nor on the
# source package, not even an informational tag that no override explains (but
# newer-standards-version, where this machine's lintian is older than the policy
# the package follows); the control fields, each package's
# Depends exactly the libraries its program links; exactly each package's files
# under /usr, owned by root, with no `pager` anywhere; the programs linked against
# the system's shared libraries with Debian's hardening, stripped, their debug
# symbols in their -dbgsym packages; the tests that run at build time ran. The
# packages are left in OUT_DIR for the tests that install them.
#
# Usage: deb.sh SOURCE_DIR OUT_DIR VERSION
source "$(dirname "$0")/lib.sh"
source_dir=$1
out=$2
upstream=$3
version=$(debian_version "$source_dir")
check_eq "the upstream part of debian/changelog's version" "$upstream" "${version%-*}"

arch=$(dpkg --print-architecture)
changes="$out/pager-bravolt_${version}_${arch}.changes"
rm -rf "$out"
if ! "$source_dir/scripts/package" "$out" >"$work/package.log" 2>&1; then
  cat "$work/package.log" >&2
  fail "scripts/package failed"
  finish
fi
dsc=$out/pager-bravolt_${version}.dsc
orig=$out/pager-bravolt_${upstream}.orig.tar.gz
made=("$changes" "$out/pager-bravolt_${version}_${arch}.buildinfo" "$dsc" "$orig"
      "$out/pager-bravolt_${version}.debian.tar.xz")
for package in $(packages); do
  made+=("$out/${package}_${version}_${arch}.deb" "$out/${package}-dbgsym_${version}_${arch}.deb")
done
for file in "${made[@]}"; do
  [ -f "$file" ] || fail "scripts/package made no $(basename "$file"); it made: $(ls "$out")"
done
check_eq "files scripts/package made" "$(printf '%s\n' "${made[@]##*/}" | sort)" "$(ls "$out" | sort)"
[ "$failures" -eq 0 ] || finish

# The build ran the tests that need no terminal and no sound server, and all
# passed: some of each kind (the pager and the tune player on the simulated PC, the
# renderer, the terminal's tables, the models), none that plays through a sound
# server, and not the check of a developer's folders.
build_log=$source_dir/build-package/build.log
grep -qE '^100% tests passed, 0 tests failed out of [0-9]+$' "$build_log" ||
  fail "the build log shows no passing run of the tests: $(grep -E 'tests (passed|failed)' "$build_log")"
for kind in 'pager\.' 'tune\.Interpreter' 'tune\.SquareWave' 'tune\.WavRender' 'KeyDecoder\.' 'Cp437\.' \
            'TerminalDescription\.' 'model\.pager_sim_vs_model' 'model\.tune_trace_vs_model'; do
  grep -qE "Test +#[0-9]+: $kind[^ ]* \.+ +Passed" "$build_log" || fail "the build ran no test $kind"
done
for left_out in 'tune\.EndToEnd' 'leftovers\.' 'terminal\.' 'packaging\.'; do
  ! grep -qE "Test +#[0-9]+: $left_out" "$build_log" || fail "the build ran the tests $left_out"
done

# lintian on the .changes checks it and every package it names, the source package
# too. With -I and --pedantic it shows every tag but those an override explains. A
# lintian older than the package's Standards-Version (Debian 12's knows policy up to
# 4.6.2) says so, and nothing else may show.
standards=$(sed -n 's/^Standards-Version: //p' "$source_dir/debian/control")
lintian --pedantic -I -E "$changes" >"$work/lintian.out" 2>&1 || true
tags=$(grep -E '^[EWIPXO]: ' "$work/lintian.out" |
       grep -vE "^W: pager-bravolt source: newer-standards-version ${standards//./\\.} \(current is [0-9.]+\)$" || true)
[ -z "$tags" ] || fail "lintian --pedantic on the packages:"$'\n'"$tags"

# The source package: 3.0 (quilt), its upstream tarball the release's byte for byte
# (scripts/release), the autopkgtests declared, both binary packages named.
check_eq "Format of the .dsc" "Format: 3.0 (quilt)" "$(grep '^Format: ' "$dsc")"
grep -qx 'Testsuite: autopkgtest' "$dsc" || fail "the .dsc declares no autopkgtest"
check_eq "binary packages of the .dsc" "Binary: dospager, bravolt" "$(grep '^Binary: ' "$dsc")"
"$source_dir/scripts/release" "$work/release" >/dev/null || fail "scripts/release failed"
cmp -s "$orig" "$work/release/pager-bravolt-$upstream.tar.gz" ||
  fail "the .orig.tar.gz is not the release tarball of scripts/release"
grep -q '^[^/]*/debian/' <<<"$(tar -tzf "$orig")" && fail "the .orig.tar.gz holds a debian/ folder"

for package in $(packages); do
  deb="$out/${package}_${version}_${arch}.deb"
  field() { dpkg-deb -f "$deb" "$1"; }
  check_eq "$package: Package" "$package" "$(field Package)"
  check_eq "$package: Source" pager-bravolt "$(field Source)"
  check_eq "$package: Version" "$version" "$(field Version)"
  check_eq "$package: Architecture" "$arch" "$(field Architecture)"
  check_eq "$package: Maintainer" "$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")" "$(field Maintainer)"
  [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "$package: Maintainer [$(field Maintainer)] is not NAME <ADDRESS>"
  check_eq "$package: Section" "$(case $package in bravolt) echo sound ;; *) echo utils ;; esac)" "$(field Section)"
  check_eq "$package: Multi-Arch" foreign "$(field Multi-Arch)"
  check_eq "$package: Depends" "$(package_depends "$package")" "$(depends_names "$(field Depends)")"
  # Each library with a lowest version, as dpkg-shlibdeps writes them.
  for library in $(package_depends "$package"); do
    grep -qE "(^|, )$library \(>= [^)]+\)(,|$)" <<<"$(field Depends)" ||
      fail "$package: Depends has no versioned $library: [$(field Depends)]"
  done
  for other in Recommends Suggests Pre-Depends Conflicts Breaks Provides; do
    [ -z "$(field "$other")" ] || fail "$package: $other: [$(field "$other")]"
  done

  listing=$(dpkg-deb -c "$deb")
  check_eq "$package: files" "$(package_files "$package" | sed 's|^|./usr/|')" \
    "$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)"
  strangers=$(awk '$2 != "root/root"' <<<"$listing")
  [ -z "$strangers" ] || fail "$package: entries not owned by root:"$'\n'"$strangers"
  open_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing")
  [ -z "$open_dirs" ] || fail "$package: directories not of mode 755:"$'\n'"$open_dirs"
  grep -qE "^-rwxr-xr-x .* \./usr/bin/$package\$" <<<"$listing" || fail "$package: /usr/bin/$package is not an executable of mode 755"
  grep -qE '/pager$' <<<"$listing" && fail "$package holds a file named pager"

  # The copyright file is the licence's, machine-readable; the changelog is the
  # project's.
  dpkg-deb -x "$deb" "$work/unpacked"
  doc=$work/unpacked/usr/share/doc/$package
  head -1 "$doc/copyright" | grep -qF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not in the machine-readable format"
  grep -q '^License: Expat$' "$doc/copyright" || fail "$package: copyright does not name the Expat (MIT) licence"
  cmp -s <(gzip -dc "$doc/changelog.Debian.gz") "$source_dir/debian/changelog" ||
    fail "$package: changelog.Debian.gz is not debian/changelog"
  cmp -s <(gzip -dc "$work/unpacked/usr/share/man/man1/$package.1.gz") "$source_dir/man/$package.1" ||
    fail "$package: its manual page is not man/$package.1"
  dpkg-deb -x "$out/${package}-dbgsym_${version}_${arch}.deb" "$work/dbgsym"
done
cmp -s "$work/unpacked/usr/share/doc/dospager/welcome.txt" "$source_dir/samples/welcome.txt" ||
  fail "dospager: the sample is not samples/welcome.txt"

# What each package says it is: the pager shows DOS text files; bravolt plays music
# strings and writes WAV files (not only a fixed tune).
description() { dpkg-deb -f "$out/${1}_${version}_${arch}.deb" Description; }
grep -qi 'DOS text file' <<<"$(description dospager)" || fail "dospager's Description: $(description dospager)"
for words in 'music strings' 'WAV file'; do
  grep -qi "$words" <<<"$(description bravolt)" || fail "bravolt's Description does not say [$words]: $(description bravolt)"
done
[ "$(description dospager | head -1)" != "$(description bravolt | head -1)" ] || fail "both packages have one synopsis"

# The programs: dynamically linked against the shared libraries, built with the
# hardening flags (PIE, full RELRO with bind-now, fortified functions), stripped,
# no .comment; their debug symbols are in their -dbgsym packages under their build
# IDs.
for program in dospager bravolt; do
  binary=$work/unpacked/usr/bin/$program
  dynamic=$(readelf -d "$binary")
  grep -q 'Shared library: \[libc\.so\.6\]' <<<"$dynamic" || fail "$program does not link the shared C library"
  grep -qE 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program is not linked with bind-now"
  grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "$program is not a PIE"
  # Each listing taken whole before it is searched: grep -q ends at the first match,
  # and a longer listing would end its writer by SIGPIPE, a failure under pipefail.
  segments=$(readelf -lW "$binary" 2>/dev/null)
  sections=$(readelf -SW "$binary")
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO segment"
  grep -q INTERP <<<"$segments" || fail "$program has no program interpreter (a static binary)"
  grep -q ' \.comment ' <<<"$sections" && fail "$program has a .comment section"
  grep -q ' \.symtab ' <<<"$sections" && fail "$program is not stripped"
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$program is not stripped: $(file -b "$binary")"
  build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  debug=$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
  if [ -z "$build_id" ] || [ ! -f "$debug" ]; then
    fail "$program: no debug symbols for build ID [$build_id] in the -dbgsym packages"
  else
    readelf -SW "$debug" | grep -q ' \.debug_info ' || fail "$program: $debug holds no .debug_info"
  fi
  # Its -dbgsym package holds its symbols, not the other program's.
  grep -q "/${build_id:2}\.debug$" <<<"$(dpkg-deb -c "$out/${program}-dbgsym_${version}_${arch}.deb")" ||
    fail "$program: ${program}-dbgsym does not hold ${build_id:2}.debug"
done
grep -q 'Shared library: \[libtinfo\.so\.6\]' <<<"$(readelf -d "$work/unpacked/usr/bin/dospager")" ||
  fail "dospager does not link the shared terminfo library"
# Fortified string, memory and format functions where the compiler could check
# sizes (_FORTIFY_SOURCE); __stack_chk_fail is the stack protector's.
for program in dospager bravolt; do
  grep -v __stack_chk_fail <<<"$(nm -D "$work/unpacked/usr/bin/$program")" | grep -q '__[a-z]*_chk@' ||
    fail "$program calls no fortified function (_FORTIFY_SOURCE)"
done

finish
