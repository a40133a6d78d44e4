// The program shell: gra(), the whole program (the command line, start-up,
// the outer loop of matches, the exit path); the 31 data files, their checks
// and their loading into the handles of the program's state (base/state.h);
// the front-end menus (main menu, help, credits, options) with the display and
// sound switches. main (main.cpp) only calls gra().
#pragma once

struct BITMAP;

extern BITMAP *bufor;          // the 640x480 back buffer every screen is composed in

// The whole program: the command line, start-up, the outer loop of matches,
// the exit path. Returns the process's exit status (128 + the signal's number
// after SIGINT, SIGTERM or SIGHUP, see signals.h). Called by main.
int gra(int argc, char **argv);

// The menu loop, run after every match reset. Returns true when a match was
// chosen (the player tick is installed), false on "Exit" or a signal.
bool menu(BITMAP *b);

// -------------------------------------------------------------------------
// Parts of gra and menu, declared here for the tests

// Loads the 31 data files in their fixed order from katalog. Names the first file that is
// missing or damaged (a font file not shaped as a font sheet) on stderr and returns false, or
// the folder when it cannot be read; the five images never drawn may be absent.
bool zaladuj();

// One pass of the menu loop: keys, the Enter action, drawing, one copy to the
// display. Returns false when "Exit" was confirmed.
bool menu_krok(BITMAP *b);

// Options: switches between fullscreen and a window at the same scale; on
// failure puts back the mode that worked, so full_sc always says what the
// display is.
void przelacz_ekran();

// Options: switches sound off (removes the drivers) or on (installs them).
void przelacz_dzwiek();
