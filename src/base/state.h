// The whole game state of Zorko Vider: every program-wide variable, grouped the
// way the game thinks of it, with its meaning and unit. Both the main thread
// (menus, frame loop) and the library's timer thread (the tick routines) read
// and write these, so every variable is a std::atomic of its stated width,
// accessed with relaxed ordering: each read returns a whole value that one side
// or the other stored.
//
// Each variable's comment starts with its writer during a match:
//   [main]   the main thread (start-up, the menus, the frame loop, the game-over screen)
//   [timer]  the library's timer thread (the tick routines and the collision passes they call)
//   [timer*] the timer thread, and the match start once on the main thread while the
//            player tick already runs (it puts both characters into the air and releases
//            the first enemy)
//   [both]   both threads: only through the compare-and-swap helpers below, or (zor_zyje)
//            only ever cleared during a match
// In a fixed-step match (krok.h: a replay, a recorded match) every tick runs on
// the main thread instead, and so every variable is written there.
// The match reset (reset_meczu, main thread) writes nearly all of them before the
// main menu, while no tick routine but the clouds' runs; it also places the clouds
// while their ticks run, and a cloud moved in between merely starts elsewhere. The
// data files' handles (samples, images, fonts, tunes) are written once at
// start-up, before any tick.
#pragma once

#include <atomic>
#include <cstdint>

struct BITMAP;
struct FONT;
struct MIDI;
struct SAMPLE;

// A std::atomic<T> whose every access is relaxed. It reads and assigns like a
// plain variable; `x = x + 1` is a load and a store, which is all a variable
// with one writing thread needs. The few variables written by both threads use
// the compare-and-swap helpers below instead.
template <typename T>
struct relaxed {
  std::atomic<T> v;
  constexpr relaxed(T init = 0) noexcept : v(init) {}
  relaxed(const relaxed &) = delete;
  operator T() const noexcept { return v.load(std::memory_order_relaxed); }
  relaxed &operator=(T x) noexcept {
    v.store(x, std::memory_order_relaxed);
    return *this;
  }
  relaxed &operator=(const relaxed &o) noexcept { return *this = T(o); }
};

using int_v = relaxed<std::int32_t>;    // "int": signed 32 bits
using short_v = relaxed<std::int16_t>;  // "short": signed 16 bits
using flag_v = relaxed<std::uint8_t>;   // "flag": one byte, 0 or 1

static_assert(sizeof(int_v) == 4 && std::atomic<std::int32_t>::is_always_lock_free);
static_assert(sizeof(short_v) == 2 && std::atomic<std::int16_t>::is_always_lock_free);
static_assert(sizeof(flag_v) == 1 && std::atomic<std::uint8_t>::is_always_lock_free);

// -------------------------------------------------------------------------
// Front end
extern int_v menu_poziom;  // [main] screen shown: 1 main menu, 2 help, 3 credits, 4 options; 0 starts the match
extern int_v menu_wybor;   // [main] highlighted item: 1..6 main menu, 7 "Back", 8 display mode, 9 sound
extern flag_v full_sc;     // [main] 1 while the display is fullscreen, 0 while windowed
extern flag_v dzwiek;      // [main] 1 while sound is switched on, 0 after the player switched it off
extern int_v player_1;     // [main] 1 in a one-player match, 0 in a two-player match

// -------------------------------------------------------------------------
// Player one (arrow keys)
extern int_v zor_x;     // [timer] x of player one; 0..608 after every collision pass
extern int_v zor_y;     // [timer] y of player one; 385 standing on the floor, negative above the screen
extern flag_v zor_zyje; // [both] player one is alive; the match ends when it is 0
extern flag_v gora;     // [timer*] player one is in the air
extern int_v skocz_y;   // [timer*] jump phase in arc ticks: up while <= 100, down above; sets the arc rate
extern flag_v lewo;     // [timer] player one faces left (drawn mirrored)
extern flag_v klatka;   // [timer] walk frame: 0 standing image, 1 stride image
extern short_v licz;    // [timer] player ticks counted for the walk animation, 0..10

// -------------------------------------------------------------------------
// Player two (A, D and W; in play only in a two-player match)
extern int_v wes_x;        // [timer] x of player two; 0..608 after its collision pass
extern int_v wes_y;        // [timer] y of player two
extern flag_v wes_zyje;    // [timer] player two is alive; the match ends when it is 0
extern flag_v gora_wes;    // [timer*] player two is in the air
extern int_v skocz_y_wes;  // [timer*] jump phase of player two
extern flag_v lewo_wes;    // [timer] player two faces left
extern flag_v klatka_wes;  // [timer] walk frame of player two
extern short_v licz_wes;   // [timer] walk-animation tick counter of player two, 0..10

// -------------------------------------------------------------------------
// Match counters and records
extern int_v czas;               // [timer] match clock: 1 at the start, +1 every 2 seconds
extern int_v ktory;              // [timer*] enemies released so far; pool slots 1..ktory are in play
extern int_v kills;              // [timer] enemies squashed in this match
extern int_v punkty;             // [main] coin count shown in the HUD, recomputed every frame
extern int_v bonus_points;       // [timer] points earned by kill streaks
extern int_v combo;              // [timer] stomps since the last landing or trampoline launch (both players)
extern int_v combo_max;          // [both] best combo of the match, never below 1; only ever raised
extern int_v multikill;          // [timer] stomps found so far in the current collision pass
extern int_v multikill_max;      // [timer] best multikill of the match
extern int_v multijumpkill;      // [timer] jumpkills in the current chain (both players)
extern int_v multijumpkill_max;  // [timer] longest jumpkill chain of the match
extern int_v jumpkill;           // [timer] y of the enemy squashed by the latest jumpkill; height 385 - y
extern int_v jumpkill_max;       // [timer] smallest jumpkill y of the match: the highest jumpkill

