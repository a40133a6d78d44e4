// The program shell: gra(), the whole program (the command line, start-up,
// the outer loop of matches, the exit path); the 31 data files, held for the
// whole process, their checks and their loading; the front-end menus (main
// menu, help, credits, options) with the display and sound switches; the
// music's start and stop. main (main.cpp) only calls gra().
#pragma once

struct BITMAP;
struct FONT;
struct MIDI;

// -------------------------------------------------------------------------
// Assets, loaded once at start-up from data/ and held for the whole process
extern MIDI *zorko_mid;        // match music, looped from match start to match end
extern MIDI *end_mid;          // end tune, played once when a match ends
extern BITMAP *zorko;          // player one standing, walk frame 0 (faces right)
extern BITMAP *zorko_j;        // player one in the air
extern BITMAP *zorko_g;        // player one striding, walk frame 1
extern BITMAP *zorko_die;      // loaded only; may be missing
extern BITMAP *wesko;          // player two standing
extern BITMAP *wesko_j;        // player two in the air
extern BITMAP *wesko_g;        // player two striding
extern BITMAP *wesko_die;      // loaded only; may be missing
extern BITMAP *tupta;          // an enemy in play
extern BITMAP *tupta_d;        // the squashed enemy
extern BITMAP *tlo;            // background of the menus and the arena, 640x480
extern BITMAP *tramp0;         // trampoline at rest
extern BITMAP *tramp1;         // trampoline pressed down after a bounce
extern BITMAP *chmur;          // a cloud, drawn three times
extern BITMAP *p_coin;         // HUD icon: coins
extern BITMAP *p_tupta;        // HUD icon: enemies squashed
extern BITMAP *p_zorko;        // HUD icon: best combo
extern BITMAP *p_time;         // HUD icon: match clock
extern BITMAP *p_points;       // HUD icon: bonus points
extern BITMAP *p_jumpk;        // loaded only; may be missing
extern BITMAP *p_multijumpk;   // loaded only; may be missing
extern BITMAP *p_multik;       // loaded only; may be missing
extern FONT *font1;            // big font: highlighted items, title, record messages
extern FONT *font2;            // normal font: the other texts and the HUD numbers

extern BITMAP *bufor;          // the 640x480 back buffer every screen is composed in

// The whole program: the command line, start-up, the outer loop of matches,
// the exit path. Returns the process's exit status (128 + the signal's number
// after SIGINT, SIGTERM or SIGHUP, see signals.h). Called by main.
int gra(int argc, char **argv);

// The menu loop, run after every match reset. Returns true when a match was
// chosen (the player tick is installed), false on "Exit" or a signal.
bool menu(BITMAP *b);

// Plays a tune (loop non-zero: for ever) or stops the music; both silent
// while sound is off or not installed. The match's tunes.
void graj_midi(MIDI *m, int loop);
void stop_muzyki();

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
