// The program shell: start-up, the 31 data files, the front-end menus and the
// exit path. main (main.cpp) only calls gra().
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// -------------------------------------------------------------------------
// Command line: the choices a player or a desktop launcher makes at start-up.
// With no options every field keeps its default and the game runs as always.
struct Opcje {
  const char *dane = nullptr;  // --data DIR: the folder that holds data/; null: searched for
  int skala = 1;               // --scale N: each pixel an N x N block, 1..8; 0 for --scale auto
  int ekran = 0;               // 0 fullscreen, else a window (as today); 1 --fullscreen; 2 --window
  bool cisza = false;          // --mute: start with sound switched off
  int fps = 0;                 // --fps N: frames a second at most, 30..1000; 0 unthrottled
};
extern Opcje opcje;  // read by start-up, the menus and the frame loop

// Reads the command line into opcje. Returns -1 when the game is to start,
// otherwise the exit status: 0 after --help or --version (printed on stdout),
// 2 for an unknown option, a missing or bad argument (usage on stderr).
int czytaj_opcje(int argc, char **argv);

// Writes the usage: every option and the controls.
void uzycie(std::FILE *f);

// -------------------------------------------------------------------------
// Data folder: the files keep their names "data/...", read from one folder.
extern std::string katalog;  // the folder holding data/, ending in '/'; empty: the working directory

// The folders that may hold data/, in the order they are tried: dane (--data)
// alone when given; else "" (the working directory), the install folder beside
// the executable program's own folder when that is PREFIX/games or PREFIX/bin,
// and the compiled-in install folder. Each but "" ends in '/'; none twice.
std::vector<std::string> miejsca_danych(const char *dane, const std::string &program);

// Sets katalog to the first place of miejsca_danych that holds data/. When
// none does, writes one line on stderr naming every place tried and returns
// false. Called once by gra(), before the library starts.
bool szukaj_danych();

// The whole program: the command line, start-up, the outer loop of matches,
// the exit path. Returns the process's exit status. Called by main.
int gra(int argc, char **argv);

// Brings up the library, the display (a window when fullscreen cannot be
// set), keyboard, timer and sound, and seeds ran. Says why on stderr and
// returns false when no display can be opened.
bool init();

// Opens the display: fullscreen, or a window when fullscreen cannot be set
// (the other way round after --window), scaled after --scale; full_sc says
// which. False when neither can be had.
bool otworz_ekran();

// Loads the 31 data files in their fixed order from katalog. Names the first file that is
// missing or damaged (a font file not shaped as a font sheet) on stderr and returns false, or
// the folder when it cannot be read; the five images never drawn may be absent.
bool zaladuj();

// The exit path: releases the fonts, the match tune and the samples.
void zwolnij();

// Copies the back buffer whole to the display, if there is one: a plain
// copy, or scaled and placed as the display mode was set (--scale). With
// --fps the copy waits for the frame's time first. Called once a pass by the
// menu, match and game-over loops.
void pokaz(BITMAP *b);

// The largest whole scale (at most 8) at which 640x480 fits in szer x wys; 0
// when not even 1 does. --scale auto's choice for a desktop or screen.
int najwieksza_skala(int szer, int wys);

// Copies z into cel with each pixel an n x n block (nearest neighbour); cel
// is at least n times z's size. Called by pokaz.
void powieksz(BITMAP *z, BITMAP *cel, int n);

// With --fps, sleeps until the frame is due on the monotonic clock: frames
// are shown a period apart, and one that ran late makes no later one hurry.
// Without --fps it returns at once. Called by pokaz.
void tempo();

// One pass of the menu loop: keys, the Enter action, drawing, one copy to the
// display. Returns false when "Exit" was confirmed. Called by menu().
bool menu_krok(BITMAP *b);

// The menu loop, run after every match reset. Returns true when a match was
// chosen (the player tick is installed), false on "Exit".
bool menu(BITMAP *b);

// Options: switches between fullscreen and a window at the same scale; on
// failure puts back the mode that worked, so full_sc always says what the
// display is.
void przelacz_ekran();

// Options: switches sound off (removes the drivers) or on (installs them).
void przelacz_dzwiek();

// Installs the sound drivers, with music if possible, else samples only.
// Returns true when sound is installed; says once when there is no sound device.
bool zainstaluj_dzwiek();

// Plays a tune (loop non-zero: for ever) or stops the music; both silent
// while sound is off or not installed.
void graj_midi(MIDI *m, int loop);
void stop_muzyki();
