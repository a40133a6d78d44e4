// The display's seam to the desktop it runs on: display_x11.cpp on Linux,
// display_win.cpp on Windows.
#pragma once

// Gives the game's windows its title (and, where the desktop has them, its
// class and icon) after every mode set: called by the display's mode set.
void oznacz_okna(const char *tytul);
