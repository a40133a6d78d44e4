// The loops that drive the fixed step (krok.h) and the ends of a match in
// either mode: the match of the outer loop (recorded in fixed steps while
// --record is open, else on the library's timer as it always was), the
// fixed-step frame loop, the headless replay and the windowed replay player.
// The step drives the match's rules (game/); the match never calls up here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "step/krok.h"
#include "step/powtorka.h"

struct BITMAP;

// Before every main menu of the outer loop: fixed-step mode on with a new
// seed while the recording (--record) is open, off otherwise; then the match
// reset. Main thread.
void nowy_mecz();

// The match the menu chose, played to its end: while recording, in fixed
// steps from the keys and pads, each step's input written to the recording
// and the end with its checksum; otherwise the match start and the
// free-running frame loop. Main thread, after the menu.
void graj_mecz(BITMAP *b);

// Ends a match in either mode: the end tune and the match's ticks removed
// (koniec_meczu), then fixed-step mode off if it is on. Right after a match's
// last frame: the outer loop, the replay player, online play.
void zakoncz_mecz();

// The frame loop of a fixed-step match (a replay, a recorded match): the
// menu's pause at once, then a step every 1/60 s by the monotonic clock,
// each with the input daj gives, drawn into b and shown; until the match
// ends, a signal comes, or daj has no more input (false). tempo() (null: 1)
// says how many times as fast the steps come: 0 stands still, -1 stands but
// for one step now.
void mecz_krokami(BITMAP *b, bool (*daj)(Wejscie &w), int (*tempo)());

// Plays one recorded match through the fixed step without a display (each
// step drawn into b when b is not null). Returns the steps run; with the
// match's end recorded, the reason it went another way, if it did, in powod.
// Fixed-step mode stays on.
std::int64_t odtworz(const Nagrany &m, BITMAP *b, std::string &powod);

// Plays a replay file in the game's window: each match from its seed, step
// for step at 60 a second (4 times that while Tab is held; P stands it still
// and lets it go on, N then plays one step), with its sounds, then its
// game-over screen (Enter goes on); Esc leaves, in a match or on its
// game-over screen. Main thread, after start-up.
// Returns the exit status: 0, or 1 when a match went another way than it was
// recorded (said on stderr).
int pokaz_powtorke(const char *nazwa, const std::vector<Nagrany> &mecze, BITMAP *b);
