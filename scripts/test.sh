#!/usr/bin/env bash
# Builds the suite twice, as released (GCC) and with the address and
# undefined behaviour sanitizers (Clang, whose warnings differ), warnings
# as errors in both, and runs the whole test suite against each build;
# then runs each fuzz target for a bounded time, the Windows build under
# Wine (with real keys at its console), and the dialogue tests against ARM
# and s390x builds under qemu-user; then builds the web page and runs its
# dialogues as WebAssembly under node and the page in headless chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_build build/release -DDRILLS_WERROR=ON
run_build build/sanitize -DDRILLS_WERROR=ON -DDRILLS_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++

scripts/fuzz.sh 30
tests/wine_smoke.sh build/release
tests/cross_test.sh build/release
scripts/web.sh
tests/web_test.sh build/release
