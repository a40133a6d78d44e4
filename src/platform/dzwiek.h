// The game's own sound output on Linux. The library's ALSA driver mixes and
// writes the sound on its background thread, which also reads the X input
// and so waits on the display's lock while the main thread draws: on a busy
// machine the sound stops whenever the drawing thread is kept from running.
// This driver gives the same mixer's output to ALSA from a thread of its own,
// which asks for what a sound server asks for: a nice value 11 below the
// game's, as far as the system allows (root, or RLIMIT_NICE); elsewhere it
// runs as started. It reads the library's own ALSA settings (alsa_device,
// alsa_fragsize, alsa_numfrags in allegro.cfg's [sound]) and takes the
// library's ALSA driver's place and id. On Windows the library's DirectSound
// driver plays as it is.
#pragma once

// Puts the game's ALSA output first in the library's list of sound drivers:
// called before each install_sound. Nothing without a system driver.
void dzwiek_linuksa();

