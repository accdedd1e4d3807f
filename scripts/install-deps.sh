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
  x11-utils                                     # luit, for the README's first command
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user  # ARM and big-endian runs
  emscripten nodejs chromium firefox-esr        # the web page, its tests under node and in three browsers:
  webkit2gtk-driver xvfb                        # WebKitGTK through WebDriver, on a virtual display
  tidy unzip file                               # the release's checks: HTML pages, zips, programs
  stress-ng                                     # a CPU, I/O and memory load for the tests run under load
)

# A package counts as installed once it is configured, whether or not
# triggers of other packages still wait to run ("install ok triggers-pending").
missing=()
for package in "${packages[@]}"; do
  case $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) in
    installed | triggers-pending | triggers-awaited) ;;
    *) missing+=("$package") ;;
  esac
done

# Another apt run (unattended-upgrades, an install in another terminal) holds
# apt's locks while it works. apt-get waits for dpkg's lock when told to, but
# `apt-get update` fails at once on the lock of the package lists; so this
# waits until no process holds either, saying for whom it waits.
lock_holder() { # lock file: prints the PID holding it, fails when none does
  local id
  id=$(stat -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  read -r major minor inode <<<"$id"
  id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
  awk -v id="$id" '{ for (i = 1; i < NF; i++) if ($i == id) { print $(i - 1); found = 1; exit } }
    END { exit !found }' /proc/locks
}
await_apt() {
  local lists status lock pid said=no
  eval "$(apt-config shell lists Dir::State::Lists/d status Dir::State::status/f)"
  for lock in "${lists%/}/lock" "$(dirname "$status")/lock-frontend" "$(dirname "$status")/lock"; do
    while pid=$(lock_holder "$lock"); do
      if [ "$said" = no ]; then
        echo "waiting for another apt run to end: $(cat "/proc/$pid/comm" 2>/dev/null) (pid $pid) holds $lock"
        said=yes
      fi
      sleep 1
    done
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  await_apt
  "${sudo[@]}" apt-get update -qq
  await_apt
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=3600 "${missing[@]}"
fi

# The browser test drives Debian's chromium: puppeteer must not download one.
stamp=web/node_modules/.installed-from-lock
if ! cmp -s web/package-lock.json "$stamp"; then
  echo "installing the web page's npm packages"
  (cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json "$stamp"
fi
