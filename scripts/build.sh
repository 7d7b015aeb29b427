#!/bin/sh
# Configures and builds into build/ (set BUILD_DIR to change it).
#   scripts/build.sh           the program, the sample programs and the tests
#   scripts/build.sh program   the program and the sample programs alone (no GoogleTest needed)
# BUILD_FLAGS=debian builds with Debian's own compiler flags (dpkg-buildflags: hardening), as
# the Debian package is built: CI does so, and packs the very program its tests ran.
set -eu
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
. scripts/compiler-cache.sh
tests=ON
targets=""
if [ "${1:-}" = program ]; then
  tests=OFF
  targets="--target quillmark sample_hello make_wave"
fi
if [ "${BUILD_FLAGS:-}" = debian ]; then
  command -v dpkg-buildflags > /dev/null 2>&1 || scripts/setup.sh package
  # Build type None: only Debian's flags, as a Debian package is built.
  # shellcheck disable=SC2086
  # The tests are not packaged: they are built without debug information, which saves a
  # good part of their build.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=$tests -DQUILLMARK_TEST_DEBUG_INFO=OFF $compiler_cache \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" > /dev/null
else
  # shellcheck disable=SC2086
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$tests $compiler_cache > /dev/null
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" $targets
