#!/bin/bash
# The block benchmark's best-known archive, made by hand: one "7zz a" per solid block, each
# with its own method chain, into one archive, then the folder entries (as the program adds
# them). It is the yardstick of bench/blocks.sh: whatever a level finds below it, this script
# should learn (the figures beside each block are what it packed to when it was tuned).
# It checks that the archive holds exactly the files: extracted, they compare equal.
# Usage: bench/blocks-best.sh <files folder (bench/archive.sh, blocks_files)> <archive to write>
set -euo pipefail
files="$(cd "$1" && pwd)"
target="$(realpath -m "$2")"
archiver="$(command -v 7zz || command -v 7z)"
rm -f "$target"

# The switches every block shares: the program's own (one thread, so the sizes do not depend
# on the machine; automatic filters off, so a chain is exactly what is named).
block() {  # method switches... -- files...
  local switches=()
  while [ "$1" != "--" ]; do switches+=("$1"); shift; done
  shift
  (cd "$files" && "$archiver" a -bso0 -bsp0 -t7z -mx=9 -mmt=off -mf=off "${switches[@]}" -spd -snl -- "$target" "$@")
  echo "$(stat -c %s "$target") bytes after: ${switches[*]} -- $*"
}

# The same library for six architectures in one block: the builds share their tables and
# strings, which a block per architecture (7-Zip's own choice) cannot match; in front of the
# codec only the filters that shrink the whole block (RISC-V's, PowerPC's); code aligned to
# four bytes (lp2 pb2, no literal context).
block -m0=RISCV -m1=PPC -m2=LZMA:d=8m:lc=0:lp=2:pb=2:fb=273:mf=bt2 -- \
  lib/arm64/libgcc_s.so.1 lib/armel/libgcc_s.so.1 lib/armhf/libgcc_s.so.1 lib/powerpc/libgcc_s.so.1 \
  lib/riscv64/libgcc_s.so.1 lib/sparc64/libgcc_s.so.1
# The x86-64 programs: BCJ2, its call and jump streams each with LZMA of their own (aligned to
# four bytes: lp2 pb2); the main stream keeps LZMA's literal context (lc3) with bt2.
block -m0=BCJ2 -m1=LZMA:d=1m:lc=3:lp=0:pb=2:fb=273:mf=bt2 -m2=LZMA:d=256k:lc=0:lp=2:pb=2:fb=273 \
  -m3=LZMA:d=256k:lc=0:lp=2:pb=2:fb=273 \
  -mb0s0:1 -mb0s1:2 -mb0s2:3 -- bin/cp bin/ls
# The licences: PPMd at order 11 (order 12 and above lose 2 KB on these texts).
block -m0=PPMd:o=11:mem=16m -- text/Apache-2.0 text/GPL-2 text/GPL-3 text/LGPL-2.1
# The icons: their deflate streams have no byte context worth modelling, but whole bytes do
# (lc7: LZMA alone goes past LZMA2's lc + lp <= 4).
block -m0=LZMA:d=1m:lc=7:lp=0:pb=0:fb=273:mf=bt3 -- icons/48/audio-headphones.png icons/48/audio-headset.png \
  icons/48/drive-harddisk.png icons/48/input-gaming.png icons/48/media-optical.png icons/48/printer.png \
  icons/512/audio-headphones.png icons/512/drive-harddisk.png icons/512/input-gaming.png
# The waves, each alone: the stereo chord behind Delta:4, the mono tune behind Delta:2, the
# noisy recording behind Delta:2 with BZip2 (LZMA loses 500 bytes on it).
block -m0=Delta:4 -m1=LZMA:d=1m:lc=0:lp=1:pb=2:fb=273 -- audio/chord.wav
block -m0=Delta:2 -m1=LZMA:d=1m:lc=0:lp=1:pb=2:fb=273:mf=bt3 -- audio/melody.wav
block -m0=Delta:2 -m1=BZip2:d=900k:pass=7 -- audio/field.wav
# The folder entries; the files already in the archive stay as they are.
(cd "$files" && "$archiver" a -bso0 -bsp0 -r -uz1 -t7z -mx=9 -mmt=off -spd -snl -- "$target" audio bin icons lib text)
echo "$(stat -c %s "$target") bytes: $target"

# Exactly the files, and nothing else.
check="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-blocks-best.XXXXXX")"
trap 'rm -rf "$check"' EXIT
"$archiver" x -bso0 -bsp0 "-o$check" -- "$target"
diff -r "$files" "$check"
