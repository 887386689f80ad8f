#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build, the 32-bit Linux build
# under user-mode emulation, and the 32- and 64-bit Windows builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --all

echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== fuzzing"
bash tools/fuzz.sh

# The second is made from a clone of the last commit: the same bytes when the tree is clean.
echo "== release: made twice, from two folders, and checked as a user takes it"
bash tools/release.sh >/dev/null
other=$(mktemp -d)
git clone -q . "$other/velatr"
(cd "$other/velatr" && bash tools/release.sh >/dev/null)
cmp dist/SHA256SUMS "$other/velatr/dist/SHA256SUMS"
rm -rf "$other"
bash tools/check-release.sh

echo "== release build"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2

echo "== sanitizer build"
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug -j2

echo "== 32-bit Linux build (i686, the 32-bit Windows build's code paths), run under qemu-i386"
cmake --preset linux32 >/dev/null
cmake --build --preset linux32
if [[ ! -f /usr/local/lib/velatr-i386/gconv/CP932.so ]]; then
  # Without the 32-bit converters the program shows code page 932 text as '?'.
  echo "no 32-bit code page 932 converter: the 32-bit run leaves out the Japanese usage text"
  export GTEST_FILTER='-UsageText.IsTheJapaneseTextInShiftJis:ConsoleE2e.UsageScreen:ConsoleE2e.SameScreenAsTheOtherBuild'
fi
ctest --preset linux32
unset GTEST_FILTER
echo "32-bit run: the unit tests and the end-to-end suite passed as i686 programs under qemu-i386"

echo "== Windows build (32-bit, the x86 zip's program), tested under Wine where 32-bit Wine runs"
cmake --preset windows >/dev/null
cmake --build --preset windows
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Makes the Wine prefix of a build (with the given Wine loader).
make_wine_prefix() {
  local preset=$1 loader=$2
  export WINEPREFIX="$PWD/build/$preset/wine-prefix"
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    timeout 300 "$loader" wineboot --init >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
  fi
}

# Runs a build's tests under Wine in its prefix.
test_under_wine() {
  local preset=$1 loader=$2
  make_wine_prefix "$preset" "$loader"
  ctest --preset "$preset"
  wineserver -k 2>/dev/null || true
}

# Whether 32-bit Windows programs run here: run one and see. `wine --version` answers even
# where only 64-bit Wine is installed.
runs_32_bit_windows() {
  make_wine_prefix windows wine
  local listing
  listing=$(timeout 120 wine build/windows/tests/velatr_unit_tests.exe --gtest_list_tests \
    2>/dev/null) || return 1
  wineserver -k 2>/dev/null || true
  [[ $listing == *RunSettings* ]]
}

if runs_32_bit_windows; then
  test_under_wine windows wine
else
  wineserver -k 2>/dev/null || true
  # The 32-bit build above still had to compile cleanly, and its header is checked without
  # running it; its code runs as a 32-bit program under qemu-i386 above, and its Windows layer
  # as the 64-bit Windows program below.
  echo "this machine runs no 32-bit Windows programs: the 32-bit program's header is checked"
  ctest --preset windows -E '^(unit|e2e)_tests$'
fi

echo "== Windows build (64-bit, the x64 zip's program), tested under 64-bit Wine"
cmake --preset windows64 >/dev/null
cmake --build --preset windows64
test_under_wine windows64 /usr/lib/wine/wine64
