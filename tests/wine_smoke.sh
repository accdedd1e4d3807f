#!/usr/bin/env bash
# Runs each Windows program under Wine with standard input from a pipe,
# checking the exact output bytes (each line end CR LF, as the Windows
# console's text mode writes it) and the exit status. With redirected input
# Wine's _getch returns no key, so those runs take the "no" paths; then it
# types real keys at a Wine console (tests/wine_keys.py) and compares the
# screens with the Linux build's.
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
check() { # program, input, expected output with \n line ends
  local program=$1 input=$2 expected status
  ran+="$program "
  expected=$(printf '%b' "$3" | sed 's/$/\r/'; printf x)
  expected=${expected%x}
  expected=${expected%$'\r'} # the text ends with its own last line end
  printf '%s' "$input" | setsid -w "$wine" "$programs/$program.exe" \
    >"$work/out" 2>"$work/err" && status=0 || status=$?
  if [ "$status" -ne 0 ] || ! cmp -s "$work/out" <(printf '%s' "$expected"); then
    echo "FAIL: $program (status $status)"
    diff <(od -c <(printf '%s' "$expected")) <(od -c "$work/out") | head -20 || true
    failures=$((failures + 1))
  else
    echo "ok: $program"
  fi
}

choice='1  --  Si     2  --  No\n'
check dateplus $'15 12 2003\n80\n' \
  "Ingresa la fecha\ndd/mm/aaaa\n\n\xbfDeseas ingresar a\xf1os?\n$choice\xbfDeseas ingresar meses?\n$choice\xbfDeseas ingresar dias?\n${choice}15/12/2003 + 0 a\xf1o(s) 0 mes(es) 0 dia(s) = 15/12/2003\nOprime una tecla para terminar...\n"
check rationals '' \
  'Elige una opcion del menu\n1  --  Convertir un numero mixto a una fraccion\n2  --  Convertir una fraccion a un numero mixto\nOpcion no valida\nOprime una tecla para terminar...\n'
check addsub $'7 3\n' 'Dame 2 numeros\nLa suma es = 10\nLa resta es = 4\n'
check refsum $'2147483647 1\n' 'Ingresa 2 numeros\n2147483647 + 1 = -2147483648\n'
# The products i*(i+1) reduced to signed 32 bits (exact in awk's doubles).
products=$(awk 'BEGIN { for (i = 1; i <= 46341; i++) { v = (i * (i + 1)) % 4294967296
  if (v >= 2147483648) v -= 4294967296; printf "%d\\n", v } }')
check countgen $'46341\n' "Cuantos numeros deasea generar\n\n\n$products\n"
check condgen $'3\n' 'Cuantos numeros deasea generar\n\n\n0\n2\n6\n12\n\n'
points='Ingresa los valores del punto 1\nprimero el valor de "x" y despues de "y"\nIngresa los valores del punto 2\nprimero el valor de "x" y despues de "y"\n'
check pointgap $'0 0\n4109 100\n' "${points}La distancia entre los 2 punstos es 4110.216\nOprime una tecla para terminar...\n"
# A square next to a float tie: only the 64-bit chain prints .391.
check pointgap $'0.00124370761 0\n65457.3945 0\n' "${points}La distancia entre los 2 punstos es 65457.391\nOprime una tecla para terminar...\n"

# Every program of the build has its runs here.
while read -r program; do
  [[ "$ran" == *" $program "* ]] || { echo "FAIL: no Windows run for $program"; failures=$((failures + 1)); }
done <"$linux_build/programs.txt"

[ "$failures" -eq 0 ] || { echo "$failures Windows runs failed"; exit 1; }
echo "all Windows runs printed the expected bytes"

WINE=$wine /usr/bin/python3 tests/wine_keys.py "$linux_build" "$programs"
