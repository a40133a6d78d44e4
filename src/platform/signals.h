// Signals: Ctrl-C (SIGINT), kill (SIGTERM) and a closed terminal (SIGHUP).
//
// No handler runs for them: they are blocked in every thread of the game (the
// library's threads, started later, inherit the mask) and taken by a thread of
// their own, which waits for them (sigwait). So the library's own handlers,
// which shut it down from inside the handler and can abort or hang while the
// main thread holds the display's lock, never run, and a signal is seen
// whatever the main thread is blocked in:
//   - during start-up (until the library has started: the X server's answer,
//     the settings file, the data folder), a signal ends the game at once with
//     128 + its number: nothing is open yet that needs the normal exit path;
//   - after it, the first signal is noted: the menu, match and game-over loops
//     read it at every pass and leave, and gra() returns 128 + its number; a
//     second signal ends the process at once (128 + its number), whatever the
//     main thread is blocked in (a frozen X server, a FIFO named as a file);
//   - a signal that was ignored when the game started (nohup, a shell's
//     background job) stays ignored, though the library sets its own handler
//     for SIGINT and SIGTERM as it starts.
#pragma once

// Starts watching: notes which of the three signals the game was started with
// ignored, blocks the others and starts the thread that takes them. Called by
// gra() once the command line is read, before anything else; start-up begins.
void pilnuj_sygnalow();

// Start-up is over: called by init right after allegro_init. From now on the
// first signal is noted and a second ends the process; those ignored at the
// start are ignored again (the library's handlers replaced).
void po_starcie();

// The first of those signals received after start-up, 0 while none.
int sygnal();

// -------------------------------------------------------------------------
// For the tests

// Forgets a received signal: the next one counts as the first.
void zapomnij_sygnal();
