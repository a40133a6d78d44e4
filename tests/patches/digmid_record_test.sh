#!/bin/sh
# Runs digmid_play inside the recording set-up of record-env.sh, on a private
# Xvfb display (Allegro's Unix system driver needs X); without Xvfb, on the
# display of the session.
#
#   digmid_record_test.sh <digmid_play> <digmid_play's arguments after the WAV>
#
# Exit status: digmid_play's; 77 (skipped) when no X server can be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/record-env.sh"

work=$(mktemp -d -t digmid-record.XXXXXX) || exit 1
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if ! command -v Xvfb >/dev/null 2>&1; then
    if [ -z "${DISPLAY-}" ]; then
        echo "no DISPLAY and no Xvfb (Debian package xvfb): skipped"
        exit 77
    fi
else
    # -displayfd: Xvfb picks a free display number itself and reports it
    # once it accepts connections, so parallel tests never collide.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x16 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    tries=0
    while [ ! -s "$work/display" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$work/xvfb.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
fi

play=$1
shift
record_env_setup "$work/rec.wav" || exit 1
"$play" "$work/rec.wav" "$@" >"$work/out" 2>&1
rc=$?
record_env_teardown
# ALSA complains that the set-up has no mixer; keep the rest.
grep -v '^ALSA lib ' "$work/out"
exit $rc
