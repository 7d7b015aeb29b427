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

# The Windows-program benchmark's files (bench/winprog.sh): a program folder as a Windows
# program ships it, from Debian's packages (scripts/setup.sh bench): 103 of wine's x86-64 PE
# DLLs and EXEs, the MinGW runtime's DLLs for x86-64 beside them and for 32-bit x86 in "x86",
# all without debug information (stripped as a release build is, the header's time fixed); 42 of wine's code-page and
# normalisation tables in "nls", wine's .inf and the licence as a Windows text. The lists are
# fixed and every time is the same, so the same packages always give the same archive;
# bench/winprog-best.sh names the folders: change both together.
winprog_wine="activeds.dll amstream.dll atl110.dll avifil32.dll cmd.exe comsvcs.dll credui.dll
  cryptowinrt.dll d3d10.dll d3d8.dll d3dcompiler_34.dll d3dcompiler_37.dll d3dcompiler_40.dll
  d3dcompiler_43.dll d3drm.dll d3dx9_25.dll d3dx9_28.dll d3dx9_31.dll d3dx9_34.dll d3dx9_37.dll
  d3dx9_40.dll d3dx9_43.dll dbghelp.dll devenum.dll dinput8.dll dmband.dll dmloader.dll
  dmsynth.dll dpnet.dll dsound.dll dswave.dll dxdiagn.dll evr.dll gameux.dll glu32.dll
  ia2comproxy.dll iexplore.exe inseng.dll jscript.dll localspl.dll mferror.dll mfplay.dll
  mlang.dll mp3dmod.dll msado15.dll msctf.dll msdasql.dll msi.dll msvcp100.dll msvcp120_app.dll
  msvcp70.dll msvcp90.dll msvcr110.dll msvcr70.dll msvcr90.dll msvfw32.dll mtxdm.dll notepad.exe
  objsel.dll oleaut32.dll oleview.exe propsys.dll qdvd.dll qmgrprxy.dll regedit.exe rsaenh.dll
  scrrun.dll services.exe shdocvw.dll sti.dll threadpoolwinrt.dll uianimation.dll urlmon.dll
  wbemdisp.dll wiaservc.dll windows.globalization.dll winecfg.exe winegstreamer.dll winhlp32.exe
  winmm.dll wmp.dll wordpad.exe wuapi.dll xactengine2_7.dll xactengine3_1.dll xactengine3_4.dll
  xactengine3_7.dll xaudio2_2.dll xaudio2_5.dll xaudio2_8.dll xolehlp.dll
  arp.exe cacls.exe cscript.exe expand.exe findstr.exe icacls.exe regsvr32.exe sc.exe subst.exe
  tasklist.exe view.exe wmic.exe"
winprog_tables="c_037 c_10000 c_10001 c_10002 c_10003 c_10004 c_10005 c_10006 c_10007 c_10008
  c_10010 c_10017 c_10021 c_10029 c_10079 c_10081 c_10082 c_1026 c_1250 c_1251 c_1252 c_1253
  c_1254 c_1255 c_1256 c_1257 c_1258 c_1361 c_20127 c_20866 c_20932 c_20949 c_21866 c_28591
  c_28592 c_28593 c_28594 c_28595 c_28596 c_28597 l_intl normnfc"
winprog_files() {  # folder
  local file triplet runtime
  mkdir -p "$1/x86" "$1/nls"
  for file in $winprog_wine; do
    SOURCE_DATE_EPOCH=1704067200 x86_64-w64-mingw32-strip -o "$1/$file" "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/$file"
  done
  # The MinGW runtime (the threads model "win32", as a program built with it ships it).
  for triplet in x86_64-w64-mingw32 i686-w64-mingw32; do
    runtime="$(find /usr/lib/gcc/$triplet -maxdepth 1 -name '*-win32' | LC_ALL=C sort | tail -1)"
    local target="$1" names="libgcc_s_seh-1.dll libstdc++-6.dll libgomp-1.dll libquadmath-0.dll"
    [ "$triplet" = i686-w64-mingw32 ] && target="$1/x86" names="libgcc_s_dw2-1.dll libstdc++-6.dll libgomp-1.dll"
    for file in $names; do SOURCE_DATE_EPOCH=1704067200 "$triplet-strip" -o "$target/$file" "$runtime/$file"; done
    SOURCE_DATE_EPOCH=1704067200 "$triplet-strip" -o "$target/libwinpthread-1.dll" "/usr/$triplet/lib/libwinpthread-1.dll"
  done
  for file in $winprog_tables; do cp "/usr/share/wine/nls/$file.nls" "$1/nls/"; done
  cp /usr/share/wine/wine.inf "$1/"
  sed 's/$/\r/' /usr/share/common-licenses/LGPL-2.1 > "$1/LICENSE.txt"
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  find "$1" -exec touch -h -d '2024-01-01 00:00:00 UTC' {} +
}
