#!/bin/sh
# The compiled-in data folder of a build configured with an absolute
# CMAKE_INSTALL_DATADIR (as some distributions do) is that folder itself, not
# the prefix and the folder run together.
#   datadir_test.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake -S "$src" -B "$tmp" -DZORKO_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/opt/zv \
  -DCMAKE_INSTALL_DATADIR=/srv/zv-share >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; exit 1; }
flags=$(cat "$tmp/CMakeFiles/zorko_core.dir/flags.make")
case $flags in
  *'ZORKO_SHARE_FULL=\"/srv/zv-share/games/zorkovider\"'*) echo "compiled-in data folder: /srv/zv-share/games/zorkovider" ;;
  *) echo "FAILED: the compiled-in data folder is not /srv/zv-share/games/zorkovider:"; grep -o 'ZORKO_SHARE_FULL=[^ ]*' "$tmp/CMakeFiles/zorko_core.dir/flags.make"; exit 1 ;;
esac
