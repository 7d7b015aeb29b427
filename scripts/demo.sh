#!/bin/sh
# Builds the program (not the tests), makes the sample archive from samples/ and rebuilds
# it smaller.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh program
scripts/build.sh program
build="${BUILD_DIR:-build}"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
scripts/make-sample.sh "$build" "$demo"
echo "Sample archive: $(stat -c %s "$demo/sample.7z") bytes (7-Zip -mx=9)"
"$build/quillmark" "$demo/sample"
echo
7zz l "$demo/sample (qlmk final best).7z" | tail -n +12
ls -l "$demo"
