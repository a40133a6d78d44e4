// The match driver: the match reset, the match start with its tick schedule,
// the frame loop with the head-up display, and the match end with the
// game-over screen, all on the main thread, called by gra() in turn; and the
// match clock's tick, which runs on the library's timer thread. Also the frame
// loop of a fixed-step match and the replay player that uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "powtorka.h"

struct BITMAP;

// Puts the match state back to a fresh match, places the clouds, generates
// the whole enemy pool and plays the start sound. Before every main menu.
void reset_meczu();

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

// The frame loop of a fixed-step match (krok.h; a replay, a recorded match):
// the menu's pause at once, then a step every 1/60 s by the monotonic clock,
// each with the input daj gives, drawn into b and shown; until the match
// ends, a signal comes, or daj has no more input (false). tempo() (null: 1)
// says how many times as fast the steps come: 0 stands still, -1 stands but
// for one step now.
void mecz_krokami(BITMAP *b, bool (*daj)(std::uint8_t &w), int (*tempo)());

// Switches to the end tune (stops the music only, after a signal) and removes
// the player, jump-arc, enemy, spawn and clock ticks. Right after the frame loop.
void koniec_meczu();

// One pass of the game-over screen: "GAME OVER!" and "Back" over the frozen
// last frame, copied to the display.
void game_over_krok(BITMAP *b);

// The game-over screen until Enter, then a 200 ms pause; at once after a signal.
void game_over(BITMAP *b);

// Clock tick: +1 to the match clock every 2 seconds; installed by start_meczu.
void czas_dodaj();

// Plays one recorded match through the fixed step without a display (each
// step drawn into b when b is not null). Returns the steps run; with the
// match's end recorded, the reason it went another way, if it did, in powod.
std::int64_t odtworz(const Nagrany &m, BITMAP *b, std::string &powod);

// Plays a replay file in the game's window: each match from its seed, step
// for step at 60 a second (4 times that while Tab is held; P stands it still
// and lets it go on, N then plays one step), with its sounds, then its
// game-over screen; Esc leaves. Main thread, after start-up.
// Returns the exit status: 0, or 1 when a match went another way than it was
// recorded (said on stderr).
int pokaz_powtorke(const char *nazwa, const std::vector<Nagrany> &mecze, BITMAP *b);
