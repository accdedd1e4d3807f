#!/usr/bin/env bash
# Whether two releases' folders hold the same files with the same bytes.
# The downloads are compared before SHA256SUMS, whose difference follows
# from theirs, and the first that differs is named with how it differs: the
# first lines where the listings of its entries differ (mode, owner, size,
# time, name), or, where those are the same, the first byte that differs.
#   tests/same_downloads.sh <dist> <second dist>
set -euo pipefail
dist=$1
again=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

listing() { # download: its entries, as tar, zipinfo and dpkg-deb list them
  case $1 in
    */SHA256SUMS) cat "$1" ;;
    *.tar.gz) tar -tvzf "$1" --full-time ;;
    *.zip) zipinfo -T "$1" | sed 1d ;; # but its first line, the archive's path
    *.deb) # what it installs first, its control fields, then its members
      dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time
      dpkg-deb -f "$1"
      dpkg-deb --ctrl-tarfile "$1" | tar -tv --full-time
      ar tv "$1" ;;
  esac
}
# how FILE: how the first release's FILE differs from the second's.
how() {
  # The first lines that differ, paired by their place in the listings.
  local pairs
  pairs=$(awk 'NR == FNR { first[FNR] = $0; lines = FNR; next }
    function pair(a, b) { if (shown++ < 3) print "  < " a "\n  > " b }
    $0 != first[FNR] || FNR > lines { pair(FNR > lines ? "(no line)" : first[FNR], $0) }
    END { for (at = FNR + 1; at <= lines; at++) pair(first[at], "(no line)") }' \
    <(listing "$dist/$1" 2>&1) <(listing "$again/$1" 2>&1))
  if [ -n "$pairs" ]; then
    echo "its listings' first differing lines (< $dist, > $again):"
    echo "$pairs"
  else
    cmp "$dist/$1" "$again/$1" 2>&1 || true
  fi
}

files=$(diff <(cd "$dist" && ls) <(cd "$again" && ls)) ||
  fail "the two releases hold other files: $(head -n 8 <<<"$files")"
differing=()
for path in "$dist"/*; do
  file=${path##*/}
  [ "$file" = SHA256SUMS ] || cmp -s "$path" "$again/$file" || differing+=("$file")
done
cmp -s "$dist/SHA256SUMS" "$again/SHA256SUMS" || differing+=(SHA256SUMS)
[ ${#differing[@]} -eq 0 ] ||
  fail "${differing[0]} differs between two releases${differing[1]:+ (and so do ${differing[*]:1})}:
$(how "${differing[0]}")"
