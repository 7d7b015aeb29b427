#!/bin/sh
# Builds the program, makes the sample archive from samples/ and rebuilds it smaller.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build="${BUILD_DIR:-build}"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/sample/docs" "$demo/sample/media/sounds" "$demo/sample/bin" "$demo/sample/empty"
cp samples/notes.txt "$demo/sample/docs/notes.txt"
cp "$build/samples/sample_hello" "$demo/sample/bin/hello"
"$build/samples/make_wave" "$demo/sample/media/sounds/tone.wav"
(cd "$demo/sample" && 7zz a -bso0 -bsp0 -mx=9 ../sample.7z docs media bin empty)
echo "Sample archive: $(stat -c %s "$demo/sample.7z") bytes (7-Zip -mx=9)"
"$build/quillmark" "$demo/sample"
echo
7zz l "$demo/sample (qlmk final best).7z" | tail -n +12
ls -l "$demo"
