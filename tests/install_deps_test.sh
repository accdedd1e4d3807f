#!/usr/bin/env bash
# scripts/install-deps.sh against a dpkg database and apt locks of its own
# (DPKG_ADMINDIR, APT_CONFIG) and an apt-get that only notes its calls:
#  - a package counts as installed when it is configured, triggers pending
#    or awaited included, and as missing when it is absent, half-configured
#    or only its configuration files are left;
#  - while another process holds the package lists' lock, it waits, says so
#    and calls no apt-get; once the lock is free it goes on.
#   tests/install_deps_test.sh <source folder>
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A tree with the script alone, its npm packages already as the lock file
# pins them.
mkdir -p "$work/tree/scripts" "$work/tree/web/node_modules" "$work/bin" "$work/dpkg" "$work/lists"
cp "$source/scripts/install-deps.sh" "$work/tree/scripts/"
echo '{}' >"$work/tree/web/package-lock.json"
cp "$work/tree/web/package-lock.json" "$work/tree/web/node_modules/.installed-from-lock"
printf '#!/bin/sh\necho "$*" >>"%s/apt-get.log"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
printf 'Dir::State::Lists "%s/lists/";\nDir::State::status "%s/dpkg/status";\n' "$work" "$work" >"$work/apt.conf"
export DPKG_ADMINDIR=$work/dpkg APT_CONFIG=$work/apt.conf PATH=$work/bin:$PATH

# The packages the script wants, each with its state in the database: the
# first few in states that need a look, the rest installed.
mapfile -t wanted < <(sed -n '/^packages=(/,/^)/p' "$source/scripts/install-deps.sh" |
  sed '1d;$d; s/#.*//' | tr -s ' ' '\n' | sed '/^$/d')
[ ${#wanted[@]} -ge 6 ] || fail "the package list: ${wanted[*]}"
states=("install ok triggers-pending" "install ok triggers-awaited" "install ok half-configured"
  "deinstall ok config-files" "install ok unpacked" absent)
for at in "${!wanted[@]}"; do
  state=${states[$at]:-install ok installed}
  [ "$state" != absent ] || continue
  printf 'Package: %s\nStatus: %s\nMaintainer: m <m@example.org>\nArchitecture: all\nVersion: 1\n' \
    "${wanted[$at]}" "$state"
  case $state in
    *triggers-pending) echo 'Triggers-Pending: /usr/share/man' ;;
    *triggers-awaited) echo "Triggers-Awaited: ${wanted[0]}" ;;
  esac
  printf 'Description: a package\n\n'
done >"$work/dpkg/status"
expected="install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=3600 ${wanted[*]:2:4}"

run() { (cd "$work" && tree/scripts/install-deps.sh) >"$work/out" 2>&1; }
run || fail "install-deps.sh: $(cat "$work/out")"
[ "$(cat "$work/apt-get.log")" = "$(printf 'update -qq\n%s' "$expected")" ] ||
  fail "apt-get was called as: $(cat "$work/apt-get.log")"
echo "ok: configured packages with triggers pending count as installed; the others are installed"

# Another apt run holds the lists' lock until its input ends.
rm "$work/apt-get.log"
coproc lock { exec python3 -c '
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$work/lists/lock"; }
holder=$lock_PID
read -r line <&"${lock[0]}"
[ "$line" = held ] || fail "the lock holder said $line"
run &
script=$!
for _ in $(seq 600); do
  grep -q '^waiting for another apt run' "$work/out" && break
  kill -0 "$script" 2>/dev/null || break
  sleep 0.1
done
grep -q "^waiting for another apt run to end: python3 (pid [0-9]*) holds $work/lists/lock$" "$work/out" ||
  fail "no wait for the lock: $(cat "$work/out")"
[ ! -e "$work/apt-get.log" ] || fail "apt-get called while the lock is held: $(cat "$work/apt-get.log")"
eval "exec ${lock[1]}>&-"
wait "$holder" || true
holder=
wait "$script" || fail "install-deps.sh after the wait: $(cat "$work/out")"
[ "$(head -1 "$work/apt-get.log")" = "update -qq" ] || fail "after the wait: $(cat "$work/apt-get.log")"
echo "ok: it waits for another apt run's lock, then goes on"
