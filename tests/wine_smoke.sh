#!/usr/bin/env bash
# Runs each Windows program under Wine with standard input from a pipe,
# checking its exit status and its output bytes: those the Linux build's
# program prints for the same input, from a pipe and with no controlling
# terminal (so its key read, as Wine's _getch with redirected input, returns
# at once with no key and the runs take the "no" paths), with each line end
# CR LF, as the Windows console's text mode writes it. The Linux programs'
# dialogues are the dialogue tables' (the same test run checks them), so no
# text of the programs stands here. Then it types real keys at a Wine
# console (tests/wine_keys.py) and compares the screens with the Linux
# build's.
#   tests/wine_smoke.sh <folder of the .exe files> <linux build folder>
# (the folder of the Windows download, unpacked, or of a build's programs
# gathered in one place).
set -euo pipefail
cd "$(dirname "$0")/.."
programs=$(cd "$1" && pwd)
linux_build=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX=$work/prefix
wine=/usr/lib/wine/wine64
setsid -w "$wine" wineboot -i >/dev/null 2>&1 || true

failures=0
ran=" "
check() { # program, input
  local program=$1 input=$2 status
  ran+="$program "
  printf '%s' "$input" | setsid -w "$linux_build/$program/$program" \
    >"$work/linux" 2>"$work/err" && status=0 || status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/linux" ]; then
    echo "FAIL: $program on Linux (status $status, $(wc -c <"$work/linux") bytes out), so no text to expect"
    head -5 "$work/err"
    failures=$((failures + 1))
    return
  fi
  sed -z 's/\n/\r\n/g' "$work/linux" >"$work/expected"
  printf '%s' "$input" | setsid -w "$wine" "$programs/$program.exe" \
    >"$work/out" 2>"$work/err" && status=0 || status=$?
  if [ "$status" -ne 0 ] || ! cmp -s "$work/out" "$work/expected"; then
    echo "FAIL: $program under Wine (status $status); < the Linux output with CR LF, > the Windows output:"
    diff <(od -c "$work/expected") <(od -c "$work/out") | head -20 || true
    failures=$((failures + 1))
  else
    echo "ok: $program"
  fi
}

check dateplus $'15 12 2003\n80\n'
check rationals ''
check addsub $'7 3\n'
check refsum $'2147483647 1\n'
# Every product i*(i+1) up to the first one past 32 bits.
check countgen $'46341\n'
check condgen $'3\n'
check pointgap $'0 0\n4109 100\n'
# A square next to a float tie: only the 64-bit chain prints .391.
check pointgap $'0.00124370761 0\n65457.3945 0\n'

# Every program of the build has its runs here.
while read -r program; do
  [[ "$ran" == *" $program "* ]] || { echo "FAIL: no Windows run for $program"; failures=$((failures + 1)); }
done <"$linux_build/programs.txt"

[ "$failures" -eq 0 ] || { echo "$failures Windows runs failed"; exit 1; }
echo "all Windows runs printed the expected bytes"

WINE=$wine /usr/bin/python3 tests/wine_keys.py "$linux_build" "$programs"
