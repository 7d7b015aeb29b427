#!/bin/bash
# The whole sweep of faults injected on purpose: over a small archive (an x86-64 program, an
# ARM64 program, a text, a wave, an empty folder), in each mode that writes differently, each
# kind of fault (the archiver fails with 7-Zip's disk-full message, is killed, leaves an
# archive cut short or empty with status 0, hangs until the program is stopped with SIGTERM; the
# program itself is killed; the program is killed with kill -9 while the run goes on, which
# must end with it; the disk stays full) strikes calls spread over each phase of the
# run; then the same command runs again. Prints each case and the figures: faults injected,
# and how many were survived with nothing lost.
# Usage: bench/faults.sh [build folder] [<mode>=<calls per phase and kind> ...]
#   modes: default (/z6), fast, compat (/z6 /compat1602), zip, folder, folder_dot (a folder
#   named "." from inside it; the last three /fast);
#   without them every mode with 2 calls per phase and kind.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
[ -x "$build/tests/fault_sweep" ] || BUILD_DIR="$build" scripts/build.sh
exec "$build/tests/fault_sweep" "$@"
