# shellcheck shell=sh disable=SC2034
# Sourced by the build scripts: chooses the build tool, and sets compiler_cache to the CMake
# argument that compiles through Debian's ccache when it is installed (scripts/setup.sh
# installs it for the tests), and to nothing otherwise. The cache is keyed by paths relative to the checkout and not by
# the build folder, so that another checkout of the same sources finds it too (the debug
# information of such a hit names the first checkout's folder). Settings of one's own
# (CCACHE_BASEDIR, CCACHE_NOHASHDIR, CCACHE_SLOPPINESS, CCACHE_DIR) are left as they are.
compiler_cache=""
# A new build folder is made for Ninja when it is installed: it compiles the tests beside
# the layers they link, where make builds one library after the other and leaves a core
# idle at the end of each. A folder made for make stays with make.
if command -v ninja > /dev/null 2>&1; then
  CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
  export CMAKE_GENERATOR
fi
if command -v ccache > /dev/null 2>&1; then
  compiler_cache="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # The tests' precompiled header: without these ccache compiles every file that uses it
  # itself, uncached (no file of ours uses __DATE__ or __TIME__).
  CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
  export CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS
fi
