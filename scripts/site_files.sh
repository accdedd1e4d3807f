#!/usr/bin/env bash
# The files of a site made by scripts/web.sh that its service worker keeps,
# one a line, sorted: every file but the worker itself (sw.js) and the
# programs' base64 copies (*.wasm.js), which only a page opened from the
# folder needs. With --version, their digest instead: the worker's version,
# so that any change to them makes a new worker and a new cache. web.sh
# writes both into sw.js; tests/web_test.sh checks the version against the
# site it tests.
#   scripts/site_files.sh [--version] <site folder>
set -euo pipefail
version=no
if [ "${1-}" = --version ]; then
  version=yes
  shift
fi
[ $# -eq 1 ] || { echo "usage: scripts/site_files.sh [--version] <site folder>" >&2; exit 2; }
cd "$1"
mapfile -t files < <(find . -type f ! -path ./sw.js ! -name '*.wasm.js' | sed 's|^\./||' | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "scripts/site_files.sh: no files in $1" >&2; exit 1; }
if [ "$version" = yes ]; then
  sha256sum "${files[@]}" | sha256sum | cut -c1-16
else
  printf '%s\n' "${files[@]}"
fi
