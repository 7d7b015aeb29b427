# shellcheck shell=sh disable=SC2034
# Sourced by the build scripts: sets compiler_cache to the CMake argument that compiles
# through Debian's ccache when it is installed (scripts/setup.sh installs it for the tests),
# and to nothing otherwise. The cache is keyed by paths relative to the checkout and not by
# the build folder, so that another checkout of the same sources finds it too (the debug
# information of such a hit names the first checkout's folder). Settings of one's own
# (CCACHE_BASEDIR, CCACHE_NOHASHDIR, CCACHE_DIR) are left as they are.
compiler_cache=""
if command -v ccache > /dev/null 2>&1; then
  compiler_cache="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  export CCACHE_BASEDIR CCACHE_NOHASHDIR
fi
