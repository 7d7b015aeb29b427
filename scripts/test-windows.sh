#!/bin/sh
# Cross-builds for 64-bit Windows into build-win/ (set WIN_BUILD_DIR to change it) and
# runs the tests there under wine. Installs the cross compiler and wine when missing.
# Tests that need 7-Zip skip themselves unless a Windows 7-Zip is at its default path;
# with WINDOWS_7ZIP=1 the script fetches 7-Zip 26.03 for Windows and installs it there
# (C:\Program Files\7-Zip\ in the tests' wine prefix), and a skip becomes a failure.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh windows
build="${WIN_BUILD_DIR:-build-win}"
with_7zip="${WINDOWS_7ZIP:-0}"
if [ "$with_7zip" = 1 ]; then scripts/fetch-7zip.sh "$build" windows; fi
. scripts/compiler-cache.sh
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  $compiler_cache > /dev/null
cmake --build "$build" -j "$(nproc)"
# One wine server for the whole run: servers that come and go between parallel tests now
# and then drop a client ("recvmsg: Connection reset by peer").
prefix="$(pwd)/$build/wine-prefix"
cmake/wine-run.sh /usr/lib/wine/wine64 "$prefix" "$build/quillmark.exe" --version > /dev/null
program_files="$prefix/drive_c/Program Files/7-Zip"
# A prefix left with 7-Zip by an earlier run would make every end-to-end test run here.
rm -rf "$program_files"
if [ "$with_7zip" = 1 ]; then
  mkdir -p "$program_files"
  cp "$build/7-zip/26.03-win-x64/7z.exe" "$build/7-zip/26.03-win-x64/7z.dll" "$program_files/"
  export QUILLMARK_TESTS_NO_SKIP=1
fi
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2> /dev/null || true
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p || true
# Wine's own background processes start with the first program and keep its output open;
# start them here, on the null device, so that no test's output stays open behind it.
WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot < /dev/null > /dev/null 2>&1 || true
status=0
# Under load wine now and then fails to start a program at all (no output, at once); such a
# test is run again, up to three times in all.
# With 7-Zip in place the end-to-end tests run too, but not those that make hundreds to
# thousands of archiver runs: a 7-Zip start under wine costs about a hundred times a native
# one, and each of them takes 4 to 14 minutes there. They run on Linux; here run the whole
# program at the default level, awkward names, the program's own names, the report, and at
# /fast broken and failing inputs, folders, zip and tar, the time budget.
excluded=''
if [ "$with_7zip" = 1 ]; then
  excluded='^(Parallel|Fast|OneShotEndToEnd|OutputEndToEnd|SearchWithTheArchiver)\.'
  excluded="$excluded|^Inputs\.ResultsOfAZipA7zAndAFolder|^DriverEndToEnd\.(KeepsEveryFolder|AcceptsAnAbsolutePath)"
  excluded="$excluded|^VerificationEndToEnd\.|^levels/.*/z[04]"
  # The budget's whole searches: its decisions are the same on every system, and the budget
  # on Windows is what BudgetEndToEnd/budget_modes runs.
  excluded="$excluded|^BudgetEndToEnd\."
fi
# Tests under wine wait on its server and on program starts more than they compute: two more
# at once than there are processors keep them busy (on two processors a minute less).
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) + 2))" --repeat until-pass:3 ${excluded:+-E "$excluded"} || status=$?
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2> /dev/null || true
exit $status
