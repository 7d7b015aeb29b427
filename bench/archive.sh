# Sourced by the benchmark scripts: makes "$work/bench.7z" from files every Debian machine
# has (three programs, two licence texts, two man pages, a generated PCM wave).
# Needs: $work, $build.
make_bench_archive() {
  local archiver
  archiver="$(command -v 7zz || command -v 7z)"
  mkdir -p "$work/files/bin" "$work/files/text" "$work/files/audio"
  for program in cat ls cp; do cp "/usr/bin/$program" "$work/files/bin/"; done
  cp /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 "$work/files/text/"
  for page in /usr/share/man/man1/ls.1.gz /usr/share/man/man1/cp.1.gz; do
    [ -f "$page" ] && gzip -dc "$page" > "$work/files/text/$(basename "$page" .gz)"
  done
  "$build/samples/make_wave" "$work/files/audio/tone.wav"
  (cd "$work/files" && "$archiver" a -bso0 -bsp0 -mx=9 "$work/bench.7z" bin text audio)
  echo "Benchmark archive: $(stat -c %s "$work/bench.7z") bytes, $(find "$work/files" -type f | wc -l) files, $(nproc) cores"
}
