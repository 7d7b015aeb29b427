# Sourced by the benchmark scripts: the benchmark's files, from files every Debian machine
# has (three programs, two licence texts, two man pages, a generated PCM wave), and
# "$work/bench.7z" made of them.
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

make_bench_archive() {
  local archiver
  archiver="$(command -v 7zz || command -v 7z)"
  bench_files "$work/files"
  (cd "$work/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/bench.7z" bin text audio)
  echo "Benchmark archive: $(stat -c %s "$work/bench.7z") bytes, $(find "$work/files" -type f | wc -l) files, $(nproc) cores"
}
