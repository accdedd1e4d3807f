#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where missing.
set -euo pipefail

packages=(
  cmake make g++ libgtest-dev                   # build and unit tests
  libmpfr-dev                                   # the exact model of the distance chain
  clang libclang-rt-14-dev                      # the sanitizer build, libFuzzer targets
  dpkg-dev man-db mandoc lintian devscripts    # packages, their checks, manual pages
  g++-mingw-w64-x86-64-posix wine wine64        # the Windows build, run under Wine
  python3                                       # its screens compared with real keys
  bash less                                     # programs under a job-control shell
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user  # ARM and big-endian runs
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
