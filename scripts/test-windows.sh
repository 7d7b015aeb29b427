#!/bin/sh
# Cross-builds for 64-bit Windows into build-win/ (set WIN_BUILD_DIR to change it) and
# runs the tests there under wine. Installs the cross compiler and wine when missing.
# Tests that need 7-Zip skip themselves unless a Windows 7-Zip is at its default path.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh windows
build="${WIN_BUILD_DIR:-build-win}"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
