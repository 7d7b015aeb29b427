# Sourced by the benchmark scripts: the benchmark's files, from files every Debian machine
# has (three programs, two licence texts, two man pages, a generated PCM wave), and
# "$work/bench.7z" made of them; the large and the audio archives' files of bench/fast.sh.
# Needs: $build; make_bench_archive also $work.
bench_files() {  # folder
  local tool page
  mkdir -p "$1/bin" "$1/text" "$1/audio"
  for tool in cat ls cp; do cp "/usr/bin/$tool" "$1/bin/"; done
  cp /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 "$1/text/"
  for page in /usr/share/man/man1/ls.1.gz /usr/share/man/man1/cp.1.gz; do
    [ -f "$page" ] && gzip -dc "$page" > "$1/text/$(basename "$page" .gz)"
  done
  "$build/samples/make_wave" "$1/audio/tone.wav"
}

# A large program (/usr/bin/cmake, about 9 MiB) and a text of <KiB> KiB of headers.
large_files() {  # folder KiB
  mkdir -p "$1"
  cp /usr/bin/cmake "$1/"
  # The C library's and the compiler's headers, one after the other (into a file first: "head"
  # would end the pipe early, which "pipefail" takes for a failure).
  find /usr/include -maxdepth 2 -type f -name '*.h' | LC_ALL=C sort | xargs cat > "$1/.all-headers"
  head -c "$(($2 * 1024))" "$1/.all-headers" > "$1/headers.txt"
  rm "$1/.all-headers"
}

# The wave of bench_files, an ARM64 program (the 7za of 7-Zip 16.02, fetched when missing), an
# x86-64 program and two licence texts.
audio_files() {  # folder
  mkdir -p "$1"
  "$build/samples/make_wave" "$1/tone.wav"
  [ -f "$build/7-zip/16.02/arm64/7za" ] || scripts/fetch-7zip.sh "$build" old
  cp "$build/7-zip/16.02/arm64/7za" "$1/7za-arm64"
  cp /usr/bin/ls "$1/"
  cp /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 "$1/"
}

make_bench_archive() {
  local archiver
  archiver="$(command -v 7zz || command -v 7z)"
  bench_files "$work/files"
  (cd "$work/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/bench.7z" bin text audio)
  echo "Benchmark archive: $(stat -c %s "$work/bench.7z") bytes, $(find "$work/files" -type f | wc -l) files, $(nproc) cores"
}

# The block benchmark's files (bench/blocks.sh): one small library, libgcc_s, built for six
# architectures (from Debian's cross packages: scripts/setup.sh bench), two x86-64 programs,
# three waves (one noisy), four licence texts and PNG icons (from adwaita-icon-theme).
# bench/blocks-best.sh names these files block by block: change both together (it checks).
blocks_cross_architectures="aarch64-linux-gnu:arm64 arm-linux-gnueabihf:armhf arm-linux-gnueabi:armel powerpc-linux-gnu:powerpc riscv64-linux-gnu:riscv64 sparc64-linux-gnu:sparc64"
blocks_files() {  # folder
  local pair triplet architecture icon licence
  mkdir -p "$1/lib" "$1/bin" "$1/text" "$1/icons/48" "$1/icons/512"
  for pair in $blocks_cross_architectures; do
    triplet="${pair%%:*}" architecture="${pair##*:}"
    mkdir -p "$1/lib/$architecture"
    cp "/usr/$triplet/lib/libgcc_s.so.1" "$1/lib/$architecture/"
  done
  cp /usr/bin/ls /usr/bin/cp "$1/bin/"
  python3 bench/make_waves.py "$1/audio"
  for licence in GPL-2 LGPL-2.1 GPL-3 Apache-2.0; do cp "/usr/share/common-licenses/$licence" "$1/text/"; done
  for icon in audio-headphones audio-headset drive-harddisk input-gaming media-optical printer; do
    cp "/usr/share/icons/Adwaita/48x48/devices/$icon.png" "$1/icons/48/"
  done
  for icon in audio-headphones drive-harddisk input-gaming; do
    cp "/usr/share/icons/Adwaita/512x512/devices/$icon.png" "$1/icons/512/"
  done
}

# The scale benchmark's files (bench/scale.sh), from files every Debian machine with
# "scripts/setup.sh bench" has, in the same order everywhere:
#   medium  about 15 MB, 220 files of five kinds: Python sources, the C, C++ and maths libraries
#           for x86-64 and ARM64 (the same library for two architectures), 40 PNG icons, three
#           waves and four licences;
#   large   about 120 MB, 2,400 files: every Python source, 250 x86-64 libraries, the ARM64
#           libraries, 1,000 icons, 400 manual pages, the waves.
# Files are taken by name order, so the same machine always gives the same archive.
scale_sorted() {  # find arguments...: the matching paths in name order
  find "$@" | LC_ALL=C sort
}
scale_copy_first() {  # folder count [find arguments...]: copies the first count matches, flat
  local folder="$1" count="$2"
  shift 2
  mkdir -p "$folder"
  scale_sorted "$@" | sed -n "1,${count}p" > "$folder/.list"  # sed reads to the end: no broken pipe
  while IFS= read -r file; do cp "$file" "$folder/$(echo "${file#/usr/}" | tr / _)"; done < "$folder/.list"
  rm "$folder/.list"
}
scale_common() {  # folder icons
  local licence library
  mkdir -p "$1/lib/x86_64" "$1/lib/arm64" "$1/text"
  for library in libc.so.6 libm.so.6 libstdc++.so.6; do
    cp "/usr/lib/x86_64-linux-gnu/$library" "$1/lib/x86_64/"
    cp "/usr/aarch64-linux-gnu/lib/$library" "$1/lib/arm64/"
  done
  scale_copy_first "$1/icons" "$2" /usr/share/icons/Adwaita/48x48 -name '*.png'
  python3 bench/make_waves.py "$1/audio"
  for licence in GPL-2 LGPL-2.1 GPL-3 Apache-2.0; do cp "/usr/share/common-licenses/$licence" "$1/text/"; done
}
scale_files() {  # folder size: small (the block benchmark's files), medium or large
  case "$2" in
    small) blocks_files "$1" ;;
    medium)
      scale_common "$1" 40
      mkdir -p "$1/python"
      cp $(scale_sorted /usr/lib/python3.11 -maxdepth 1 -name '*.py') "$1/python/"
      ;;
    large)
      scale_common "$1" 1000
      mkdir -p "$1/python"
      (cd /usr/lib/python3.11 && scale_sorted . -name '*.py' | cpio -pdm --quiet "$1/python")
      scale_copy_first "$1/lib/more-x86_64" 250 /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so.*' -type f -size -8M
      scale_copy_first "$1/lib/more-arm64" 100 /usr/aarch64-linux-gnu/lib -name '*.so*' -type f
      mkdir -p "$1/man"
      scale_sorted /usr/share/man/man1 -name '*.1.gz' | sed -n 1,400p | while IFS= read -r page; do
        gzip -dc "$page" > "$1/man/$(basename "$page" .gz)"
      done
      ;;
    *) echo "unknown size: $2" >&2; return 2 ;;
  esac
}
