#!/usr/bin/env bash
# Times countgen against GNU seq, side by side in one run: A B A B ...,
# output to /dev/null, and prints the median of the per-pair ratios.
#   scripts/bench-countgen.sh [count] [pairs]
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-20000000}
pairs=${2:-7}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target countgen >/dev/null
countgen=build/release/countgen/countgen

seconds() { # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
# Without a controlling terminal countgen's closing key read returns at once.
run_countgen() { echo "$count" | setsid -w "$countgen" >/dev/null; }
run_seq() { seq 1 "$count" >/dev/null; }

run_countgen
run_seq
ratios=()
for _ in $(seq "$pairs"); do
  a=$(seconds run_countgen)
  b=$(seconds run_seq)
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  printf 'countgen %ss   seq %ss   ratio %s\n' "$a" "$b" "${ratios[-1]}"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR]=$1} END {print r[int((NR+1)/2)]}')
echo "median ratio countgen/seq for $count lines: $median"
