#!/usr/bin/env bash
# Turns a build's manual pages into HTML pages that link to each other, for
# the web page and the Windows download:
#   scripts/man_html.sh [--site] <build folder> <output folder>
# The programs are those of the build's programs.txt; pages that are not the
# suite's own (luit) stay plain text. With --site the pages are the web
# page's man/ folder: each carries the site's icon and a link back to its
# chooser.
set -euo pipefail

site=no
if [ "${1:-}" = --site ]; then
  site=yes
  shift
fi
build=$1
out=$2
mapfile -t programs <"$build/programs.txt"
mkdir -p "$out"
links=()
for program in "${programs[@]}"; do
  links+=(-e "s#<b>$program</b>\\(1\\)#<a href=\"$program.1.html\"><b>$program</b>(1)</a>#g")
done
# Each page says its language and holds its text in one main landmark, for
# screen readers.
body='<body>\n<main>'
if [ "$site" = yes ]; then
  body='<body>\n<nav><a href="../index.html">Arithmetic drills: choose a program</a></nav>\n<main>'
  links+=(-e 's#^  <title>#  <link rel="icon" href="../icons/icon.svg" type="image/svg+xml"/>\n&#')
fi
links+=(-e 's#^<html>$#<html lang="en">#' -e "s#^<body>\$#$body#" -e 's#^</body>$#</main>\n</body>#')
for program in "${programs[@]}"; do
  mandoc -T html "$build/man/$program.1" | sed -E "${links[@]}" >"$out/$program.1.html"
done
