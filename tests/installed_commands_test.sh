#!/usr/bin/env bash
# What a fresh machine gets from scripts/install-deps.sh: each command that
# the README and the tests run is there, and dpkg says it is shipped by a
# package of the script's list, or by one that the listed package the table
# names depends on. A package dropped from the list breaks nothing where it
# stays installed, so each command's package is asked of dpkg.
# Skipped where a package of the list is not installed (the script has not
# run there).
#   tests/installed_commands_test.sh <source folder>
set -euo pipefail
source=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

# command (or a file by its path), the listed package that brings it, who
# runs it
table=$(cat <<'EOF'
luit                          x11-utils                   the README's first command
cmake                         cmake                       the build, its tests, its packages
ctest                         cmake
cpack                         cmake
make                          make
g++                           g++
clang++                       clang                       the sanitizer build, fuzz targets
man                           man-db                      the manual pages' test
mandoc                        mandoc                      the manual pages' test and HTML
lintian                       lintian                     the release's checks
dpkg-shlibdeps                dpkg-dev                    cpack's package dependencies
hardening-check               devscripts                  the release's checks
x86_64-w64-mingw32-g++-posix  g++-mingw-w64-x86-64-posix  the Windows build
wine                          wine                        the Windows build's tests
/usr/lib/wine/wine64          wine64                      the Windows build's tests
python3                       python3                     screens compared with real keys
less                          less                        the pager tests
bash                          bash                        the job-control tests
aarch64-linux-gnu-g++         g++-aarch64-linux-gnu       the ARM builds
s390x-linux-gnu-g++           g++-s390x-linux-gnu         the big-endian build
qemu-aarch64                  qemu-user                   the ARM builds' tests
qemu-s390x                    qemu-user                   the big-endian build's tests
emcc                          emscripten                  the web page
node                          nodejs                      the web page's tests
npm                           nodejs                      the web page's npm packages
chromium                      chromium                    the browser tests
firefox-esr                   firefox-esr                 the browser tests
WebKitWebDriver               webkit2gtk-driver           the WebKitGTK tests
Xvfb                          xvfb                        the WebKitGTK tests
tidy                          tidy                        the release's checks
unzip                         unzip                       the release's checks
zipinfo                       unzip                       the release's checks
file                          file                        the release's checks
stress-ng                     stress-ng                   the tests run under load
EOF
)

mapfile -t listed < <(sed -n '/^packages=(/,/^)/p' "$source/scripts/install-deps.sh" |
  sed '1d;$d; s/#.*//' | tr -s ' ' '\n' | sed '/^$/d')
[ ${#listed[@]} -ge 6 ] || fail "the package list: ${listed[*]}"
# Configured, as scripts/install-deps.sh counts them.
configured=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${listed[@]}" 2>/dev/null |
  sed -n 's/ \(installed\|triggers-pending\|triggers-awaited\)$//p') || true
absent=()
for package in "${listed[@]}"; do
  grep -qxF -- "$package" <<<"$configured" || absent+=("$package")
done
if [ ${#absent[@]} -gt 0 ]; then
  echo "not installed, so scripts/install-deps.sh has not run here: ${absent[*]}: skipped"
  exit 77
fi
declare -A in_list
for package in "${listed[@]}"; do in_list[$package]=1; done
is_listed() { [ -n "${in_list[$1]:-}" ]; }

# Commands are looked for where packages put them, not on this user's PATH,
# where one's own (pyenv's python3, a node in /usr/local) may come first.
# dpkg knows a file by its own path, by that path without /usr (merged
# /usr), or by where its symlinks lead (alternatives); it is asked about all
# of them at once, as each question reads all its file lists.
system_path=/usr/sbin:/usr/bin:/sbin:/bin
declare -A file_of shipper_of
paths=()
while read -r command _; do
  if [[ $command == /* ]]; then
    file=$command
    [ -x "$file" ] || file=
  else
    file=$(PATH=$system_path command -v "$command") || file=
  fi
  file_of[$command]=$file
  [ -z "$file" ] || paths+=("$file" "${file#/usr}" "$(readlink -f "$file")")
done <<<"$table"
while IFS= read -r line; do
  shipper=${line%: *}
  shipper=${shipper%%,*}
  shipper_of[${line##*: }]=${shipper%%:*}
done < <(dpkg-query -S "${paths[@]}" 2>/dev/null | grep -v '^diversion ')
depends() { # package: the packages it depends on, one a line
  dpkg-query -W -f='${Depends}, ${Pre-Depends}\n' "$1" | tr ',|' '\n' |
    sed 's/(.*)//; s/:[a-z0-9]*//; s/[[:space:]]//g; /^$/d'
}

failures=()
while read -r command package _; do
  file=${file_of[$command]}
  if [ -z "$file" ]; then
    failures+=("$command: not found in $system_path, where $package would put it")
    continue
  fi
  shipper=
  for path in "$file" "${file#/usr}" "$(readlink -f "$file")"; do
    [ -z "${shipper_of[$path]:-}" ] || { shipper=${shipper_of[$path]}; break; }
  done
  if [ -z "$shipper" ]; then
    failures+=("$command: dpkg knows no package that ships $file")
    continue
  fi
  is_listed "$shipper" && continue
  if is_listed "$package" && grep -qxF -- "$shipper" <<<"$(depends "$package")"; then
    continue
  fi
  why=
  is_listed "$package" && why=" (nor is it a dependency of $package)"
  failures+=("$command: $file is shipped by $shipper, which is missing from scripts/install-deps.sh$why")
done <<<"$table"
[ ${#failures[@]} -eq 0 ] || fail "$(printf '%s\n' "${failures[@]}")"
echo "ok: every command the README and the tests run comes from scripts/install-deps.sh's packages"
