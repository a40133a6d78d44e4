#!/bin/sh
# Runs a command inside the recording set-up of tests/patches/record-env.sh:
# everything the game plays through ALSA's default device lands in the WAV
# file named by RECORD_WAV, with no sound card.
#   recorded.sh COMMAND [ARG]...
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../patches/record-env.sh"
work=$(mktemp -d -t zorko-recorded.XXXXXX) || exit 1
trap 'record_env_teardown; rm -rf "$work"' EXIT
record_env_setup "$work/rec.wav" || exit 1
export RECORD_WAV="$work/rec.wav" PYTHONDONTWRITEBYTECODE=1
# In the background and waited for, so that a TERM from ctest's timeout is
# passed on at once and the set-up still cleaned up.
"$@" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; exit 143' TERM INT
wait $pid
