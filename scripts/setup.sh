#!/bin/sh
# Installs what building, testing and running need, when it is missing (Debian 12).
# Usage: scripts/setup.sh [program|windows|slurm|package]
#   program   only what building and running the program needs (the demo)
#   (none)    also what the tests need, and the compiler cache
#   windows   also the cross compiler and wine
#   slurm     also the batch system and munge for the cluster test
#   package   also what makes and checks the Debian package: dpkg-shlibdeps, lintian, man
#   bench     also what the benchmarks in bench/ build their archives from and plot with
set -eu
packages="7zip cmake g++ make nlohmann-json3-dev libxxhash-dev"
if [ "${1:-}" != program ]; then
  # libarchive-tools, unar and python3-py7zr: the readers the reader tests extract results
  # with (bsdtar, The Unarchiver's unar, py7zr); libc6-arm64-cross: a real ARM64 program for
  # them. nlohmann-json3-dev is header-only and serves the Windows build too.
  # ccache: a build after a change, or of another checkout, compiles only what changed.
  # ninja-build: compiles the tests while the libraries they link are still being built.
  packages="$packages googletest libgtest-dev libgmock-dev libarchive-tools unar python3-py7zr libc6-arm64-cross"
  packages="$packages ccache ninja-build"
fi
if [ "${1:-}" = windows ]; then
  packages="$packages g++-mingw-w64-x86-64 wine64"
fi
if [ "${1:-}" = package ]; then
  packages="$packages dpkg-dev lintian man-db"
fi
# The block benchmark: one library (libgcc_s) built for six architectures, PNG icons, a
# wave generator and the plots.
if [ "${1:-}" = bench ]; then
  for architecture in arm64 armhf armel powerpc riscv64 sparc64; do
    packages="$packages libgcc-s1-$architecture-cross"
  done
  # The scale benchmark: the C and C++ libraries for ARM64 beside the machine's own.
  packages="$packages libc6-arm64-cross libstdc++6-arm64-cross adwaita-icon-theme python3 gnuplot-nox cpio"
  # The Windows-program benchmark: wine's PE files and tables, the MinGW runtime's DLLs for
  # x86-64 and 32-bit x86, and the tools that strip them.
  for triplet in x86-64 i686; do
    packages="$packages binutils-mingw-w64-$triplet gcc-mingw-w64-$triplet-win32-runtime mingw-w64-$triplet-dev"
  done
  packages="$packages libwine"
fi
if [ "${1:-}" = slurm ]; then
  packages="$packages slurm-wlm munge"
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq < /dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing < /dev/null
