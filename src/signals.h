// Signals: Ctrl-C (SIGINT), kill (SIGTERM) and a closed terminal (SIGHUP) end
// the game through its normal exit path. The handler only notes the signal;
// the menu, match and game-over loops read it at every pass and leave, and
// gra() returns 128 + the signal's number. The library's own handlers shut it
// down from inside the handler, which can abort or hang while the main thread
// holds the display's lock: they are replaced.
#pragma once

// Holds SIGINT, SIGTERM and SIGHUP back (they wait, pending) until
// lap_sygnaly: called by init just before allegro_init, which installs the
// library's own handlers for SIGINT and SIGTERM, so that none of those ever
// runs. The library's threads, all started later, inherit the mask.
void wstrzymaj_sygnaly();

// Installs the game's handler for SIGINT, SIGTERM and SIGHUP and lets them
// through again: one that came meanwhile is noted now. Called by init right
// after allegro_init.
void lap_sygnaly();

// The first of those signals received, 0 while none.
int sygnal();

// -------------------------------------------------------------------------
// For the tests

// Forgets a received signal.
void zapomnij_sygnal();
