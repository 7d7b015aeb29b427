#!/bin/sh
# Makes the packages into dist/ (set DIST_DIR to change it), with SHA256SUMS beside them:
#   quillmark_<version>_amd64.deb           from a build in build-deb/ (or DEB_BUILD_DIR)
#                                           with Debian's own compiler flags (dpkg-buildflags:
#                                           hardening)
#   quillmark-<version>-windows-x64.zip     from the cross-build in build-win/ (set
#                                           WIN_BUILD_DIR to change it)
# Usage: scripts/package.sh [deb|windows]   (both without an argument)
# Installs what it needs when it is missing. The version is project(VERSION) in CMakeLists.txt.
set -eu
cd "$(dirname "$0")/.."
which="${1:-all}"
dist="${DIST_DIR:-dist}"
mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
jobs="$(nproc)"
. scripts/compiler-cache.sh

if [ "$which" = all ] || [ "$which" = deb ]; then
  scripts/setup.sh package
  # With Debian's own compiler flags (hardening), as a Debian package is built. DEB_BUILD_DIR
  # names a build that scripts/build.sh made with BUILD_FLAGS=debian (CI's, whose tests ran
  # this very program): it is brought up to date and packed, nothing is built again.
  if [ -n "${DEB_BUILD_DIR:-}" ]; then
    build="$DEB_BUILD_DIR"
    BUILD_DIR="$build" BUILD_FLAGS=debian scripts/build.sh
  else
    build="build-deb"
    BUILD_DIR="$build" BUILD_FLAGS=debian scripts/build.sh program
  fi
  rm -f "$dist"/quillmark_*.deb
  (cd "$build" && cpack -G DEB -B "$dist" > /dev/null)
fi

if [ "$which" = all ] || [ "$which" = windows ]; then
  scripts/setup.sh windows
  build="${WIN_BUILD_DIR:-build-win}"
  # The zip needs the program alone: packing must not wait for the tests to be built.
  # shellcheck disable=SC2086
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $compiler_cache > /dev/null
  cmake --build "$build" -j "$jobs" --target quillmark
  rm -f "$dist"/quillmark-*-windows-x64.zip
  cpack --config "$build/CPackConfig.cmake" -B "$dist" > /dev/null
fi

rm -rf "$dist/_CPack_Packages"
(cd "$dist" && sha256sum $(ls quillmark_*.deb quillmark-*-windows-x64.zip 2> /dev/null) > SHA256SUMS)
echo "Packages in $dist:"
cat "$dist/SHA256SUMS"
