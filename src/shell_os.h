// The shell's seam to the system it runs on: shell_posix.cpp on Linux,
// shell_win.cpp on Windows.
#pragma once

#include <string>

// Keeps the system libraries' own error lines off the terminal (ALSA's, on
// Linux): the game says in its own words when it runs without sound. Called
// by init before the sound starts.
void ucisz_system();

// Why the library found no display to start on, its own reason `blad`
// given: called by init for its message when allegro_init fails.
std::string bez_ekranu(const char *blad);

// The sound's threads, and the priority they may ask for (Linux: a nice value
// 11 steps above the game's, as far as the system allows; Windows: nothing).
// przed_watkami notes the threads there are before a library call that may
// start sound threads; po_watkach adds those it started (allegro_init starts
// the library's background thread, which mixes and plays the sound);
// pierwszenstwo_dzwieku adds those install_sound started and raises them all.
void przed_watkami();
void po_watkach();
void pierwszenstwo_dzwieku();
