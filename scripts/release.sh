#!/usr/bin/env bash
# Builds every download of a release into build/dist/, from the committed
# sources at HEAD, reproducibly: every time in them is that of the commit,
# and two runs in fresh folders, under any umask and in any time zone, give
# the same bytes. The packages, the tarball and the zip are CPack's, made in
# each platform's build tree (what they hold: packaging/); the source is
# git archive's, the web page scripts/web.sh's.
#   arithmetic-drills_<version>_amd64.deb   this machine's package
#   arithmetic-drills-<version>-Linux.tar.gz   the same programs as a tarball
#   arithmetic-drills_<version>_arm64.deb   cross-built for 64-bit ARM
#   arithmetic-drills-<version>-win64.zip   the .exe files, with a README and
#                                           the manual pages as HTML
#   arithmetic-drills-<version>.tar.gz      the source
#   arithmetic-drills-<version>-web.zip     the web page
#   SHA256SUMS                              the checksums of all of them
#
#   scripts/release.sh [--work DIR] [--dist DIR] [--uncommitted]
# builds in DIR (default build/release-work, made afresh) and puts the
# downloads in --dist (default build/dist, made afresh). A release is made of
# committed sources only; --uncommitted (for the test command) takes the
# tracked files as they are in the working tree.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ]; then
  echo "release.sh: a release is made from a git checkout of the sources, and $(pwd -P) is not one" >&2
  exit 1
fi

work=build/release-work
dist=build/dist
uncommitted=no
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    --uncommitted) uncommitted=yes; shift ;;
    *) echo "usage: scripts/release.sh [--work DIR] [--dist DIR] [--uncommitted]" >&2; exit 2 ;;
  esac
done

# What the source tarball holds: HEAD's tree, or the working tree's tracked
# files as a commit of their own (git stash create changes nothing). Files
# git does not track are left out, as a commit leaves them out until they
# are added.
sources=HEAD
if ! git diff --quiet HEAD --; then
  if [ "$uncommitted" = no ]; then
    echo "release.sh: the working tree has changes that are not committed" >&2
    exit 1
  fi
  # git archive gives every entry the commit's time and writes its id into
  # the tarball, so the commit has HEAD's times and names, not the clock's
  # and the user's: the same files give the same commit, in any time zone.
  sources=$(GIT_AUTHOR_NAME=$(git log -1 --format=%an) GIT_AUTHOR_EMAIL=$(git log -1 --format=%ae) \
    GIT_AUTHOR_DATE=$(git log -1 --format=%ad --date=raw) \
    GIT_COMMITTER_NAME=$(git log -1 --format=%cn) GIT_COMMITTER_EMAIL=$(git log -1 --format=%ce) \
    GIT_COMMITTER_DATE=$(git log -1 --format=%cd --date=raw) git stash create)
fi
if [ "$uncommitted" = yes ] && [ -n "$(git ls-files --others --exclude-standard)" ]; then
  echo "release.sh: not tracked by git, so left out of the source tarball:" \
    "$(git ls-files --others --exclude-standard | paste -sd ' ')" >&2
fi
scripts/install-deps.sh

name=arithmetic-drills
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
jobs=$(nproc)
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
work=$(cd "$work" && pwd)
dist=$(cd "$dist" && pwd)

configure() { # folder, then cmake's settings
  local folder=$1
  shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
}
build() { # folder, then cmake's settings
  configure "$@"
  cmake --build "$1" -j "$jobs" >/dev/null
}
packages() { # build folder: its packages, into the downloads
  # The members of a .deb (an ar archive) keep the modes of the files cpack
  # writes, so it runs under umask 022, as dpkg-buildpackage does.
  (umask 022 && cd "$1" && cpack -B "$1/packages" >/dev/null)
  find "$1/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
    -exec cp {} "$dist/" \;
}

# The version is project()'s, which the build writes out.
configure "$work/amd64"
version=$(<"$work/amd64/version.txt")
echo "release $version of $(git rev-parse --short HEAD) into $dist"

# The source: the tracked files at HEAD, in git's order, owned by root, with
# the commit's time.
git -c tar.umask=0022 archive --format=tar --prefix="$name-$version/" "$sources" |
  gzip -9n >"$dist/$name-$version.tar.gz"

build "$work/amd64"
packages "$work/amd64"

build "$work/arm64" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
  -DDRILLS_CROSS_TRIPLE=aarch64-linux-gnu -DDRILLS_CROSS_STATIC=OFF
packages "$work/arm64"

# Windows: the zip of what a user unpacks and runs (packaging/windows/).
build "$work/win64" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
packages "$work/win64"

# The web page's site.
scripts/web.sh --build "$work/wasm" --into "$work/zip/$name-$version-web" >/dev/null
scripts/zip_folder.py "$work/zip/$name-$version-web" "$dist/$name-$version-web.zip"

(cd "$dist" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
ls -l "$dist"
