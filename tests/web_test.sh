#!/usr/bin/env bash
# The web page's tests, on a site that scripts/web.sh built (by default
# build/web, its programs built in build/wasm):
#  - the service worker's version is the digest of the site's files;
#  - the page terminal's pure parts under node: its key table, its lines,
#    and the pacing of a run's output;
#  - every row of the dialogue tables, run as WebAssembly under node with
#    its input typed into the page's input queue, must print the native
#    program's bytes (the same tests, pointed at the web build);
#  - the page in headless chromium (tests/web/browser_test.js), and as
#    learners meet it: phones, the keyboard alone, Spanish, axe-core,
#    offline, the dateplus dialogue in Firefox ESR, and the dialogue, the
#    phones' widths and the keyboard alone in WebKitGTK under Xvfb
#    (tests/web/learner_test.js).
#   tests/web_test.sh <host build folder> [programs' build folder] [site]
set -euo pipefail
cd "$(dirname "$0")/.."

host_build=$1
wasm=$(cd "${2:-build/wasm}" && pwd)
site=${3:-build/web}
log=$wasm/ctest.log

# The service worker's version is the digest of the files it keeps, as
# scripts/web.sh writes it: were it left unfilled, two different sites would
# have the same worker, and a browser that saw the first would keep it.
version=$(sed -n "s/^const VERSION = '\(.*\)';$/\1/p" "$site/sw.js")
digest=$(scripts/site_files.sh --version "$site")
if [ "$version" != "$digest" ]; then
  echo "FAIL: $site/sw.js has VERSION '$version', not the digest of the site's files, '$digest'"
  exit 1
fi
echo "ok: the service worker's version is the site's digest"

node tests/web/key_table_test.js
node tests/web/terminal_lines_test.js
node tests/web/paced_output_test.js

if DRILLS_WEB_RUNNER=$PWD/tests/web/run_dialogue.js DRILLS_PROGRAMS_DIR=$wasm \
  ctest --test-dir "$host_build" -R 'Dialogue\.[A-Za-z]*PrintsExactly' --no-tests=error \
  -j "$(nproc)" --timeout 300 --output-on-failure >"$log" 2>&1; then
  echo "WebAssembly under node: $(grep 'tests passed' "$log")"
else
  tail -60 "$log"
  echo "WebAssembly under node: FAILED (all of it in $log)"
  exit 1
fi

node tests/web/browser_test.js "$site" "$host_build" "$host_build/tests/suite_table" \
  "$host_build/tests/harness/type_at_waits"
node tests/web/learner_test.js "$site" "$host_build" "$host_build/tests/suite_table" \
  "$host_build/tests/harness/type_at_waits"
