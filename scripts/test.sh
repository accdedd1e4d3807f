#!/usr/bin/env bash
# Makes every download of a release twice (scripts/release.sh) and checks
# that both are the same bytes; builds the suite from the source tarball as
# released (GCC) and from the checkout with the address and undefined
# behaviour sanitizers (Clang, whose warnings differ), warnings as errors in
# both, and runs the whole test suite against each build; runs each fuzz
# target for a bounded time; checks the downloads (the Windows programs
# under Wine, with real keys at its console, the arm64 package's programs
# under qemu-user); runs the dialogue tests against static ARM and s390x
# builds under qemu-user; and runs the web page's dialogues as WebAssembly
# under node and the page in headless chromium. Beside the sanitizer build
# it runs the terminal stories and the page again, twice, under a heavy
# mixed load (scripts/under_load.sh), where a test that waits for a time
# rather than for what the program did would fail.
set -euo pipefail
cd "$(dirname "$0")/.."
# It starts by making the releases, from the git checkout.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ]; then
  echo "test.sh: the whole suite needs a git checkout (it makes the releases); here run cmake -S . -B build && cmake --build build && ctest --test-dir build" >&2
  exit 1
fi

scripts/install-deps.sh

jobs=$(nproc)
run_build() { # build folder, source folder, then cmake's settings
  local dir=$1 source
  source=$(cd "$2" && pwd)
  shift 2
  # A tree configured from another source folder cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$source" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# Every download, twice: in other folders, under another umask and in
# another time zone.
scripts/release.sh --uncommitted
(umask 077 && TZ=JST-9 scripts/release.sh --uncommitted --work build/release-again --dist build/dist-again)

# The Release build and its tests are those of the source tarball, unpacked
# where there is no git checkout of its own, as a distribution builds it.
rm -rf build/source
mkdir -p build/source
tar -xzf build/dist/arithmetic-drills-*[0-9].tar.gz -C build/source
GIT_CEILING_DIRECTORIES=$PWD/build/source \
  run_build build/release build/source/arithmetic-drills-* -DDRILLS_WERROR=ON
rm -rf build/web-release
unzip -q build/dist/arithmetic-drills-*-web.zip -d build/web-release
# The stories of programs at a terminal and the page, run twice more under
# load, beside the sanitizer build and its tests. The load goes onto two
# cores, as busy as a small machine's: on a machine of two, the sanitizer
# build keeps them busy; on a larger one, stress-ng's CPU workers do.
load_cores=(--cores 2)
[ "$jobs" -gt 2 ] || load_cores+=(--cores-busy)
scripts/under_load.sh --runs 2 --terminal-stories --site build/web-release/arithmetic-drills-*-web \
  --page-tests browser_test "${load_cores[@]}" build/release &
under_load=$!
trap 'kill "$under_load" 2>/dev/null || true' EXIT
run_build build/sanitize . -DDRILLS_WERROR=ON -DDRILLS_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
wait "$under_load"

scripts/fuzz.sh 30
tests/release_test.sh build/dist build/dist-again build/release
tests/cross_test.sh build/release
# The web page as released, and its programs as release.sh built them.
tests/web_test.sh build/release build/release-work/wasm build/web-release/arithmetic-drills-*-web
