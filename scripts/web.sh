#!/usr/bin/env bash
# Builds the web page into build/web/: the page and its terminal, each program
# of the suite compiled to WebAssembly (one script each, loaded only when it
# is chosen), the manual pages as HTML, and the service worker that keeps
# all of it for offline use. The folder is the whole site: open
# build/web/index.html, or put it on any static host.
#   scripts/web.sh            build it
#   scripts/web.sh serve [N]  build it, then serve it on 127.0.0.1, port N
#                             (default 8000), compressed and with cache
#                             headers as a static host does, until Ctrl-C
# --build DIR builds the programs in DIR (default build/wasm), --into DIR
# makes the site there (default build/web).
set -euo pipefail
cd "$(dirname "$0")/.."

wasm=build/wasm
site=build/web
serve=no
while [ $# -gt 0 ]; do
  case $1 in
    --build) wasm=$2; shift 2 ;;
    --into) site=$2; shift 2 ;;
    serve) serve=yes; port=${2:-8000}; shift $(($# > 1 ? 2 : 1)) ;;
    *) echo "usage: scripts/web.sh [--build DIR] [--into DIR] [serve [PORT]]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
# Debian's emscripten runs its JavaScript optimizer with the system node,
# which finds Debian's acorn only here.
export NODE_PATH=/usr/share/nodejs

emcmake cmake -S . -B "$wasm" -DCMAKE_BUILD_TYPE=Release 2> >(grep -v "^configure: " >&2) >/dev/null
cmake --build "$wasm" -j "$(nproc)" >/dev/null
mapfile -t programs <"$wasm/programs.txt"

# Copies web/FILE into the site with lines replaced, each PATTERN (sed's,
# the whole line) by its REPLACEMENT; a file in which a pattern does not
# match exactly one line fails the build, rather than ship unfilled.
#   fill FILE [PATTERN REPLACEMENT]...
fill() {
  local file=$1 script=() count
  shift
  while [ $# -gt 0 ]; do
    count=$(grep -c -x -- "$1" "web/$file") || true
    if [ "$count" != 1 ]; then
      echo "scripts/web.sh: web/$file has $count lines like '$1', not one" >&2
      exit 1
    fi
    script+=(-e "s|^$1\$|$2|")
    shift 2
  done
  sed "${script[@]}" "web/$file" >"$site/$file"
}

rm -rf "$site"
mkdir -p "$site/programs" "$site/man" "$site/icons"
# The page's parts (page.js says what each does): those it needs for its
# first paint are written into index.html below; these it loads.
cp web/manifest.webmanifest web/terminal_view.js web/terminal_lines.js web/input_queue.js web/run.js "$site/"
cp web/icons/* "$site/icons/"

# The chooser's list: each program with the one-line description from the
# NAME section of its manual page, and its first screen, what it writes
# before it first waits for its user, which the page draws before the
# program arrives (scripts/first_screen.js runs it until then).
parts=$wasm/page-parts
mkdir -p "$parts"
cp web/texts.js web/language.js web/key_table.js web/keys.js web/loading.js web/page.js "$parts/"
{
  echo '// Made by scripts/web.sh from the build'"'"'s programs and manual pages.'
  echo '(self.drillsPage = self.drillsPage || {}).programs = ['
  for program in "${programs[@]}"; do
    description=$(sed -n '/^\.SH NAME/{n;s/^.* \\- //;p;q}' "$program/$program.1.in")
    first=$(node --no-experimental-fetch scripts/first_screen.js "$wasm/$program/$program.js")
    printf "  { name: '%s', description: '%s', firstScreen: %s },\n" "$program" "${description//\'/\\\'}" "$first"
  done
  echo '];'
} >"$parts/programs.js"

# index.html's first script preloads a chosen program's files: it needs
# their names.
names=$(printf "'%s'," "${programs[@]}")
fill index.html '\( *\)const programs = \[\];' "\\1const programs = [${names%,}];"
# What the page needs for its first paint is in index.html itself, in
# place of the line that names each part (<script src="PART" data-inline>,
# <link rel="stylesheet" href="PART" data-inline>): the texts, the programs
# and their first screens, the keys, the page, its style. The page is drawn
# before anything else arrives, and the program's files are asked for at
# once, with nothing of the page's before them on the connections.
cp web/page.css "$parts/"
awk -v parts="$parts" '
  match($0, /^<script src="[a-z_]+\.js" data-inline><\/script>$/) ||
  match($0, /^<link rel="stylesheet" href="[a-z_]+\.css" data-inline>$/) {
    part = $0
    sub(/^.*(src|href)="/, "", part)
    sub(/".*$/, "", part)
    file = parts "/" part
    tag = part ~ /\.css$/ ? "style" : "script"
    print "<" tag ">"
    while ((getline line < file) > 0) print line
    close(file)
    print "</" tag ">"
    found++
    next
  }
  { print }
  END { exit found == 0 }' "$site/index.html" >"$site/index.html.new" || {
  echo "scripts/web.sh: web/index.html names no part to write into it" >&2
  exit 1
}
mv "$site/index.html.new" "$site/index.html"

# Each program is its script and its WebAssembly; from a folder (file://),
# where a page may not fetch files, the page takes the WebAssembly from a
# script that holds it as base64.
for program in "${programs[@]}"; do
  install -m 644 "$wasm/$program/$program.js" "$wasm/$program/$program.wasm" "$site/programs/"
  printf "(drillsPage.wasm = drillsPage.wasm || {})['%s'] = '%s';\n" "$program" \
    "$(base64 -w0 "$wasm/$program/$program.wasm")" >"$site/programs/$program.wasm.js"
done
scripts/man_html.sh --site "$wasm" "$site/man"

# The service worker keeps every file of the site but those only a page
# opened from the folder needs; its version is their digest, so any change
# to the site makes a new worker and a new cache (scripts/site_files.sh).
files=$(scripts/site_files.sh "$site")
version=$(scripts/site_files.sh --version "$site")
list=$( (echo './'; echo "$files") | sed "s/.*/'&'/" | paste -sd, -)
fill sw.js "const VERSION = 'unversioned';" "const VERSION = '$version';" \
  'const FILES = \[\];' "const FILES = [$list];"

if [ "$serve" = yes ]; then
  exec node scripts/serve_site.js "$site" "$port"
fi
