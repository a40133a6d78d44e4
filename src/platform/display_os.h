// The display's seam to the desktop it runs on: display_x11.cpp on Linux,
// display_win.cpp on Windows.
#pragma once

// Gives the game's windows its title (and, where the desktop has them, its
// class and icon) after every mode set: called by the display's mode set.
void oznacz_okna(const char *tytul);

// Makes the library's redraws of the game's window call dotkniety when they
// come from outside (an expose: another window moved away, the window mapped
// again), not while wlasna() says the game's own copy causes them. The X11
// driver redraws an exposed window from its own copy of the screen; the
// Windows side has no such hook and does nothing. After every mode set that
// may copy only what changed, main thread.
void sledz_przerysowania(void (*dotkniety)(), bool (*wlasna)());
