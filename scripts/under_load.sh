#!/usr/bin/env bash
# Runs the tests again and again on a busy machine, as a shared CI machine
# can be: beside a CPU, I/O and memory load (stress-ng) and other programs
# at terminals (the terminal stories in a loop of their own, whose verdicts
# are not counted), and names every failure with its message. A test that
# fails here fails by a fault or by waiting for a time: neither may stay.
#
#   scripts/under_load.sh [--runs N] [--tests REGEX | --terminal-stories]
#                         [--site SITE [--page-tests "NAME ..."]] [--cores N]
#                         [--cores-busy] <build folder>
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
#   --cores N             everything runs on N of the machine's cores (taskset),
#                         so that each is as busy as a small machine's, however
#                         many the machine has (default: all of them)
#   --cores-busy          other work keeps those cores busy already: no CPU
#                         workers of stress-ng's
# Each run's line gives the load on its cores: how many tasks were running
# or waiting to run there (or in uninterruptible sleep, as the kernel's load
# average counts them), on average over the run's samples, and the most.
# Exit status 0 when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
tests=.
site=
page_tests="browser_test learner_test"
cpu_load=yes
cores=
while [ $# -gt 1 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --tests) tests=$2; shift 2 ;;
    --terminal-stories) tests='AtEveryKeyWait|EveryProgram|Pager|^Shell\.'; shift ;;
    --site) site=$2; shift 2 ;;
    --page-tests) page_tests=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --cores-busy) cpu_load=no; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || [ ! -x "$1/tests/suite_tests" ]; then
  echo "usage: scripts/under_load.sh [--runs N] [--tests REGEX | --terminal-stories] [--site SITE [--page-tests \"NAME ...\"]] [--cores N] [--cores-busy] <build folder with its tests>" >&2
  exit 2
fi
# The first N of the cores this script may run on; its children inherit
# them, and nproc counts only them.
if [ -n "$cores" ]; then
  on_cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- -v wanted="$cores" '
    { for (c = $1; c <= ($2 == "" ? $1 : $2); c++) if (taken++ < wanted) print c }' | paste -sd,)
  taskset -pc "$on_cores" $$ >/dev/null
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
cpus=$(taskset -pc $$ | sed 's/.*: //')
stress-ng "${cpu[@]}" --io 1 --vm 1 --vm-bytes 256M --quiet &
load+=($!)
# Killed, the loop ends the run it has going, which would go on alone.
(trap 'kill "$stories" 2>/dev/null; exit 0' TERM
while :; do
  "$build/tests/suite_tests" --gtest_filter='Suite/AtEveryKeyWait.*:Suite/EveryProgramInTheShell.*:Pager.*' \
    >/dev/null 2>&1 &
  stories=$!
  wait "$stories" || true
done) &
load+=($!)
# The run queue of these cores, five times a second: the tasks running or
# ready to run there, or in uninterruptible sleep, but for the sampler's own
# (a task's state, parent and last core are its stat's 3rd, 4th and 39th
# fields, counted after the name in parentheses). Tasks end as they are read:
# cat goes on past them, where awk would stop.
samples=$logs/run-queue
sample_run_queue() {
  { cat /proc/[0-9]*/task/[0-9]*/stat 2>/dev/null || true; } | awk -v cpus="$cpus" -v sampler="$BASHPID" '
    BEGIN { n = split(cpus, ranges, ","); for (i = 1; i <= n; i++) {
      m = split(ranges[i], ends, "-"); for (c = ends[1]; c <= ends[m]; c++) ours[c] = 1 } }
    { line = $0; sub(/^.*\) /, "", line); split(line, field, " ")
      if ((field[1] == "R" || field[1] == "D") && field[2] != sampler && (field[37] in ours)) count++ }
    END { print count + 0 }' >>"$samples"
}
sample_run_queue
(while :; do
  sleep 0.2
  sample_run_queue
done) &
load+=($!)
# The load since sample FROM, with one taken now: "mean M, at most X".
load_since() {
  sample_run_queue
  tail -n "+$(($1 + 1))" "$samples" |
    awk '{ sum += $1; if ($1 > most) most = $1 } END { printf "mean %.1f, at most %d", NR ? sum / NR : 0, most }'
}

# What failed in a ctest log (--output-on-failure): each failed test's name,
# then the first lines of each of its failures.
failures_in() {
  awk '
    /Test +#[0-9]+: .*\*\*\*/ { sub(/.*Test +#[0-9]+: /, ""); sub(/ \.+.*/, ""); print "  " $0; left = 0; next }
    /: Failure$|^harness: |trouble/ { left = 12 }
    /^\[  FAILED|^\[ RUN/ { left = 0 }
    left > 0 { print "      " $0; left-- }
  ' "$1" | head -80 || true # (head may leave awk a closed pipe)
}

failed_runs=0
for run in $(seq "$runs"); do
  verdict=passed
  sampled=$(wc -l <"$samples" 2>/dev/null || echo 0)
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
        grep -iE 'fail|error' "$log" | head -20 | sed 's/^/  /' || true
      fi
    done
  fi
  [ "$verdict" = passed ] || failed_runs=$((failed_runs + 1))
  echo "run $run of $runs: $verdict (load on its $cores cores $(load_since "$sampled"); the machine's $(cut -d' ' -f1 /proc/loadavg))"
done
echo "under load: $failed_runs of $runs runs failed"
[ "$failed_runs" -eq 0 ]
