#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where missing,
# and the web page's npm packages as its lock file pins them.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ libgtest-dev                   # build and unit tests
  libmpfr-dev                                   # the exact model of the distance chain
  clang libclang-rt-14-dev                      # the sanitizer build, libFuzzer targets
  dpkg-dev man-db mandoc lintian devscripts    # packages, their checks, manual pages
  g++-mingw-w64-x86-64-posix wine wine64        # the Windows build, run under Wine
  python3                                       # its screens compared with real keys
  less bash                                     # a pager and a job-control shell for the terminal tests
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user  # ARM and big-endian runs
  emscripten nodejs chromium firefox-esr        # the web page, its tests under node and in three browsers:
  webkit2gtk-driver xvfb                        # WebKitGTK through WebDriver, on a virtual display
  tidy unzip file                               # the release's checks: HTML pages, zips, programs
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test drives Debian's chromium: puppeteer must not download one.
stamp=web/node_modules/.installed-from-lock
if ! cmp -s web/package-lock.json "$stamp"; then
  echo "installing the web page's npm packages"
  (cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json "$stamp"
fi
