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

# Stopped while it reads the lists or fetches, as Ctrl-C stops it: the
# signal to its whole process group (apt-get's too), which is waited for
# (10 s at most) before its folder is removed, so no child still writes there.
setsid bash "$top/scripts/allegro-asan.sh" --fetch "$dir/src2" 2>/dev/null &
pid=$!
sleep 1
# (procps' kill, which takes a group: the shell's own does not here)
env kill -s TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
i=0
while env kill -0 -- "-$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(sources | md5sum)" = "$before" ] || { echo "the machine's apt sources changed after a stop:"; sources; exit 1; }
echo "stopped halfway: the apt sources unchanged"
