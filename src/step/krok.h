// The fixed step: a match advanced one step of 1/60 s at a time, each step a
// pure function of the state before it and the two players' inputs, on the
// thread that calls it. Replays and online play run matches this way; with no
// option the game never does (its ticks run on the library's timer thread).
//
// A step does what the library's timer and one pass of the frame loop do in
// 1/60 s: every tick routine due in that span, in the library's order and as
// often as it is due (the schedule of harmonogram.h), then the frame loop's
// rules once (coin loss, record-height line, spawn-rate ramp, best combo, coin
// count, trampoline countdowns), drawing the frame on the way when asked.
// It reads no clock, no key and no pad: its inputs are handed to it. Random
// numbers come from the game's own generator (same sequence everywhere),
// seeded by the match.
//
// Driven by the loops of petle.h and by online play's rollback.
#pragma once

#include <cstdint>
#include <vector>

struct BITMAP;

// Steps a second, and the timer ticks of step k: from tick k*T/60 to
// (k+1)*T/60 (T = 1,193,181, integer division), so that 60 steps are exactly
// one second of the library's timer.
constexpr int kroki_na_sekunde = 60;

// One step's input: bits 0..2 player one, bits 3..5 player two, bit 6 Esc
// (or a pad's Start) ends the match. Bit 7 is never set.
using Wejscie = std::uint8_t;
enum : Wejscie {
  W_PRAWO = 1,  // walk right
  W_LEWO = 2,   // walk left
  W_SKOK = 4,   // jump
  W_GRACZ2 = 3, // shift of player two's bits
  W_KONIEC = 64,
  W_WSZYSTKO = 127  // every bit an input may have
};

// The steps the menu's pause takes before the match start (200 ms): player
// ticks run (a held jump jumps), the frame loop does not.
constexpr int kroki_pauzy = 12;

// Turns fixed-step mode on: the tick routines go to the fixed step's own
// schedule (emptied), ran draws from the game's own generator seeded with
// `ziarno`, the step count starts again at 0. The match reset comes next, then
// the menu's choice (player_1 and the player tick), then the steps. Main
// thread; the library's timer runs none of the match's ticks from here on.
void wlacz_krokami(std::uint32_t ziarno);

// All of that at once for a match without a menu (a replay, online play, the
// tests): wlacz_krokami, the match reset, and one or two players chosen as
// the menu chooses them.
void zacznij_krokami(std::uint32_t ziarno, int gracze);

// One step with the players' input. Steps 0..kroki_pauzy-1 are the menu's
// pause; the match start runs before step kroki_pauzy; from there each step
// is the timer's span then the frame pass, drawn into b when b is not null
// (nothing is drawn and nothing copied to the display otherwise). Returns
// false (and changes nothing) once the match has ended: Esc in this input,
// or a character dead before this step.
bool krok(Wejscie w, BITMAP *b);

// Steps run since zacznij_krokami.
std::int64_t numer_kroku();

// Whether the match has ended (what krok's false means).
bool koniec_krokow();

// The whole match state: every variable of the match, the enemy pool's slots
// that have changed since the reset, the generator, the schedule with the
// time each routine has accumulated, the step number. save/load are cheap:
// the pool is copied only as far as enemies are in play.
struct Stan {
  std::vector<std::uint8_t> bajty;    // what the checksum covers
  std::vector<void (*)()> obce;       // routines in the schedule that are not the game's
};
void zapisz_stan(Stan &s);
void wczytaj_stan(const Stan &s);

// A 64-bit checksum of the whole match state (as zapisz_stan would save it).
std::uint64_t suma_stanu();

// While true, a step plays no sample (the rollback's re-run steps). Main thread.
void bez_dzwieku(bool cicho);

// Ends fixed-step mode: the tick routines go back to the library's timer,
// ran to rand(). Main thread, after the match end (zakoncz_mecz, petle.h).
void zakoncz_krokami();

// Whether fixed-step mode is on.
bool krokami();
