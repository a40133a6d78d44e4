#!/bin/sh
# Runs cases of sound_test.py inside the recording set-up of
# tests/patches/record-env.sh: everything the game plays through ALSA's
# default device lands in a WAV file, with no sound card.
#
#   sound_test.sh GAME WORKDIR CASE... [-- sound_test.py options]
#
# WORKDIR is the build folder: data/ and the patch index default.cfg beside
# the game. Exit status 77 (skipped) when something the recording needs is
# missing: the patch index, Xvfb, xdotool, xwd, ImageMagick's convert, sox.
set -u
here=$(cd "$(dirname "$0")" && pwd)
game=$1
workdir=$2
shift 2

if [ ! -s "$workdir/default.cfg" ]; then
    echo "no patch index at $workdir/default.cfg (Debian package freepats, target patch_index): skipped"
    exit 77
fi
for tool in Xvfb xdotool xwd convert sox python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not found (Debian packages xvfb, xdotool, x11-apps, imagemagick, sox, python3): skipped"
        exit 77
    fi
done

. "$here/../patches/record-env.sh"
work=$(mktemp -d -t zorko-sound.XXXXXX) || exit 1
cleanup() {
    record_env_teardown
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# No compiled files left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
record_env_setup "$work/rec.wav" || exit 1
# python3 in the background and waited for: a TERM from ctest's timeout
# reaches this shell at once, which passes it on and cleans up.
python3 "$here/sound_test.py" --game "$game" --workdir "$workdir" --wav "$work/rec.wav" "$@" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; exit 143' TERM
trap 'kill -TERM $pid 2>/dev/null; wait $pid; exit 130' INT
wait $pid
