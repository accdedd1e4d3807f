#!/usr/bin/env bash
# Builds the Debian package and the tarball from a build tree, checks their
# contents and metadata, installs the tarball into a temporary folder and runs
# a program from there, and checks that every manual page renders cleanly.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=(dateplus rationals addsub refsum countgen condgen pointgap)
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
tarball=$(ls "$work"/*.tar.gz)

contents=$(dpkg-deb -c "$deb")
for program in "${programs[@]}"; do
  grep -q -- "-rwxr-xr-x root/root .* ./usr/bin/$program\$" <<<"$contents" || fail "no /usr/bin/$program"
  grep -q -- "-rw-r--r-- root/root .* ./usr/share/man/man1/$program.1\$" <<<"$contents" ||
    fail "no manual page for $program"
done
[ "$(grep -c -- '^-' <<<"$contents")" -eq 14 ] || fail "unexpected files in the package: $contents"

[ "$(dpkg-deb -f "$deb" Package)" = arithmetic-drills ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
grep -q '^libc6 (>= ' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root" --strip-components=1
# Without a controlling terminal the closing key read returns at once.
got=$(printf '7 3\n' | setsid -w "$work/root/bin/addsub")
[ "$got" = $'Dame 2 numeros\nLa suma es = 10\nLa resta es = 4' ] || fail "installed addsub printed: $got"
for program in "${programs[@]}"; do
  [ -x "$work/root/bin/$program" ] || fail "tarball lacks bin/$program"
  [ -f "$work/root/share/man/man1/$program.1" ] || fail "tarball lacks the page of $program"
  warnings=$(MANWIDTH=80 man --warnings -l "$source/$program/$program.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
done
echo "package, tarball and manual pages: ok"
