#!/usr/bin/env bash
# Runs the tests again and again on a busy machine, as a shared CI machine
# can be: beside a CPU, I/O and memory load (stress-ng) and other programs
# at terminals (the terminal stories in a loop of their own, whose verdicts
# are not counted), and names every failure with its message. A test that
# fails here fails by a fault or by waiting for a time: neither may stay.
#
#   scripts/under_load.sh [--runs N] [--tests REGEX | --terminal-stories]
#                         [--site SITE [--page-tests "NAME ..."]] [--cores-busy]
#                         <build folder>
#
# The build folder is a tree with its tests built (a Release tree).
#   --runs N              how many runs (default 5)
#   --tests REGEX         the tests of each run, as ctest -R takes them
#                         (default: all but the build and packaging tests);
#                         "" for none
#   --terminal-stories    the tests of programs at a terminal with a shell,
#                         a pager, stops and signals
#   --site SITE           the web page's site (scripts/web.sh): each run also
#                         drives the page (tests/web/NAME.js)
#   --page-tests "NAME ..."  which of them (default: browser_test learner_test)
#   --cores-busy          other work keeps every core busy already (the test
#                         command builds and tests the sanitizer tree
#                         beside): no CPU workers of stress-ng's
# Exit status 0 when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
tests=.
site=
page_tests="browser_test learner_test"
cpu_load=yes
while [ $# -gt 1 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --tests) tests=$2; shift 2 ;;
    --terminal-stories) tests='AtEveryKeyWait|EveryProgram|Pager|^Stop\.|^Shell\.'; shift ;;
    --site) site=$2; shift 2 ;;
    --page-tests) page_tests=$2; shift 2 ;;
    --cores-busy) cpu_load=no; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || [ ! -x "$1/tests/suite_tests" ]; then
  echo "usage: scripts/under_load.sh [--runs N] [--tests REGEX | --terminal-stories] [--site SITE [--page-tests \"NAME ...\"]] [--cores-busy] <build folder with its tests>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
command -v stress-ng >/dev/null || scripts/install-deps.sh
logs=$(mktemp -d)
load=()
cleanup() {
  [ ${#load[@]} -eq 0 ] || kill "${load[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# The load: every core busy computing, one worker writing to disk and one
# touching memory; and programs at terminals of their own (bash, Ctrl-Z and
# fg, pagers), which is what other jobs of a shared machine bring.
cores=$(nproc)
cpu=()
[ "$cpu_load" = no ] || cpu=(--cpu "$cores")
stress-ng "${cpu[@]}" --io 1 --vm 1 --vm-bytes 256M --quiet &
load+=($!)
(while :; do
  "$build/tests/suite_tests" --gtest_filter='Suite/AtEveryKeyWait.*:Suite/EveryProgramInTheShell.*:Pager.*' \
    >/dev/null 2>&1 || true
done) &
load+=($!)

# What failed in a ctest log (--output-on-failure): each failed test's name,
# then the first lines of each of its failures.
failures_in() {
  awk '
    /Test +#[0-9]+: .*\*\*\*/ { sub(/.*Test +#[0-9]+: /, ""); sub(/ \.+.*/, ""); print "  " $0; left = 0; next }
    /: Failure$|^harness: |trouble/ { left = 4 }
    left > 0 { print "      " $0; left-- }
  ' "$1" | head -60
}

failed_runs=0
for run in $(seq "$runs"); do
  verdict=passed
  if [ -n "$tests" ]; then
    log=$logs/ctest-$run.log
    if ! ctest --test-dir "$build" -R "$tests" -E '^(packaging|documented_commands|outside_git|install_deps|installed_commands)$' \
      -j "$cores" --timeout 300 --output-on-failure >"$log" 2>&1; then
      verdict=failed
      echo "run $run: tests failed ($(grep -o '[0-9]* tests failed out of [0-9]*' "$log" || echo "no summary")):"
      failures_in "$log"
    fi
  fi
  if [ -n "$site" ]; then
    for page_test in $page_tests; do
      log=$logs/$page_test-$run.log
      if ! node "tests/web/$page_test.js" "$site" "$build" "$build/tests/suite_table" \
        "$build/tests/harness/type_at_waits" >"$log" 2>&1; then
        verdict=failed
        echo "run $run: $page_test failed:"
        grep -iE 'fail|error' "$log" | head -20 | sed 's/^/  /'
      fi
    done
  fi
  [ "$verdict" = passed ] || failed_runs=$((failed_runs + 1))
  echo "run $run of $runs: $verdict (load $(cut -d' ' -f1 /proc/loadavg) on $cores cores)"
done
echo "under load: $failed_runs of $runs runs failed"
[ "$failed_runs" -eq 0 ]