// -------------------------------------------------------------------------
// Streak messages and arena effects
extern int_v multikill_tekst;      // [timer] multikill shown by the multikill message
extern int_v multijumpkill_tekst;  // [timer] chain length shown by the multijumpkill message
extern int_v jumpk_t;              // [timer] seconds the jumpkill message still shows
extern int_v multik_t;             // [timer] seconds the multikill message still shows
extern int_v multijumpk_t;         // [timer] seconds the multijumpkill message still shows
extern int_v jumpkill_pokaz;       // [main] y of the record-height line; climbs 1 pixel a frame to jumpkill_max
extern int_v tramp;                // [both] frames the left trampoline still shows pressed; never below 0
extern int_v tramp2;               // [both] the same for the right trampoline
extern int_v tupt_die_x;           // [timer] x of the squashed-enemy image: where the latest stomp was
extern int_v tupt_die_y;           // [timer] y of the squashed-enemy image
extern int_v klatka_g;             // [timer] enemy animation counter 0..10; mirrored while above 5
extern int_v xyz;                  // [main] the frame loop's cloud index, 1..3

// -------------------------------------------------------------------------
// Enemy pool: slots 1..tupt_ile, slot 0 never used; filled at every match reset
constexpr int tupt_ile = 100000;       // capacity of the pool (highest usable slot)
extern int_v tupt_x[tupt_ile + 1];     // [timer] x of each enemy
extern int_v tupt_y[tupt_ile + 1];     // [timer] y of each enemy; 385 on the floor, falls 1 pixel a tick above
extern flag_v tupt_zyje[tupt_ile + 1]; // [timer] 1 while released and not squashed
extern flag_v tupt_lewo[tupt_ile + 1]; // [timer] 1 walking left, 0 walking right

// -------------------------------------------------------------------------
// Clouds: entries 1..3, entry 0 never used
extern int_v chmur_x[4];  // [timer] x of cloud k
extern int_v chmur_y[4];  // [timer] y of cloud k; 10..100

// -------------------------------------------------------------------------
// The fixed step (krok.h): while a fixed-step match runs (a replay, a recorded
// or an online match), ran draws from the game's own generator instead of
// rand(), so that one seed gives the same match on every machine and system,
// and re-run steps stay silent.
extern flag_v los_wlasny;    // [main] 1 while ran draws from los, 0: from rand()
extern std::uint64_t los;    // the game's own generator: a 64-bit linear congruential state; main thread only
extern flag_v cisza_krokow;  // [main] 1 while steps are re-run: no sample and no tune plays

// Every variable of a match, once: the save, load and checksum of the fixed
// step and the tests that compare whole states go through this list. The
// enemy pool and the clouds, arrays, are handled beside it.
#define ZMIENNE_MECZU(V)                                                                                    \
  V(player_1)                                                                                              \
  V(zor_x) V(zor_y) V(zor_zyje) V(gora) V(skocz_y) V(lewo) V(klatka) V(licz)                                \
  V(wes_x) V(wes_y) V(wes_zyje) V(gora_wes) V(skocz_y_wes) V(lewo_wes) V(klatka_wes) V(licz_wes)            \
  V(czas) V(ktory) V(kills) V(punkty) V(bonus_points) V(combo) V(combo_max) V(multikill) V(multikill_max)  \
  V(multijumpkill) V(multijumpkill_max) V(jumpkill) V(jumpkill_max)                                        \
  V(multikill_tekst) V(multijumpkill_tekst) V(jumpk_t) V(multik_t) V(multijumpk_t) V(jumpkill_pokaz)       \
  V(tramp) V(tramp2) V(tupt_die_x) V(tupt_die_y) V(klatka_g) V(xyz)

// -------------------------------------------------------------------------
// Sound samples: null until start-up loads them
extern SAMPLE *jump_s;   // a jump or a head bounce
extern SAMPLE *die_s;    // a character has died
extern SAMPLE *go_s;     // the main menu is about to appear
extern SAMPLE *kill_s;   // an enemy is squashed
extern SAMPLE *tramp_s;  // a trampoline bounce

// -------------------------------------------------------------------------
// Tunes, images and fonts: loaded once at start-up from data/ and held for the
// whole process; null until then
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

// -------------------------------------------------------------------------
// Sound drivers: 1 while the library's sound is really installed. Every sample
// and tune goes through graj/graj_midi, which stay silent without it. [main]
extern flag_v dzwiek_gra;

// v held within the int range: the counts that grow without end in a long
// match (bonus points, the coin count, a streak message's points) stop at the
// int limit instead of wrapping round.
constexpr std::int32_t przytnij(std::int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

// ran(a, b): a pseudo-random integer from a to b inclusive, a + r mod (b - a + 1),
// r from rand(), or from the game's own generator while los_wlasny is set.
int ran(int a, int b);

// Plays a sample at full volume, centre pan, its own pitch, once; silent while
// sound is off or not installed, while steps are re-run, and for a missing
// sample. Either thread.
void graj(SAMPLE *s);

// Plays a tune (loop non-zero: for ever) or stops the music; both silent
// while sound is off or not installed, and a tune while steps are re-run.
// The match's tunes; main thread.
void graj_midi(MIDI *m, int loop);
void stop_muzyki();

// Raises combo_max to c if c is larger; never lowers it, whichever thread
// wrote it last. Both threads call it.
void podnies_combo_max(int c);

// Sets a trampoline countdown to 10 (a bounce, on the timer thread).
void tramp_nacisnij(int_v &t);

// Lowers a trampoline countdown by 1, never below 0, without undoing a
// concurrent restart to 10 (the frame loop, once per frame).
void tramp_odlicz(int_v &t);
