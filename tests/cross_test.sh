#!/usr/bin/env bash
# Cross-builds the programs for a little-endian ARM machine and a big-endian
# s390x machine (both with a 128-bit long double), statically linked, and
# runs this machine's dialogue tests against them, each program started
# through qemu-user: the same harness, the same tables, the same bytes.
#   tests/cross_test.sh <host build folder> [triple ...]
set -euo pipefail
cd "$(dirname "$0")/.."

host_build=$1
shift
triples=("$@")
[ ${#triples[@]} -gt 0 ] || triples=(aarch64-linux-gnu s390x-linux-gnu)

status=0
for triple in "${triples[@]}"; do
  arch=${triple%%-*}
  build=build/$arch
  cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
    -DDRILLS_CROSS_TRIPLE="$triple" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
  # The packaging test checks this machine's package, and the documented
  # commands its builds, not these programs.
  if DRILLS_PROGRAMS_DIR=$PWD/$build DRILLS_EMULATOR=qemu-$arch \
    ctest --test-dir "$host_build" -E '^(packaging|documented_commands)$' -j "$(nproc)" --timeout 300 \
    --output-on-failure >"$build/ctest.log" 2>&1; then
    echo "$triple under qemu-$arch: $(grep 'tests passed' "$build/ctest.log")"
  else
    tail -60 "$build/ctest.log"
    echo "$triple under qemu-$arch: FAILED (all of it in $build/ctest.log)"
    status=1
  fi
done
exit $status
