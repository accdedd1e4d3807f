#!/usr/bin/env bash
# Times the slowest inputs of the suite against a peer doing the same work,
# side by side in one run: A B A B ..., output to /dev/null, and prints the
# median of the per-pair ratios A/B for each:
#   rationals   2147483647/1 (the largest whole part) against 1/1
#   dateplus    start month 2147483647 (178956970 pre-pass lines) against
#               seq 1 178956970
#   countgen    20000000 lines against seq 1 20000000
#   addsub      its start-up: 200 whole dialogues against 200 of a C program
#               with the same dialogue (printf, scanf), which needs only the
#               C library
# With --largest also countgen's largest count against seq 1 2147483647
# (about half a minute a pair). Then the web page's figures, in headless
# chromium under phone-like conditions (a CPU 4x slower, 1.6 Mbit/s, 150 ms
# round trips, nothing cached): dateplus's first prompt against a floor page
# that only loads xterm.js and opens an empty terminal, as the median of the
# per-pair ratios; the bytes on the wire to that prompt; and the prompt on a
# repeat visit with the server stopped (tests/web/page_figures.js).
#   scripts/bench.sh [--largest] [pairs]        (default 7 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."

largest=no
if [ "${1:-}" = --largest ]; then
  largest=yes
  shift
fi
pairs=${1:-7}

# A tree of its own: the test command's build/release is configured from
# the source tarball, which this checkout cannot reuse.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target rationals dateplus countgen addsub >/dev/null
bin=$PWD/build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed() { # runs the command, prints its wall time in seconds
  local start=$EPOCHREALTIME end
  "$@"
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

# rationals reads its menu choice and closing key from the terminal, so it
# runs at a pseudo-terminal (script) with the choice, the fraction and the
# closing key typed ahead, and is timed in there, without script's own
# start and end.
rationals() { # numerator denominator
  printf '2%s %s\n ' "$1" "$2" |
    script -qec "bash -c 's=\$EPOCHREALTIME; \"\$0\" >/dev/null; echo \$s \$EPOCHREALTIME >\"\$1\"' $bin/rationals/rationals $work/times" /dev/null >/dev/null
  awk '{ printf "%.4f", $2 - $1 }' "$work/times"
}
# Without a controlling terminal (setsid) every key read returns at once with
# no key: dateplus answers "no" to each question, countgen ends after its
# lines. seq runs the same way.
dateplus() { setsid -w "$bin/dateplus/dateplus" <<<'1 2147483647 2004' >/dev/null; }
countgen() { setsid -w "$bin/countgen/countgen" <<<"$1" >/dev/null; }
counting() { setsid -w seq 1 "$1" >/dev/null; }

# The C program of addsub's dialogue, its prompt given as PROMPT; with no
# terminal there is no key to wait for, as for addsub under setsid.
cat >"$work/addsub_c.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    int a = 0, b = 0;
    printf("%s\n", PROMPT);
    fflush(stdout);
    scanf("%d %d", &a, &b);
    printf("La suma es = %d\n", (int)((unsigned)a + (unsigned)b));
    printf("La resta es = %d\n", (int)((unsigned)a - (unsigned)b));
    fflush(stdout);
    int tty = open("/dev/tty", O_RDONLY);
    if (tty >= 0) {
        char key;
        read(tty, &key, 1);
    }
    return 0;
}
EOF
# Its prompt is addsub's own, its first line.
prompt=$(setsid -w "$bin/addsub/addsub" <<<"7 3" | head -n 1)
gcc -O2 -DPROMPT="\"$prompt\"" -o "$work/addsub_c" "$work/addsub_c.c"
starts() { # program: 200 whole dialogues, without a terminal
  setsid -w bash -c 'for _ in $(seq 200); do "$0" <<<"7 3" >/dev/null; done' "$1"
}

median() { sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

summary=()
compare() { # name pairs "what A and B are" "A command" "B command"; A and B print their seconds
  local name=$1 n=$2 what=$3 a=$4 b=$5 ta tb ratios=()
  eval "$a" >/dev/null
  eval "$b" >/dev/null
  for _ in $(seq "$n"); do
    ta=$(eval "$a")
    tb=$(eval "$b")
    ratios+=("$(ratio "$ta" "$tb")")
    printf '%-9s A %8ss   B %8ss   A/B %s\n' "$name" "$ta" "$tb" "${ratios[-1]}"
  done
  summary+=("$(printf '%-9s %-50s %s' "$name" "$what" "$(printf '%s\n' "${ratios[@]}" | median)")")
}

compare rationals "$pairs" '2147483647/1 against 1/1' \
  'rationals 2147483647 1' 'rationals 1 1'
compare dateplus "$pairs" 'start month 2147483647 against seq 1 178956970' \
  'timed dateplus' 'timed counting 178956970'
compare countgen "$pairs" '20000000 against seq 1 20000000' \
  'timed countgen 20000000' 'timed counting 20000000'
compare addsub "$pairs" 'start-up: 200 dialogues against a C program of it' \
  "timed starts $bin/addsub/addsub" "timed starts $work/addsub_c"
if [ "$largest" = yes ]; then
  compare countgen 3 '2147483647 against seq 1 2147483647 (3 pairs)' \
    'timed countgen 2147483647' 'timed counting 2147483647'
fi

scripts/web.sh >/dev/null 2>&1
web=$(node tests/web/page_figures.js build/web "$pairs")

echo
echo "$(date -u +%Y-%m-%d), $(nproc) cores; median A/B of $pairs pairs:"
printf '  %s\n' "${summary[@]}"
echo "$web"
