// The system the game runs on, as start-up meets it: its libraries' own error
// lines and the reason there is no display. system_posix.cpp on Linux,
// system_win.cpp on Windows.
#pragma once

#include <string>

// Keeps the system libraries' own error lines off the terminal (ALSA's, on
// Linux): the game says in its own words when it runs without sound. Called
// by init before the sound starts.
void ucisz_system();

// Why the library found no display to start on, its own reason `blad`
// given: called by init for its message when allegro_init fails.
std::string bez_ekranu(const char *blad);
