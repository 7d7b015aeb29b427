#!/bin/bash
# The Windows-program benchmark's hand-made floor: one "7zz a" per solid block, each with its
# own method chain, into one archive, then the folder entries (as the program adds them). It is
# the yardstick of bench/winprog.sh (the figures beside each block are what it packed to when
# it was tuned). It checks that the archive holds exactly the files: extracted, they compare
# equal.
# Usage: bench/winprog-best.sh <files folder (bench/archive.sh, winprog_files)> <archive to write>
set -euo pipefail
files="$(cd "$1" && pwd)"
target="$(realpath -m "$2")"
archiver="$(command -v 7zz || command -v 7z)"
rm -f "$target"

# The switches every block shares: one thread, so the sizes do not depend on the machine;
# automatic filters off, so a chain is exactly what is named.
block() {  # method switches... -- files...
  local switches=()
  while [ "$1" != "--" ]; do switches+=("$1"); shift; done
  shift
  (cd "$files" && "$archiver" a -bso0 -bsp0 -t7z -mx=9 -mmt=off -mf=off "${switches[@]}" -spd -snl -- "$target" "$@")
  echo "$(stat -c %s "$target") bytes after: ${switches[*]} -- $# files"
}
names() {  # patterns...: the files that match, relative to the files folder, in name order
  (cd "$files" && for pattern in "$@"; do find . -path "./$pattern" -type f; done | sed 's|^\./||' | LC_ALL=C sort)
}

# Every PE file, the 32-bit ones too, in one block behind BCJ2 (its call and jump streams with
# LZMA of their own, aligned to four bytes), every stream with fb273 and unbounded match cycles;
# the main stream with 7-Zip's own lc3 pb2 (lc2 pb1 is as good here), in 7-Zip's order by type
# (-mqs: the DLLs together, then the EXEs). About 6,178,600 bytes; the 32-bit files in a block
# of their own lose 100,000 (their C++ library shares its names with the x86-64 one).
mapfile -t pe < <(names '*.dll' '*.exe')
block -m0=BCJ2 -m1=LZMA2:d=64m:lc=3:lp=0:pb=2:fb=273:mc=4294967295 \
  -m2=LZMA:d=1m:lc=0:lp=2:fb=273:mc=4294967295 -m3=LZMA:d=1m:lc=0:lp=2:fb=273:mc=4294967295 -mb0s0:1 -mb0s1:2 -mb0s2:3 -mqs=on -- "${pe[@]}"
# The code-page tables: arrays of 16-bit code units, so no literal context and two-byte
# positions (lc0 lp1 pb1), fb273 and unbounded cycles (about 216,500 bytes; bt3 +1,700, lc1
# +7,000, PPMd +74,000).
mapfile -t tables < <(names 'nls/*')
block -m0=LZMA2:d=64m:lc=0:lp=1:pb=1:fb=273:mc=4294967295 -- "${tables[@]}"
# The .inf and the licence: PPMd at order 16 (about 19,500 bytes; LZMA2 +2,300).
block -m0=PPMd:o=16:mem=64m -- LICENSE.txt wine.inf
# The folder entries; the files already in the archive stay as they are.
(cd "$files" && "$archiver" a -bso0 -bsp0 -r -uz1 -t7z -mx=9 -mmt=off -spd -snl -- "$target" nls x86)
echo "$(stat -c %s "$target") bytes: $target"

# Exactly the files, and nothing else.
check="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-winprog-best.XXXXXX")"
trap 'rm -rf "$check"' EXIT
"$archiver" x -bso0 -bsp0 "-o$check" -- "$target"
diff -r "$files" "$check"
