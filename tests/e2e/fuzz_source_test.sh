#!/bin/sh
# The fuzzing's fetch of the library's source (scripts/allegro-asan.sh, which
# test.sh runs) leaves the machine's apt sources as it found them: done to the
# end, or stopped halfway by a signal. It needs the Debian mirror the machine's
# apt sources name.
#   fuzz_source_test.sh SOURCE_DIR
set -eu
top=$1
sources() {
  ls -la --time-style=+%s /etc/apt /etc/apt/sources.list.d
  cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null || true
}
before=$(sources | md5sum)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

bash "$top/scripts/allegro-asan.sh" --fetch "$dir/src" 2>"$dir/log" || { cat "$dir/log"; exit 1; }
ls "$dir/src"/*.orig.tar.* >/dev/null || { echo "no source fetched"; cat "$dir/log"; exit 1; }
[ "$(sources | md5sum)" = "$before" ] || { echo "the machine's apt sources changed:"; sources; exit 1; }
echo "fetched $(ls "$dir/src" | tr '\n' ' '); the apt sources unchanged"

# Stopped while it reads the lists or fetches.
bash "$top/scripts/allegro-asan.sh" --fetch "$dir/src2" 2>/dev/null &
pid=$!
sleep 1
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
[ "$(sources | md5sum)" = "$before" ] || { echo "the machine's apt sources changed after a stop:"; sources; exit 1; }
echo "stopped halfway: the apt sources unchanged"
