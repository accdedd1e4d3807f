#!/usr/bin/env bash
# The scripts that need a git checkout, run from a tree that is none (a
# source tarball unpacked on its own, or inside another checkout), say so in
# one line on standard error and stop, having done nothing else.
#   tests/outside_git_test.sh <source folder>
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset GIT_DIR GIT_WORK_TREE
export GIT_CEILING_DIRECTORIES=$work

git init -q "$work/checkout"
for tree in "$work/alone" "$work/checkout/build/source"; do
  mkdir -p "$tree"
  cp -R "$source/scripts" "$source/CMakeLists.txt" "$tree/"
  for command in "scripts/release.sh" "scripts/release.sh --uncommitted" "scripts/test.sh"; do
    status=0
    (cd "$tree" && $command) >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" -eq 1 ] || fail "$command in $tree: exit status $status: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$command in $tree printed: $(cat "$work/out")"
    if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q 'git checkout' "$work/err"; then
      fail "$command in $tree said: $(cat "$work/err")"
    fi
    [ "$(ls "$tree")" = "$(printf 'CMakeLists.txt\nscripts')" ] || fail "$command in $tree made: $(ls "$tree")"
  done
done
echo "ok: release.sh and test.sh outside a checkout of their own say in one line that they need one"
