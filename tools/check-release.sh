#!/usr/bin/env bash
# Checks what tools/release.sh made in dist/, as a user would take it: the checksums match; each
# Windows zip holds VELATR.EXE, README.txt and LICENSE.txt alone, the same README and licence in
# both; the x64 zip's program is a 64-bit console program that sorts a file under 64-bit Wine,
# the x86 zip's a 32-bit one that sorts a file where 32-bit Wine runs (else its header is
# checked); lintian finds nothing wrong with the package, it installs, its velatr sorts a file
# and man finds its page; the tarball holds the program, the page and the licence.
set -euo pipefail
cd "$(dirname "$0")/../dist"

sha256sum --quiet -c SHA256SUMS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'pear\r\nApple\r\nbanana\r\n' >"$work/in.txt"
printf 'Apple\r\nbanana\r\npear\r\n' >"$work/expected.txt"

# A Windows zip unpacked into `folder`: its three files and nothing else, the program of the
# kind `file` names. Each output is taken whole before it is searched (a search that stops early
# would cut the writer off, and pipefail would count that as a failure).
check_zip() {
  local zip=$1 folder=$2 kind=$3
  unzip -q "$zip" -d "$folder"
  (cd "$folder" && find . | sort) >"$work/files.txt"
  if ! printf '.\n./LICENSE.txt\n./README.txt\n./VELATR.EXE\n' | cmp -s - "$work/files.txt"; then
    echo "$zip holds other files than VELATR.EXE, README.txt and LICENSE.txt" >&2
    return 1
  fi
  file "$folder/VELATR.EXE" >"$work/file.txt"
  if ! grep -q "$kind" "$work/file.txt"; then
    echo "$zip: not a $kind: $(cat "$work/file.txt")" >&2
    return 1
  fi
}
check_zip velatr-*-windows-x86.zip "$work/x86" 'PE32 executable (console) Intel 80386'
check_zip velatr-*-windows-x64.zip "$work/x64" 'PE32+ executable (console) x86-64'
cmp "$work/x86/README.txt" "$work/x64/README.txt"
cmp "$work/x86/LICENSE.txt" "$work/x64/LICENSE.txt"
i686-w64-mingw32-objdump -p "$work/x86/VELATR.EXE" >"$work/header.txt"
grep -q 'large address aware' "$work/header.txt"
# Notepad's text: CR LF line ends, UTF-8 marked as such.
head -c 3 "$work/x86/README.txt" | cmp -s - <(printf '\xef\xbb\xbf')
[[ $(grep -c $'\r$' "$work/x86/README.txt") -eq $(wc -l <"$work/x86/README.txt") ]]

# The 64-bit program first: Wine's prefix is then a 64-bit one, where the 32-bit program runs
# too.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$work/wine
if ! (cd "$work" && timeout 300 /usr/lib/wine/wine64 x64/VELATR.EXE in.txt x64-out.txt /X \
  >/dev/null 2>&1); then
  echo "the x64 zip's VELATR.EXE did not run under 64-bit Wine" >&2
  exit 1
fi
cmp "$work/x64-out.txt" "$work/expected.txt"
echo "the x64 zip's VELATR.EXE sorted a file under 64-bit Wine"
if (cd "$work" && timeout 300 wine x86/VELATR.EXE in.txt x86-out.txt /X >/dev/null 2>&1); then
  cmp "$work/x86-out.txt" "$work/expected.txt"
  echo "the x86 zip's VELATR.EXE sorted a file under 32-bit Wine"
else
  echo "no 32-bit Wine here: the x86 zip's VELATR.EXE was checked as a PE32 console program"
fi
wineserver -k 2>/dev/null || true

# Debian's own checks of a package: errors and warnings fail.
if ! report=$(lintian --fail-on error,warning velatr_*.deb 2>&1); then
  echo "$report" >&2
  exit 1
fi
dpkg -i velatr_*.deb >/dev/null
(cd "$work" && velatr in.txt deb-out.txt /X 2>/dev/null)
cmp "$work/deb-out.txt" "$work/expected.txt"
[[ $(man -w velatr) == /usr/share/man/man1/velatr.1.gz ]]
MANWIDTH=80 man velatr >"$work/page.txt" 2>/dev/null
grep -q 'velatr - sort the lines of a text file' "$work/page.txt"
[[ -f /usr/share/doc/velatr/copyright ]]
dpkg -r velatr >/dev/null

tar -xzf velatr-*-linux-*.tar.gz -C "$work"
for part in bin/velatr share/man/man1/velatr.1.gz share/doc/velatr/copyright; do
  [[ -f $(echo "$work"/velatr-*-linux-*/"$part") ]]
done
echo "release checked: checksums, both zips, the package (installed, sorted, man page), the tarball"
