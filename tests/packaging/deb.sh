#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as a user does (scripts/package, that is
# dpkg-buildpackage) into OUT_DIR and looks at it without installing it: lintian
# --pedantic finds nothing, not even an informational tag that no override explains;
# the control fields; exactly the installed layout under /usr, owned by root, with no
# `pager` anywhere; the programs linked against the system's shared libraries with
# Debian's hardening, stripped, their debug symbols in the -dbgsym package. The
# package is left in OUT_DIR for the tests that install it.
#
# Usage: deb.sh SOURCE_DIR OUT_DIR VERSION
source "$(dirname "$0")/lib.sh"
source_dir=$1
out=$2
version=$3

arch=$(dpkg --print-architecture)
deb="$out/pager-bravolt_${version}_${arch}.deb"
dbgsym="$out/pager-bravolt-dbgsym_${version}_${arch}.deb"
changes="$out/pager-bravolt_${version}_${arch}.changes"
rm -rf "$out"
if ! "$source_dir/scripts/package" "$out" >"$work/package.log" 2>&1; then
  cat "$work/package.log" >&2
  fail "scripts/package failed"
  finish
fi
for file in "$deb" "$dbgsym" "$changes" "$out/pager-bravolt_${version}_${arch}.buildinfo"; do
  [ -f "$file" ] || fail "scripts/package made no $(basename "$file"); it made: $(ls "$out")"
done
[ "$failures" -eq 0 ] || finish

# lintian on the .changes checks it and every package it names. With -I and
# --pedantic it shows every tag but those an override explains.
lintian --pedantic -I -E "$changes" >"$work/lintian.out" 2>&1 || true
tags=$(grep -E '^[EWIPXO]: ' "$work/lintian.out" || true)
[ -z "$tags" ] || fail "lintian --pedantic:"$'\n'"$tags"

field() { dpkg-deb -f "$deb" "$1"; }
check_eq "Package" pager-bravolt "$(field Package)"
check_eq "Version" "$version" "$(field Version)"
check_eq "Architecture" "$arch" "$(field Architecture)"
check_eq "Maintainer" "$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")" "$(field Maintainer)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer [$(field Maintainer)] is not NAME <ADDRESS>"
check_eq "Section" utils "$(field Section)"
depends=$(field Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
# dospager links the terminfo library and the C library, bravolt the C library and SDL.
for library in libc6 libtinfo6 libsdl2-2.0-0; do
  grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: [$depends]"
done

listing=$(dpkg-deb -c "$deb")
check_eq "files in the package" \
  "$({ expected_files; printf '%s\n' share/doc/pager-bravolt/changelog.gz share/doc/pager-bravolt/copyright; } | sed 's|^|./usr/|' | sort)" \
  "$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)"
strangers=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$strangers" ] || fail "entries not owned by root:"$'\n'"$strangers"
open_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing")
[ -z "$open_dirs" ] || fail "directories not of mode 755:"$'\n'"$open_dirs"
for program in ./usr/bin/dospager ./usr/bin/bravolt; do
  grep -qE "^-rwxr-xr-x .* $program\$" <<<"$listing" || fail "$program is not an executable of mode 755"
done
grep -qE '/pager$' <<<"$listing" && fail "the package holds a file named pager"

# The copyright file is the licence's, machine-readable; the changelog is the
# project's.
dpkg-deb -x "$deb" "$work/unpacked"
doc=$work/unpacked/usr/share/doc/pager-bravolt
head -1 "$doc/copyright" | grep -qF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "copyright does not name the Expat (MIT) licence"
cmp -s <(gzip -dc "$doc/changelog.gz") "$source_dir/debian/changelog" || fail "changelog.gz is not debian/changelog"

# The programs: dynamically linked against the shared libraries, built with the
# hardening flags (PIE, full RELRO with bind-now, fortified functions), stripped,
# no .comment; their debug symbols are in the -dbgsym package under their build IDs.
dpkg-deb -x "$dbgsym" "$work/dbgsym"
for program in dospager bravolt; do
  binary=$work/unpacked/usr/bin/$program
  dynamic=$(readelf -d "$binary")
  grep -q 'Shared library: \[libc\.so\.6\]' <<<"$dynamic" || fail "$program does not link the shared C library"
  grep -qE 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program is not linked with bind-now"
  grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "$program is not a PIE"
  readelf -lW "$binary" 2>/dev/null | grep -q GNU_RELRO || fail "$program has no RELRO segment"
  readelf -lW "$binary" 2>/dev/null | grep -q INTERP || fail "$program has no program interpreter (a static binary)"
  readelf -SW "$binary" | grep -q ' \.comment ' && fail "$program has a .comment section"
  readelf -SW "$binary" | grep -q ' \.symtab ' && fail "$program is not stripped"
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$program is not stripped: $(file -b "$binary")"
  build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  debug=$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
  if [ -z "$build_id" ] || [ ! -f "$debug" ]; then
    fail "$program: no debug symbols for build ID [$build_id] in the -dbgsym package"
  else
    readelf -SW "$debug" | grep -q ' \.debug_info ' || fail "$program: $debug holds no .debug_info"
  fi
done
grep -q 'Shared library: \[libtinfo\.so\.6\]' <<<"$(readelf -d "$work/unpacked/usr/bin/dospager")" ||
  fail "dospager does not link the shared terminfo library"
# Fortified string, memory and format functions where the compiler could check
# sizes (_FORTIFY_SOURCE); __stack_chk_fail is the stack protector's.
for program in dospager bravolt; do
  nm -D "$work/unpacked/usr/bin/$program" | grep -v __stack_chk_fail | grep -q '__[a-z]*_chk@' ||
    fail "$program calls no fortified function (_FORTIFY_SOURCE)"
done

finish
