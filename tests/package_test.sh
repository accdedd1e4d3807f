#!/usr/bin/env bash
# Builds the Debian package and the tarball from a build tree and checks
# them: contents and metadata, lintian with no error or warning, every
# packaged binary hardened, the same bytes from a second build tree in
# another folder, 0755 directories and the same file modes under umask 077,
# the times of SOURCE_DATE_EPOCH or else of the last commit. Then installs
# the tarball into a temporary folder, runs a program from there, and checks
# that every manual page renders cleanly.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
shift 3
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# package TREE FOLDER: runs cpack on a build tree, packages into FOLDER.
package() {
  mkdir -p "$2"
  (cd "$2" && cpack --config "$1/CPackConfig.cmake" -B "$2") >"$2.log" 2>&1 ||
    { cat "$2.log"; fail "cpack $1"; }
}
# listing DEB TARBALL: every entry of both, with mode and owner, sorted.
listing() {
  { dpkg-deb --fsys-tarfile "$1" | tar -tv --numeric-owner
    tar -tzvf "$2" --numeric-owner; } | awk '{ print $1, $2, $3, $6 }' | sort
}
# times DEB TARBALL: the distinct entry times of both, in seconds.
times() {
  { dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time --utc
    tar -tzvf "$2" --full-time --utc; } | awk '{ print $4 "T" $5 "Z" }' | sort -u |
    while read -r stamp; do date -u -d "$stamp" +%s; done
}

# Packages are made from Release trees: Debug has no _FORTIFY_SOURCE, and
# debug information names the build folder.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
type=$(cache CMAKE_BUILD_TYPE)
if [ "$type" != Release ]; then
  echo "packages are made from Release builds, this tree is '$type': skipped"
  exit 77
fi

unset SOURCE_DATE_EPOCH
package "$build" "$work/a"
deb=$(ls "$work"/a/*.deb)
tarball=$(ls "$work"/a/*.tar.gz)

# --- Contents and metadata.
contents=$(dpkg-deb -c "$deb")
doc=./usr/share/doc/arithmetic-drills
for program in "${programs[@]}"; do
  grep -q -- "-rwxr-xr-x root/root .* ./usr/bin/$program\$" <<<"$contents" || fail "no /usr/bin/$program"
  grep -q -- "-rw-r--r-- root/root .* ./usr/share/man/man1/$program.1.gz\$" <<<"$contents" ||
    fail "no manual page for $program"
done
for file in copyright changelog.gz; do
  grep -q -- "-rw-r--r-- root/root .* $doc/$file\$" <<<"$contents" || fail "no $doc/$file"
done
# A program and its page each, the copyright and the changelog.
[ "$(grep -c -- '^-' <<<"$contents")" -eq $((2 * ${#programs[@]} + 2)) ] ||
  fail "unexpected files in the package: $contents"

[ "$(dpkg-deb -f "$deb" Package)" = arithmetic-drills ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)" = "$version" ] ||
  fail "the newest changelog entry is not version $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
# The programs need the C library alone (no libstdc++, no libgcc_s).
grep -qx 'libc6 (>= [0-9.]*)' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "Depends: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Suggests)" = luit ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

# The copyright file holds LICENSE, from the line after its copyright line.
dpkg-deb -x "$deb" "$work/deb"
copyright=$work/deb/$doc/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright: no Expat licence"
diff <(sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
     <(sed -n '/^Copyright (c) /,$p' "$source/LICENSE" | tail -n +3) >/dev/null ||
  fail "copyright: the licence text differs from LICENSE"

# --- lintian: nothing above the info level.
lintian_out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) ||
  fail "lintian: $lintian_out"
lintian_out=$(grep -v 'running with root privileges' <<<"$lintian_out" || true)
[ -z "$lintian_out" ] || echo "lintian (info): $lintian_out"

# --- Every packaged binary hardened. Debian 12's own start files (crt1.o,
# crti.o) carry no control-flow protection mark, so no program linked there
# can show one: that check is left out.
for binary in "$work"/deb/usr/bin/*; do
  report=$(hardening-check --nocfprotection "$binary") || fail "hardening-check: $report"
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ "$needed" = libc.so.6 ] || fail "$binary needs $(echo $needed)"
done

# --- Reproducible: a second build tree in another folder gives the same bytes.
settings=()
for variable in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS; do
  settings+=("-D$variable=$(cache "$variable")")
done
tree=$work/second-tree
if ! { cmake -S "$source" -B "$tree" -DBUILD_TESTING=OFF "${settings[@]}" &&
       cmake --build "$tree" -j 2; } >"$work/second-tree.log" 2>&1; then
  cat "$work/second-tree.log"
  fail "second build tree"
fi
package "$tree" "$work/b"
cmp "$deb" "$work"/b/*.deb || fail "the .deb differs between two build trees"
cmp "$tarball" "$work"/b/*.tar.gz || fail "the .tar.gz differs between two build trees"

# Without SOURCE_DATE_EPOCH the times are those of the last commit (of the
# newest changelog entry outside a git checkout).
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source")" ]; then
  epoch=$(git -C "$source" log -1 --format=%ct)
else
  epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Timestamp)
fi
[ "$(times "$deb" "$tarball")" = "$epoch" ] || fail "entry times $(times "$deb" "$tarball"), not $epoch"

# Under umask 077, with the caller's SOURCE_DATE_EPOCH: the same modes, 0755
# directories, the caller's time.
(umask 077 && SOURCE_DATE_EPOCH=946684800 package "$tree" "$work/c")
modes=$(listing "$work"/c/*.deb "$work"/c/*.tar.gz)
[ "$modes" = "$(listing "$deb" "$tarball")" ] ||
  fail "modes under umask 077: $(diff <(listing "$deb" "$tarball") - <<<"$modes")"
not_0755=$(grep '^d' <<<"$modes" | grep -v '^drwxr-xr-x 0/0 ' || true)
[ -z "$not_0755" ] || fail "directories not 0755: $not_0755"
[ "$(times "$work"/c/*.deb "$work"/c/*.tar.gz)" = 946684800 ] || fail "SOURCE_DATE_EPOCH not honoured"

# --- The tarball, installed into a folder, runs.
mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root" --strip-components=1
# Without a controlling terminal the closing key read returns at once.
got=$(printf '7 3\n' | setsid -w "$work/root/bin/addsub")
built=$(printf '7 3\n' | setsid -w "$build/addsub/addsub")
[ -n "$got" ] && [ "$got" = "$built" ] ||
  fail "installed addsub printed: $got; the build's printed: $built"

# --- Manual pages: as packaged, and mandoc's lint on the pages made.
for program in "${programs[@]}"; do
  [ -x "$work/root/bin/$program" ] || fail "tarball lacks bin/$program"
  page=$work/root/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "tarball lacks the page of $program"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  lint=$(mandoc -Tlint "$build/man/$program.1" 2>&1) || fail "mandoc -Tlint: $lint"
  [ -z "$lint" ] || fail "mandoc -Tlint: $lint"
done
echo "package, tarball and manual pages: ok"
