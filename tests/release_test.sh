#!/usr/bin/env bash
# Checks the downloads that scripts/release.sh made, against a second
# release made in other folders (under another umask) and a Linux build of
# the same source with its tests:
#  - the two releases are the same bytes (where not, tests/same_downloads.sh
#    names the download that differs and how), the archives' entries sorted
#    by name, and SHA256SUMS holds;
#  - the Windows zip: what a user unpacks (the seven programs, LICENSE.txt
#    and README.txt with CR LF line ends, README.txt in code page 1252, the
#    manual pages as valid HTML), every program run under Wine with piped
#    input and with real keys;
#  - the arm64 package: lintian --pedantic clean, hardened, needing the C
#    library alone, and its programs, run under qemu-aarch64 with the arm64
#    C library, each printing a whole dialogue;
#  - the amd64 package: lintian --pedantic clean;
#  - the web page's zip: the whole site.
# The source tarball is checked by the test command itself, which builds and
# tests the Release build from it.
#   tests/release_test.sh <dist> <second dist> <linux build>
# The version and the programs to expect are the Linux build's (version.txt,
# programs.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(cd "$1" && pwd)
again=$(cd "$2" && pwd)
linux_build=$(cd "$3" && pwd)
mapfile -t programs <"$linux_build/programs.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
name=arithmetic-drills
version=$(<"$linux_build/version.txt")

# --- Reproducible, and checksummed.
tests/same_downloads.sh "$dist" "$again"
expected=("$name-$version-Linux.tar.gz" "$name-$version-web.zip" "$name-$version-win64.zip"
          "$name-$version.tar.gz" "${name}_${version}_amd64.deb" "${name}_${version}_arm64.deb")
[ "$(cd "$dist" && ls | grep -v '^SHA256SUMS$')" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "downloads: $(cd "$dist" && ls)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"
# The archives CPack makes hold their entries sorted by name, not in the
# order the file system lists a folder's files (on ext4 it differs from one
# file system to another), so that they are the same bytes wherever they
# are made.
for archive in "$dist"/*.deb "$dist/$name-$version-Linux.tar.gz" "$dist/$name-$version-win64.zip"; do
  case $archive in
    *.deb) entries=$(dpkg-deb --fsys-tarfile "$archive" | tar -t) ;;
    *.zip) entries=$(zipinfo -1 "$archive") ;;
    *) entries=$(tar -tzf "$archive") ;;
  esac
  [ "$entries" = "$(LC_ALL=C sort <<<"$entries")" ] || fail "$(basename "$archive"): entries not sorted by name"
done
echo "ok: the two releases are the same bytes, with their archives' entries sorted; SHA256SUMS holds"

# --- The Windows zip.
unzip -q "$dist/$name-$version-win64.zip" -d "$work/win64"
folder=$work/win64/$name-$version-win64
listing=$(cd "$folder" && find . -type f | sort)
wanted=$( { printf './%s.exe\n' "${programs[@]}"; printf './man/%s.1.html\n' "${programs[@]}"
            printf './LICENSE.txt\n./README.txt\n'; } | sort)
[ "$listing" = "$wanted" ] || fail "the Windows zip holds: $listing"
for text in LICENSE.txt README.txt; do
  [ -z "$(grep -nv $'\r$' "$folder/$text")" ] || fail "$text: a line without CR LF"
done
tr -d '\r' <"$folder/README.txt" | grep -qx "Version $version\." || fail "README.txt: no version line"
# Read in code page 1252, as `type` shows it after the `chcp 1252` it
# recommends and as Notepad reads a file that is not UTF-8, it is its text.
diff <(iconv -f WINDOWS-1252 -t UTF-8 "$folder/README.txt" | tr -d '\r') \
  <(sed "s/@VERSION@/$version/" packaging/windows/README.txt) >/dev/null ||
  fail "README.txt read in code page 1252 is not packaging/windows/README.txt"
diff <(tr -d '\r' <"$folder/LICENSE.txt") LICENSE >/dev/null || fail "LICENSE.txt is not LICENSE"
for page in "$folder"/man/*.html; do
  report=$(tidy -quiet -errors "$page" 2>&1) || fail "$(basename "$page"): $report"
done
echo "ok: the Windows zip holds the programs, LICENSE.txt, README.txt and valid manual pages"
tests/wine_smoke.sh "$folder" "$linux_build"

# --- The Debian packages.
for deb in "$dist"/*.deb; do
  report=$(lintian --pedantic --fail-on error,warning,pedantic --display-info "$deb" 2>&1) ||
    fail "lintian: $report"
done
arm=$dist/${name}_${version}_arm64.deb
[ "$(dpkg-deb -f "$arm" Architecture)" = arm64 ] || fail "arm64: architecture"
grep -qx 'libc6 (>= [0-9.]*)' <<<"$(dpkg-deb -f "$arm" Depends)" ||
  fail "arm64: Depends: $(dpkg-deb -f "$arm" Depends)"
dpkg-deb -x "$arm" "$work/arm64"
for program in "${programs[@]}"; do
  binary=$work/arm64/usr/bin/$program
  file -b "$binary" | grep -q 'ARM aarch64.*dynamically linked' || fail "$program: $(file -b "$binary")"
  report=$(hardening-check --nocfprotection "$binary" 2>/dev/null) || fail "hardening-check: $report"
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  [ "$needed" = "ld-linux-aarch64.so.1 libc.so.6 " ] || fail "$program needs $needed"
  # Where the harness finds a build's programs: <folder>/<name>/<name>.
  mkdir -p "$work/arm64-programs/$program"
  ln -s "$binary" "$work/arm64-programs/$program/$program"
done
echo "ok: the packages are lintian --pedantic clean; the arm64 one is hardened and needs libc alone"
log=$work/arm64-ctest.log
if QEMU_LD_PREFIX=/usr/aarch64-linux-gnu DRILLS_EMULATOR=qemu-aarch64 \
  DRILLS_PROGRAMS_DIR=$work/arm64-programs \
  ctest --test-dir "$linux_build" -R '^Suite/EveryProgram\.TypedAllAtOnceBeforeItStarts/' \
  --no-tests=error -j "$(nproc)" --output-on-failure >"$log" 2>&1; then
  echo "ok: the arm64 package's programs under qemu-aarch64: $(grep 'tests passed' "$log")"
else
  cat "$log"
  fail "the arm64 package's programs under qemu-aarch64"
fi

# --- The web page's zip: the site, with every program.
unzip -q "$dist/$name-$version-web.zip" -d "$work/web"
site=$work/web/$name-$version-web
files=(index.html terminal_view.js terminal_lines.js input_queue.js run.js manifest.webmanifest sw.js)
for program in "${programs[@]}"; do
  files+=("programs/$program.js" "programs/$program.wasm" "programs/$program.wasm.js" "man/$program.1.html")
done
for file in "${files[@]}"; do
  [ -f "$site/$file" ] || fail "the web zip has no $file"
done
# The service worker keeps every file of the site for offline use but the
# programs' base64 copies for the folder, and only those: a file it names
# that is missing would fail its install.
kept=$(sed -n "s/^const FILES = \[\(.*\)\];$/\1/p" "$site/sw.js" | tr -d "'" | tr , '\n' | grep -v '^\./$' | LC_ALL=C sort)
present=$(cd "$site" && find . -type f ! -name sw.js ! -name '*.wasm.js' | sed 's|^\./||' | LC_ALL=C sort)
[ "$kept" = "$present" ] || fail "the service worker's files are not the site's: $(diff <(echo "$kept") <(echo "$present"))"
echo "ok: the web zip holds the whole site, and its service worker keeps all of it"
