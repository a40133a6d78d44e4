#!/usr/bin/env bash
# Builds the Debian package with the standard Debian tools (debian/ holds its
# recipe): installs what the build needs, builds a copy of the sources in a
# temporary folder and leaves zorkovider_<version>_<arch>.deb in OUT_DIR.
#   package.sh [OUT_DIR]    default: build/package
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$top/build/package}
bash "$top/scripts/setup.sh" package
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d -t zorkovider-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
# dpkg-buildpackage writes its results beside the source folder: a copy keeps
# the clone clean. Build folders and packaging leftovers are not copied.
mkdir "$work/src"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude='./obj-*' \
    --exclude=./debian/zorkovider --exclude=./debian/.debhelper --exclude=./debian/tmp -cf - . |
  tar -C "$work/src" -xf -
echo "== Building the Debian package"
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc)
cp "$work"/zorkovider_*.deb "$out"/
ls "$out"/zorkovider_*.deb
