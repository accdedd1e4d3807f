#!/usr/bin/env bash
# The commands of README.md and CONTRIBUTING.md as a reader runs them, in a
# fresh copy of the sources. Every line of their shell blocks is in the
# table below: the quick ones are run there, in the order the pages give
# them, and what they make is checked; the others say why they are not run
# here. The install and the uninstall run with DESTDIR, in a folder of the
# test's own, never on the system. A line in the pages that the table lacks,
# or a line of the table that the pages no longer hold, fails the test. So
# do the tarball's folders that the README names, when the tarball lacks
# them.
#   tests/documented_commands_test.sh <source folder> <build folder>
# Runs in Release trees only, as the packaging test does.
set -euo pipefail
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" != Release ]; then
  echo "the documented commands are run from Release builds only: skipped"
  exit 77
fi
mapfile -t programs <"$build/programs.txt"
version=$(sed -n 's/^  VERSION \([0-9][0-9.]*\)$/\1/p' "$source/CMakeLists.txt")

# command <TAB> run <TAB> check after it, command <TAB> destdir <TAB> check
# after it run with DESTDIR=$root, command <TAB> terminal <TAB> check after
# it run at a terminal, or command <TAB> skip <TAB> why
table=$(cat <<'EOF'
cmake -S . -B build -DBUILD_TESTING=OFF && cmake --build build -j --target dateplus && luit -encoding ISO-8859-1 build/dateplus/dateplus	terminal	accents_shown
scripts/test.sh	skip	the test command itself
cmake -S . -B build && cmake --build build -j && ctest --test-dir build	skip	the whole ctest suite, which the test command runs
sha256sum --ignore-missing -c SHA256SUMS       # Linux	skip	needs the downloads
cmake -S . -B build -DBUILD_TESTING=OFF && cmake --build build -j	run	programs_built
cmake --install build                    # as root, or with sudo: /usr/local/bin and /usr/local/share/man/man1	destdir	installed
cmake --build build --target uninstall   # as root or with sudo: removes what the install put there	destdir	uninstalled
cd build && cpack      # arithmetic-drills_<version>_amd64.deb and arithmetic-drills-<version>-Linux.tar.gz	run	packages_made
scripts/web.sh          # builds the site into build/web/	skip	the web tests build the site
scripts/web.sh serve    # builds it and serves it at http://127.0.0.1:8000/	skip	serves until Ctrl-C
scripts/install-deps.sh	skip	installs packages
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release -j "$(nproc)"	skip	the test command makes this build
ctest --test-dir build/release -j "$(nproc)"   # a build's tests	skip	the test command runs it
scripts/fuzz.sh 600                            # each fuzz target for 10 minutes	skip	ten minutes a target
scripts/web.sh && tests/web_test.sh build/release   # the web page's tests	skip	the test command runs it
RANDOM_RUNS=5000 RANDOM_SEED=7 build/release/tests/suite_tests --gtest_filter='RandomRuns*'	skip	a long series
POINTGAP_POINTS=100000000 POINTGAP_SEED=7 build/release/tests/pointgap_tests --gtest_filter='*RandomPoints'	skip	a long series
scripts/bench.sh              # four ratios and the web page, 7 pairs each (2 m 19 s on 2026-12-14, 2 shared cores)	skip	minutes of timing
scripts/bench.sh 15           # 15 pairs each	skip	minutes of timing
scripts/bench.sh --largest    # also countgen's largest count (about two minutes more)	skip	minutes of timing
cmake -S . -B build/quick -DCMAKE_BUILD_TYPE=Debug -DDRILLS_WERROR=ON	run	configured
cmake --build build/quick -j "$(nproc)" && ctest --test-dir build/quick -j "$(nproc)" --output-on-failure	skip	a build with the whole suite
cmake -S . -B build/sanitize -DDRILLS_SANITIZE=ON && cmake --build build/sanitize -j	skip	a build with the whole suite
ctest --test-dir build/sanitize -j "$(nproc)"	skip	the test command runs a sanitizer build's tests
scripts/web.sh && CHECKS='phone|keyboard' node tests/web/learner_test.js build/web build/quick build/quick/tests/suite_table build/quick/tests/harness/type_at_waits	skip	the test command runs the learner test
scripts/release.sh	skip	the test command makes the releases
scripts/under_load.sh --runs 20 --cores 2 build/release   # every test but the build ones	skip	an hour of runs under load
scripts/under_load.sh --runs 5 --cores 2 --tests '' --site build/web build/release   # the page alone	skip	the test command runs the page under load
EOF
)

