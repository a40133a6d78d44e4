// The players' controls: the keys and gamepads that press each action of the
// game. Every routine that reads the keyboard asks wcisniety(action): the
// action's key is down, or a pad holds it. Pads go through the library's
// joystick support, with the game's own driver on Linux (pady.h).
//
// Threads: the main thread alone touches the library's pads. Once a pass of
// the menu, frame and game-over loops it polls them (czytaj_pady) and stores
// what they hold, one relaxed flag per action; the player tick on the timer
// thread reads only those flags and the key table, never the pads. The key
// table and the players' pads are set by the main thread at start-up, before
// any tick routine runs (ustaw_graczy).
#pragma once

// What the game reads from the players.
enum Akcja {
  A_PRAWO1, A_LEWO1, A_SKOK1,  // player one: walk right, walk left, jump
  A_PRAWO2, A_LEWO2, A_SKOK2,  // player two
  A_GORA, A_DOL,               // menus: Up and Down move the highlight
  A_WYBOR,                     // Enter: menus, the game-over screen
  A_KONIEC,                    // Esc: ends a match
  A_ILE
};

// How one player steers: three keys and, optionally, a pad.
struct Gracz {
  int lewo, prawo, skok;  // keys, as the library's KEY_* scancodes
  int pad;                // the pad used: 1 the first one found, 2 the second...; 0 none
  int pad_skok;           // the jump button, numbered from 0 as Linux counts them; chooses in the menus
  int pad_start;          // the button that ends a match, as Esc does
  int martwa;             // dead zone: percent of a stick's travel from the centre that does nothing
};

// The built-in controls of player one (n = 0: the arrows, the first pad) and
// player two (n = 1: A, D and W, the second pad). Both pads: the south face
// button (0) jumps, Start (7) ends a match, a dead zone of 25 %.
Gracz gracz_domyslny(int n);

// Sets both players' controls. Main thread, before the tick routines run.
void ustaw_graczy(const Gracz g[2]);

// Whether an action is pressed now: its key is down, or a pad held it at the
// last czytaj_pady. Either thread.
bool wcisniety(Akcja a);

// The players' actions and Esc as pressed now, keys and pads alike, as one
// fixed step's input: bit n for the action n of player one and two (A_PRAWO1
// .. A_SKOK2), bit 6 for Esc (krok.h's Wejscie). Main thread, once a step of
// a recorded match.
int odczytaj_wejscie();

// While a fixed step runs, the players' actions are its input's bits, not
// the keys and pads: w the input, -1 back to the keys. Main thread (krok).
void podaj_wejscie(int w);

// Polls the pads once and stores what they hold. Main thread, once a pass of
// the menu, frame and game-over loops.
//   a player's pad: the left stick or the d-pad walks (past the dead zone),
//   the jump button jumps;
//   any pad: stick or d-pad up and down move the menu highlight, the jump
//   button is Enter, the start button is Esc.
void czytaj_pady();

// Finds the pads attached now (the library's joystick support installed
// anew, with the game's own driver on Linux: pady.h): a pad plugged in since
// the last call is found. Silent when there is none. Main thread, before
// every main menu.
void wykryj_pady();

// A pad button held when a match ends counts as Enter only after it has been
// let go: the jump button held through a player's death does not skip the
// game-over screen. Main thread, as the game-over screen starts.
void pady_po_meczu();

// The pads' buttons held now count only once let go: the button that chose a
// match from the menu (the jump button too) does not jump during the pause
// before it. Main thread, as a match is chosen; pady_po_meczu does the same.
void puszczone_najpierw();

// Whether a pad no player uses acts in the menus (moves the highlight,
// chooses, ends a match as Esc does): yes unless the settings file says
// [pads] menus = players. A player's own pad always does. Main thread, at
// start-up.
void ustaw_pady_niczyje(bool dzialaja);
