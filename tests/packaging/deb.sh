#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, into OUT_DIR, and looks
# inside it without installing it: the control fields (name, version, architecture,
# the runtime libraries as dependencies), exactly the installed layout under /usr,
# owned by root, with no `pager` anywhere. The package is left in OUT_DIR for the
# system test.
#
# Usage: deb.sh BUILD_DIR OUT_DIR VERSION
source "$(dirname "$0")/lib.sh"
build=$1
out=$2
version=$3

arch=$(dpkg --print-architecture)
deb="$out/pager-bravolt_${version}_${arch}.deb"
rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
  finish
fi
rm -rf "$out/_CPack_Packages"
[ -f "$deb" ] || { fail "no $deb; cpack made: $(ls "$out")"; finish; }

field() { dpkg-deb -f "$deb" "$1"; }
check_eq "Package" pager-bravolt "$(field Package)"
check_eq "Version" "$version" "$(field Version)"
check_eq "Architecture" "$arch" "$(field Architecture)"
check_eq "Maintainer" "pager and bravolt developers" "$(field Maintainer)"
check_eq "Section" utils "$(field Section)"
depends=$(field Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
# dospager links the terminfo library and the C library, bravolt the C library and SDL.
for library in libc6 libtinfo6 libsdl2-2.0-0; do
  grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: [$depends]"
done

listing=$(dpkg-deb -c "$deb")
check_eq "files in the package" "$(expected_files | sed 's|^|./usr/|')" \
  "$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)"
strangers=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$strangers" ] || fail "entries not owned by root:"$'\n'"$strangers"
open_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing")
[ -z "$open_dirs" ] || fail "directories not of mode 755:"$'\n'"$open_dirs"
for program in ./usr/bin/dospager ./usr/bin/bravolt; do
  grep -qE "^-rwxr-xr-x .* $program\$" <<<"$listing" || fail "$program is not an executable of mode 755"
done
grep -qE '/pager$' <<<"$listing" && fail "the package holds a file named pager"

# The programs in the package are stripped: what they need to run, and no more.
dpkg-deb -x "$deb" "$work/unpacked"
for program in dospager bravolt; do
  [[ $(file "$work/unpacked/usr/bin/$program") == *", stripped"* ]] || fail "$program is not stripped"
done

finish
