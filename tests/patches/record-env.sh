# record-env.sh: record everything an Allegro program plays, with no sound card.
#
# Source this file (bash or any POSIX shell), then:
#
#   record_env_setup OUT.wav   # sets up a private ALSA + Allegro configuration
#   ./zorkovider               # (or any Allegro program) everything it plays
#                              # through ALSA's default device lands in OUT.wav
#   record_env_level OUT.wav   # prints the RMS amplitude (0..1) of OUT.wav
#   record_env_level OUT.wav 2.5 1.0   # ... of 1 s starting at 2.5 s
#   record_env_fix OUT.wav     # makes the WAV header right (see below)
#   record_env_teardown        # restores the environment, removes the set-up
#
# How it works. record_env_setup makes a temporary folder and points HOME,
# XDG_CONFIG_HOME and ALLEGRO at it, so no configuration of the user's is
# read. In it:
#   - .asoundrc makes ALSA's default PCM a "plug" (forcing signed 16-bit,
#     44,100 Hz, stereo) over a "file" plugin that writes OUT.wav and passes
#     the audio on to the "null" device;
#   - allegro.cfg sets alsa_fragsize = 441 in [sound]: the null device takes
#     audio as fast as it comes, and with small fragments Allegro's ALSA
#     driver plays in real time instead of about 2.3 times too fast.
# OUT.wav is (re)written each time the program opens the sound device, and
# is complete once the program has closed it (remove_sound or exit). If the
# program was killed instead, the audio written so far is there but the
# header still says "no data": record_env_level reads the samples regardless
# of the header, and record_env_fix rewrites the header for other tools.
# Extra lines for allegro.cfg's [sound] section (e.g. "patches = ...") can be
# passed in RECORD_ENV_ALLEGRO_SOUND before record_env_setup.
#
# In this set-up install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, NULL) gets
# the ALSA digital driver and the DIGMID synthesiser. DIGMID still needs a
# patch index: the default.cfg that the build puts beside the executable is
# found as usual (ALLEGRO, set here, is only searched when none is there).
# The set-up has no mixer, so ALSA prints "Invalid CTL default" and similar
# "ALSA lib" lines when the sound starts: they are harmless.
#
# Allegro's Unix system driver needs an X display to start at all: run the
# program under Xvfb (digmid_record_test.sh beside this file shows how).
#
# record_env_level needs sox (Debian package "sox"). The rest needs only
# ALSA's own library (libasound2), which Allegro already depends on.

record_env_setup() {
    if [ $# -ne 1 ]; then
        echo "usage: record_env_setup OUT.wav" >&2
        return 2
    fi
    case "$1" in
        /*) _record_env_wav=$1 ;;
        *) _record_env_wav=$PWD/$1 ;;
    esac
    _record_env_dir=$(mktemp -d -t record-env.XXXXXX) || return 1

    _record_env_saved_home=${HOME-}
    _record_env_saved_xdg=${XDG_CONFIG_HOME-}
    _record_env_saved_allegro=${ALLEGRO-}
    _record_env_had_xdg=${XDG_CONFIG_HOME+set}
    _record_env_had_allegro=${ALLEGRO+set}

    cat >"$_record_env_dir/.asoundrc" <<EOF
pcm.!default {
    type plug
    slave {
        pcm "record_env_file"
        format S16_LE
        rate 44100
        channels 2
    }
}
pcm.record_env_file {
    type file
    slave.pcm "null"
    file "$_record_env_wav"
    format "wav"
}
EOF
    {
        echo "[sound]"
        echo "alsa_fragsize = 441"
        if [ -n "${RECORD_ENV_ALLEGRO_SOUND-}" ]; then printf '%s\n' "$RECORD_ENV_ALLEGRO_SOUND"; fi
    } >"$_record_env_dir/allegro.cfg"
    mkdir -p "$_record_env_dir/.config"

    export HOME="$_record_env_dir"
    export XDG_CONFIG_HOME="$_record_env_dir/.config"
    export ALLEGRO="$_record_env_dir"
}

record_env_teardown() {
    [ -n "${_record_env_dir-}" ] || return 0
    export HOME="$_record_env_saved_home"
    if [ -n "$_record_env_had_xdg" ]; then export XDG_CONFIG_HOME="$_record_env_saved_xdg"; else unset XDG_CONFIG_HOME; fi
    if [ -n "$_record_env_had_allegro" ]; then export ALLEGRO="$_record_env_saved_allegro"; else unset ALLEGRO; fi
    rm -rf "$_record_env_dir"
    unset _record_env_dir _record_env_wav _record_env_saved_home _record_env_saved_xdg \
        _record_env_saved_allegro _record_env_had_xdg _record_env_had_allegro
}

# The recording's samples, whatever its header says: the plug above fixes the
# format, and ALSA's WAV header is 44 bytes long.
# Usage: _record_env_samples WAV SOX-OUTPUT-AND-EFFECTS...
_record_env_samples() {
    _record_env_src=$1
    shift
    # sox may stop reading early (trim): tail's broken pipe is no failure.
    { tail -c +45 "$_record_env_src" || true; } |
        sox -t raw -e signed-integer -b 16 -L -r 44100 -c 2 - "$@"
}

# record_env_level WAV [START_SECONDS [LENGTH_SECONDS]]: RMS amplitude, 0..1.
record_env_level() {
    if [ $# -lt 1 ] || [ ! -s "$1" ]; then
        echo "record_env_level: no recording at ${1-?}" >&2
        return 1
    fi
    _record_env_wav_in=$1
    shift
    _record_env_samples "$_record_env_wav_in" -n ${1:+trim "$1"} ${2:+"$2"} stat 2>&1 |
        awk '/^RMS +amplitude/ { print $3 }'
}

# record_env_fix WAV: rewrites the header of a recording cut short.
record_env_fix() {
    if [ $# -ne 1 ] || [ ! -s "$1" ]; then
        echo "record_env_fix: no recording at ${1-?}" >&2
        return 1
    fi
    _record_env_samples "$1" -t wav "$1.fixed" && mv "$1.fixed" "$1"
}