# The lines of the pages' shell blocks, a line ending in \ joined to the next.
documented() {
  awk '/^ *```sh$/ { inblock = 1; next }
    /^ *```$/ { inblock = 0; next }
    inblock {
      sub(/^ +/, "")
      if (held != "") { $0 = held " " $0; held = "" }
      if (/\\$/) { sub(/ *\\$/, ""); held = $0; next }
      print
    }' "$source/README.md" "$source/CONTRIBUTING.md"
}
diff <(documented | sort -u) <(cut -f1 <<<"$table" | sort -u) >"$work/diff" ||
  fail "the pages' commands (<) and the table's (>) differ: $(cat "$work/diff")"

# A fresh copy: the sources without build trees or installed npm packages.
copy=$work/copy
mkdir "$copy"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./web/node_modules -cf - . | tar -C "$copy" -xf -

run() { # command, with the standard input given; no controlling terminal, so
  # a key read returns at once and the dialogue runs to its end
  (cd "$copy" && setsid -w bash -c "$1") <<<"$2" >"$work/out" 2>&1 ||
    { tail -30 "$work/out"; fail "$1"; }
}
# The dialogue with no amounts as the build's dateplus prints it with no
# terminal (each question answered no), in UTF-8: what the screen shows.
mapfile -t native < <(setsid -w "$build/dateplus/dateplus" <<<'15 12 2003' | iconv -f ISO-8859-1 -t UTF-8)
[ "${#native[@]}" -ge 9 ] || fail "the build's dateplus printed: ${native[*]}"
# At a terminal in a UTF-8 locale, as a person runs it: each answer typed
# once the line before it shows (the date's format, each question's
# choices, the closing line), the screen converted to UTF-8 by luit.
at_terminal() { # command
  (cd "$copy" && python3 "$source/tests/at_a_terminal.py" 600 "$1" \
    "${native[1]}" $'15 12 2003\n' "${native[4]}" 2 "${native[6]}" 2 "${native[8]}" 2 \
    "${native[-1]}" ' ') >"$work/out" 2>&1 ||
    { tail -30 "$work/out"; fail "$1"; }
}
# Each line of the dialogue with a letter beyond ASCII, shown whole.
accents_shown() {
  local line accented=0
  for line in "${native[@]}"; do
    LC_ALL=C grep -q '[^ -~]' <<<"$line" || continue
    accented=$((accented + 1))
    LC_ALL=C grep -qxF "$line"$'\r' "$work/out" ||
      fail "the screen lacks this line in UTF-8: $line; its last lines: $(tail -6 "$work/out" | od -c | head -12)"
  done
  [ "$accented" -ge 2 ] || fail "the build's dateplus printed no letter beyond ASCII"
}
programs_built() {
  for program in "${programs[@]}"; do
    [ -x "$copy/build/$program/$program" ] || fail "no build/$program/$program"
  done
}
configured() { :; }
# What the install's comment names, and the doc folder, under DESTDIR; the
# manifest lists just the files there. Kept for the packaging's check.
root=$work/root
prefix=$root/usr/local
installed() {
  for program in "${programs[@]}"; do
    [ -x "$prefix/bin/$program" ] || fail "the install put no $prefix/bin/$program"
    [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "the install put no page of $program"
  done
  for file in copyright changelog.gz; do
    [ -f "$prefix/share/doc/arithmetic-drills/$file" ] || fail "the install put no doc/arithmetic-drills/$file"
  done
  cp "$copy/build/install_manifest.txt" "$work/manifest"
  diff <(sort "$work/manifest") <(find "$root" ! -type d | sed "s|^$root||" | sort) >"$work/diff" ||
    fail "build/install_manifest.txt (<) and the files under DESTDIR (>) differ: $(head -5 "$work/diff")"
}
# No file left, nor the doc folder; the shared folders stay.
uninstalled() {
  left=$(find "$root" ! -type d)
  [ -z "$left" ] || fail "the uninstall left $(wc -l <<<"$left") files under DESTDIR: $(head -3 <<<"$left")"
  [ ! -e "$prefix/share/doc/arithmetic-drills" ] || fail "the uninstall left the doc folder"
  [ -d "$prefix/bin" ] && [ -d "$prefix/share/man/man1" ] || fail "the uninstall removed a shared folder"
}
# The files the comment names, and the tarball's folders as the README's
# table of downloads gives them. The install's manifest is left as it was.
packages_made() {
  local folder=arithmetic-drills-$version-Linux row entry
  cmp -s "$work/manifest" "$copy/build/install_manifest.txt" ||
    fail "cpack rewrote build/install_manifest.txt: $(head -3 "$copy/build/install_manifest.txt")"
  for file in "arithmetic-drills_${version}_amd64.deb" "$folder.tar.gz"; do
    [ -f "$copy/build/$file" ] || fail "cpack made no build/$file: $(ls "$copy/build")"
  done
  tar -tzf "$copy/build/$folder.tar.gz" >"$work/tarball"
  row=$(grep -F '| `arithmetic-drills-<version>-Linux.tar.gz` |' "$source/README.md")
  mapfile -t named < <(grep -o '`[^`]*/`' <<<"$row" | tr -d '`' | sed "s/<version>/$version/")
  [ "${named[0]:-}" = "$folder/" ] || fail "the README names no folder $folder/ for the tarball: $row"
  for entry in "${named[@]}"; do
    [ "$entry" = "$folder/" ] || entry=$folder/$entry
    awk -v entry="$entry" 'index($0, entry) == 1 { found = 1 } END { exit !found }' "$work/tarball" ||
      fail "the README names $entry, which the tarball lacks"
  done
  for program in "${programs[@]}"; do
    grep -qx -F "$folder/bin/$program" "$work/tarball" || fail "the tarball lacks bin/$program"
    grep -qx -F "$folder/share/man/man1/$program.1.gz" "$work/tarball" || fail "the tarball lacks the page of $program"
  done
}

while IFS=$'\t' read -r command what after; do
  case $what in
    run) run "$command" $'15 12 2003\n' ;;
    destdir) DESTDIR=$root run "$command" '' ;;
    terminal) at_terminal "$command" ;;
    *) continue ;;
  esac
  "$after"
  echo "ok: $command"
done <<<"$table"

# A command in the text: the numbers through a pipe.
piped="printf '15 12 2003\n80\n' | build/dateplus/dateplus"
grep -qF "\`$piped\`" "$source/README.md" || fail "README.md no longer holds $piped"
run "$piped" ''
LC_ALL=C grep -qx '15/12/2003 + 0 a.o(s) 0 mes(es) 0 dia(s) = 15/12/2003' "$work/out" ||
  fail "$piped printed: $(cat "$work/out")"
echo "ok: $piped"
