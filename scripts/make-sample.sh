#!/bin/sh
# Makes the sample archive from samples/ and the sample programs of a build:
#   scripts/make-sample.sh BUILD_DIR FOLDER    makes FOLDER/sample/ and FOLDER/sample.7z
# (a text, an x86-64 program, a 16-bit PCM wave, a nested and an empty folder; 7-Zip -mx=9).
set -eu
build="$1"
folder="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
rm -rf "$folder/sample" "$folder/sample.7z"
mkdir -p "$folder/sample/docs" "$folder/sample/media/sounds" "$folder/sample/bin" "$folder/sample/empty"
cp "$root/samples/notes.txt" "$folder/sample/docs/notes.txt"
cp "$build/samples/sample_hello" "$folder/sample/bin/hello"
"$build/samples/make_wave" "$folder/sample/media/sounds/tone.wav"
(cd "$folder/sample" && 7zz a -bso0 -bsp0 -mx=9 ../sample.7z docs media bin empty)
