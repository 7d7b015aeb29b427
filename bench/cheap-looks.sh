#!/bin/bash
# The block stage's cheap looks against its real trials: for a handful of merge decisions
# (two blocks joined against the two apart), the CPU seconds of each cheap chain and how often
# its judgement (joined smaller than apart, or not) is the one the real trial makes.
# The blocks are files of this machine: two builds of one C++ library, a larger program,
# libgcc_s for two architectures (Debian's cross packages, as bench/blocks.sh has them), two
# folders of Python sources, licence texts.
# Usage: bench/cheap-looks.sh [quick chains...]: each a codec text without the filter; by
# default the former quick look (hash chains, unbounded cycles: only on the small blocks),
# hc4 with 7-Zip's own cycles, fewer cycles, and bt4 with its own cycles.
set -euo pipefail
archiver="$(command -v 7zz || command -v 7z)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillmark-cheap-looks.XXXXXX")"
trap 'rm -rf "$work"' EXIT
lib=/usr/lib/x86_64-linux-gnu
py=/usr/lib/python3.11

# Each block: its files (a shell pattern list), its filter ("" for none) and its real chain's codec.
declare -A files filter real
files[grpc]="$lib/libgrpc++.so.1.51.1";           filter[grpc]=bcj
files[grpcu]="$lib/libgrpc++_unsecure.so.1.51.1"; filter[grpcu]=bcj
files[perl]="$(readlink -f "$lib/libperl.so.5.36")"; filter[perl]=bcj
files[arm64]=/usr/aarch64-linux-gnu/lib/libgcc_s.so.1; filter[arm64]=arm64
files[riscv]=/usr/riscv64-linux-gnu/lib/libgcc_s.so.1; filter[riscv]=""
files[email]="$(find $py/email -name '*.py' | sort | tr '\n' ' ')"; filter[email]=""
files[asyncio]="$(find $py/asyncio -name '*.py' | sort | tr '\n' ' ')"; filter[asyncio]=""
files[licences]="/usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0"; filter[licences]=""
for name in grpc grpcu perl arm64 riscv; do real[$name]="lzma2:lc3:lp0:pb2:fb64:d512m:mc4294967295"; done
for name in email asyncio licences; do real[$name]="ppmd:o8:mem2048m"; done
# The decisions: joined (the larger part's real chain) against apart.
decisions="grpc+grpcu grpc+perl grpcu+perl arm64+riscv email+asyncio email+licences grpc+email riscv+licences"
small="arm64 riscv licences"  # where the former quick look runs (it walks whole chains)

if [ $# -gt 0 ]; then quick=("$@"); else
  quick=("lzma2:fb32:mf=hc4:d512m:mc4294967295" "lzma2:fb32:mf=hc4:d512m:mc16" "lzma2:fb32:mf=hc4:d512m:mc8"
         "lzma2:fb32:mf=bt4:d512m:mc32")
fi

# Each block's files are copied under a folder of its name, so that names stay apart.
for name in "${!files[@]}"; do
  paths=""
  for f in ${files[$name]}; do
    copy="$name/${f#/}"
    mkdir -p "$work/blocks/$(dirname "$copy")"
    cp "$f" "$work/blocks/$copy"
    paths+="$copy "
  done
  files[$name]="$paths"
done
cd "$work/blocks"

# Runs one chain on files; prints "size seconds".
run() {  # codec filters files...
  local codec="$1" filters="$2"; shift 2
  local args=() n=0 f
  for f in $filters; do args+=("-m$n=$f"); n=$((n + 1)); done
  args+=("-m$n=$codec")
  rm -f "$work/t.7z"
  /usr/bin/time -o "$work/time" -f "%U %S" "$archiver" a -t7z -mmt=off -bso0 -bsp0 "${args[@]}" "$work/t.7z" "$@"
  echo "$(stat -c %s "$work/t.7z") $(awk '{print $1 + $2}' "$work/time")"
}

bytes() { local total=0 f; for f in $1; do total=$((total + $(stat -L -c %s "$f"))); done; echo $total; }
sum() { awk 'BEGIN { t = 0; for (i = 1; i < ARGC; i++) t += ARGV[i]; printf "%.2f", t }' "$@"; }
filters_of() { echo "${filter[$1]} ${filter[$2]}" | tr ' ' '\n' | awk 'NF && !seen[$0]++' | tr '\n' ' '; }

declare -A size seconds
measure() {  # key codec filters files
  local key="$1" codec="$2" filters="$3" out
  out="$(run "$codec" "$filters" $4)"
  size[$key]="${out% *}" seconds[$key]="${out#* }"
}

printf '%-16s %10s' "decision" "bytes"
printf ' %14s' "real"; for q in "${quick[@]}"; do label="${q/:d512m/}"; label="${label#lzma2:}"; printf ' %14s' "${label/mc4294967295/mc-max}"; done; echo
declare -A agree cpu
for d in $decisions; do
  a="${d%+*}" b="${d#*+}"
  larger=$a; [ "$(bytes "${files[$b]}")" -gt "$(bytes "${files[$a]}")" ] && larger=$b
  measure "$d/real/a" "${real[$a]}" "${filter[$a]}" "${files[$a]}"
  measure "$d/real/b" "${real[$b]}" "${filter[$b]}" "${files[$b]}"
  measure "$d/real/j" "${real[$larger]}" "${filter[$larger]}" "${files[$a]} ${files[$b]}"
  real_gain=$(( size[$d/real/a] + size[$d/real/b] - size[$d/real/j] ))
  line="$(printf '%-16s %10s %14s' "$d" "$(bytes "${files[$a]} ${files[$b]}")" "$real_gain")"
  for q in "${quick[@]}"; do
    case "$q" in *mc4294967295*hc4*|*hc4*mc4294967295*)
      if ! { [[ " $small " == *" $a "* ]] && [[ " $small " == *" $b "* ]]; }; then line+="$(printf ' %14s' "-")"; continue; fi ;;
    esac
    measure "$d/$q/a" "$q" "${filter[$a]}" "${files[$a]}"
    measure "$d/$q/b" "$q" "${filter[$b]}" "${files[$b]}"
    measure "$d/$q/j" "$q" "$(filters_of "$a" "$b")" "${files[$a]} ${files[$b]}"
    gain=$(( size[$d/$q/a] + size[$d/$q/b] - size[$d/$q/j] ))
    line+="$(printf ' %14s' "$gain")"
    cpu[$q]=$(sum "${cpu[$q]:-0}" "${seconds[$d/$q/a]}" "${seconds[$d/$q/b]}" "${seconds[$d/$q/j]}")
    cpu[$q/real]=$(sum "${cpu[$q/real]:-0}" "${seconds[$d/real/a]}" "${seconds[$d/real/b]}" "${seconds[$d/real/j]}")
    if [ $(( gain > 0 )) = $(( real_gain > 0 )) ]; then agree[$q]=$(( ${agree[$q]:-0} + 1 )); fi
    agree[$q/n]=$(( ${agree[$q/n]:-0} + 1 ))
  done
  echo "$line"
done
echo
echo "Gains are bytes saved by joining (positive: join). Per quick chain: decisions agreeing with the real"
echo "trial's, and CPU seconds of its runs against the real trials' on the same decisions."
for q in "${quick[@]}"; do
  printf '%-40s agrees %s/%s  CPU %6.2f s against %6.2f s (%s)\n' "$q" "${agree[$q]:-0}" "${agree[$q/n]:-0}" \
    "${cpu[$q]:-0}" "${cpu[$q/real]:-0}" "$(awk -v a="${cpu[$q]:-0}" -v b="${cpu[$q/real]:-0}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
