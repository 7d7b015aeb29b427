#!/bin/bash
# Plots the scale benchmark's CPU seconds against the input's bytes, one line per level,
# log-log. Takes the data files of one or more runs of bench/scale.sh (each line: input
# bytes, level, CPU seconds), so runs made side by side on separate cores plot together.
# Usage: bench/scale-plot.sh <png> <data file>...
set -euo pipefail
png="$1"
shift
data="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-scale-plot.XXXXXX")"
trap 'rm -rf "$data"' EXIT
cat "$@" > "$data/all.tsv"
# Levels in the order they first appear, -mx=9 (the unit) first.
levels="mx9 $(awk -F '\t' '$2 != "mx9" && !seen[$2]++ { print $2 }' "$data/all.tsv" | tr '\n' ' ')"
plot="plot"
index=0
for level in $levels; do
  index=$((index + 1))
  awk -F '\t' -v l="$level" '$2 == l { print $1, $3 }' "$data/all.tsv" | sort -n | uniq > "$data/$index.dat"
  [ -s "$data/$index.dat" ] || continue
  title="$level"; [ "$level" = mx9 ] && title="7zz a -mx=9 -mmt=off"
  plot="$plot \"$data/$index.dat\" using 1:2 with linespoints title \"$title\","
done
gnuplot <<PLOT
set terminal pngcairo size 820,520 noenhanced
set output "$png"
set title "CPU seconds of the archiver runs against the input's size"
set xlabel "input bytes"
set ylabel "CPU seconds"
set logscale xy
set grid
set key bottom right
${plot%,}
PLOT
echo "plot: $png"
