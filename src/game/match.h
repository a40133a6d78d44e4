// The match driver: the match reset, the menu's choice of a match, the match
// start with its tick schedule, the frame loop with the head-up display, and
// the match end with the game-over screen, all on the main thread, called by
// gra() in turn; and the match clock's tick, which runs on the library's timer
// thread. The fixed step (step/krok.h) runs the same rules a step at a time.
#pragma once

struct BITMAP;

// Puts the match state back to a fresh match, places the clouds, generates
// the whole enemy pool and plays the start sound. Before every main menu.
void reset_meczu();

// What the menu does when a match is chosen: the menus are left (menu_poziom
// 0), one or two players (gracze) take part, and the player tick is
// installed, so the pause before the match start runs it. Main thread.
void wybierz_mecz(int gracze);

// Installs the match ticks, starts the match tune, puts both characters into
// the air and brings the first enemy into play. After the menu chose a match.
void start_meczu();

// The frame loop's test: goes on while Esc is up and both characters live.
bool mecz_trwa();

// Checks the background once it is loaded (and again whenever tlo changes):
// when it covers the whole 640x480 frame with no pixel of the mask colour, a
// match frame copies it plainly, the same pixels at less cost than a masked
// draw over a cleared buffer. Until then, and for a background with a pixel
// in the mask colour, the masked draw. True when the plain copy is taken.
bool zbadaj_tlo();

// The frame pass without the pads and the copy: draws the arena and the HUD
// into b (nothing when b is null) and applies the coin loss, the
// record-height line, the spawn-rate ramp, the best combo and the coin count,
// in that order. The frame loop, and once a fixed step.
void przebieg_klatki(BITMAP *b);

// One pass of the frame loop: draws the arena and the HUD into b, applies
// the coin rule and the spawn-rate ramp, and copies b to the display.
void klatka_meczu(BITMAP *b);

// The frame loop: passes while mecz_trwa() and no signal came, unthrottled
// (unless --fps, see pokaz).
void mecz(BITMAP *b);

// Switches to the end tune (stops the music only, after a signal) and removes
// the player, jump-arc, enemy, spawn and clock ticks. Right after the frame
// loop, through zakoncz_mecz (step/petle.h), which ends fixed-step mode too.
void koniec_meczu();

// The game-over screen's texts over the frozen last frame in b: "GAME OVER!",
// then "Back" in the big font, or (online play) the two lines given, in the
// normal font.
void rysuj_game_over(BITMAP *b, const char *linia1 = nullptr, const char *linia2 = nullptr);

// One pass of the game-over screen: "GAME OVER!" and "Back" over the frozen
// last frame, copied to the display.
void game_over_krok(BITMAP *b);

// The game-over screen until Enter, then a 200 ms pause; at once after a signal.
void game_over(BITMAP *b);

// The replay player's game-over screen: game_over, but Esc (or a pad's Start)
// leaves it too, at once, and then it returns true.
bool game_over_lub_esc(BITMAP *b);

// Clock tick: +1 to the match clock every 2 seconds; installed by start_meczu.
void czas_dodaj();
