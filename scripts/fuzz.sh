#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, and runs each
# for a bounded time, two at a time; the corpora grow under build/fuzz/corpus.
#   scripts/fuzz.sh [seconds per target]        (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
CXX=clang++ cmake -S . -B build/fuzz -DDRILLS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"

status=0
run_target() {
  local target=$1 corpus=build/fuzz/corpus/$1
  mkdir -p "$corpus"
  if build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build/fuzz/"$target"- "$corpus" >build/fuzz/"$target".log 2>&1; then
    echo "$target: $(grep -E '^Done' build/fuzz/"$target".log)"
  else
    echo "$target: FAILED (build/fuzz/$target.log)"
    tail -30 build/fuzz/"$target".log
    return 1
  fi
}

# The targets as the build lists them (fuzz/CMakeLists.txt).
mapfile -t targets <build/fuzz/fuzz_targets.txt
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in build/fuzz/fuzz_targets.txt" >&2; exit 1; }
for ((n = 0; n < ${#targets[@]}; n += 2)); do
  pids=()
  for target in "${targets[@]:n:2}"; do
    run_target "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
done
exit $status
