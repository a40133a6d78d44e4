// The whole game state of Zorko Vider: every program-wide variable, grouped the
// way the game thinks of it, with its meaning and unit. Both the main thread
// (menus, frame loop) and the library's timer thread (the tick routines) read
// and write these, so every variable is a std::atomic of its stated width,
// accessed with relaxed ordering: each read returns a whole value that one side
// or the other stored.
#pragma once

#include <atomic>
#include <cstdint>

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
extern int_v menu_poziom;  // screen shown: 1 main menu, 2 help, 3 credits, 4 options; 0 starts the match
extern int_v menu_wybor;   // highlighted item: 1..6 main menu, 7 "Back", 8 display mode, 9 sound
extern flag_v full_sc;     // 1 while the display is fullscreen, 0 while windowed
extern flag_v dzwiek;      // 1 while sound is switched on, 0 after the player switched it off
extern int_v player_1;     // 1 in a one-player match, 0 in a two-player match

// -------------------------------------------------------------------------
// Player one (arrow keys)
extern int_v zor_x;     // x of player one; 0..608 after every collision pass
extern int_v zor_y;     // y of player one; 385 standing on the floor, negative above the screen
extern flag_v zor_zyje; // player one is alive; the match ends when it is 0
extern flag_v gora;     // player one is in the air
extern int_v skocz_y;   // jump phase in arc ticks: up while <= 100, down above; sets the arc rate
extern flag_v lewo;     // player one faces left (drawn mirrored)
extern flag_v klatka;   // walk frame: 0 standing image, 1 stride image
extern short_v licz;    // player ticks counted for the walk animation, 0..10

// -------------------------------------------------------------------------
// Player two (A, D and W; in play only in a two-player match)
extern int_v wes_x;        // x of player two; 0..608 after its collision pass
extern int_v wes_y;        // y of player two
extern flag_v wes_zyje;    // player two is alive; the match ends when it is 0
extern flag_v gora_wes;    // player two is in the air
extern int_v skocz_y_wes;  // jump phase of player two
extern flag_v lewo_wes;    // player two faces left
extern flag_v klatka_wes;  // walk frame of player two
extern short_v licz_wes;   // walk-animation tick counter of player two, 0..10

// -------------------------------------------------------------------------
// Match counters and records
extern int_v czas;               // match clock: 1 at the start, +1 every 2 seconds
extern int_v ktory;              // enemies released so far; pool slots 1..ktory are in play
extern int_v kills;              // enemies squashed in this match
extern int_v punkty;             // coin count shown in the HUD, recomputed every frame
extern int_v bonus_points;       // points earned by kill streaks
extern int_v combo;              // stomps since the last landing or trampoline launch (both players)
extern int_v combo_max;          // best combo of the match, never below 1; only ever raised
extern int_v multikill;          // stomps found so far in the current collision pass
extern int_v multikill_max;      // best multikill of the match
extern int_v multijumpkill;      // jumpkills in the current chain (both players)
extern int_v multijumpkill_max;  // longest jumpkill chain of the match
extern int_v jumpkill;           // y of the enemy squashed by the latest jumpkill; height 385 - y
extern int_v jumpkill_max;       // smallest jumpkill y of the match: the highest jumpkill

// -------------------------------------------------------------------------
// Streak messages and arena effects
extern int_v multikill_tekst;      // multikill shown by the multikill message
extern int_v multijumpkill_tekst;  // chain length shown by the multijumpkill message
extern int_v jumpk_t;              // seconds the jumpkill message still shows
extern int_v multik_t;             // seconds the multikill message still shows
extern int_v multijumpk_t;         // seconds the multijumpkill message still shows
extern int_v jumpkill_pokaz;       // y of the record-height line; climbs 1 pixel a frame to jumpkill_max
extern int_v tramp;                // frames the left trampoline still shows pressed; never below 0
extern int_v tramp2;               // the same for the right trampoline
extern int_v tupt_die_x;           // x of the squashed-enemy image: where the latest stomp was
extern int_v tupt_die_y;           // y of the squashed-enemy image
extern int_v klatka_g;             // enemy animation counter 0..10; mirrored while above 5
extern int_v xyz;                  // the frame loop's cloud index, 1..3

// -------------------------------------------------------------------------
// Enemy pool: slots 1..tupt_ile, slot 0 never used; filled at every match reset
constexpr int tupt_ile = 100000;       // capacity of the pool (highest usable slot)
extern int_v tupt_x[tupt_ile + 1];     // x of each enemy
extern int_v tupt_y[tupt_ile + 1];     // y of each enemy; 385 on the floor, falls 1 pixel a tick above
extern flag_v tupt_zyje[tupt_ile + 1]; // 1 while released and not squashed
extern flag_v tupt_lewo[tupt_ile + 1]; // 1 walking left, 0 walking right

// -------------------------------------------------------------------------
// Clouds: entries 1..3, entry 0 never used
extern int_v chmur_x[4];  // x of cloud k
extern int_v chmur_y[4];  // y of cloud k; 10..100

// -------------------------------------------------------------------------
// Sound samples: null until start-up loads them
extern SAMPLE *jump_s;   // a jump or a head bounce
extern SAMPLE *die_s;    // a character has died
extern SAMPLE *go_s;     // the main menu is about to appear
extern SAMPLE *kill_s;   // an enemy is squashed
extern SAMPLE *tramp_s;  // a trampoline bounce

// -------------------------------------------------------------------------
// Sound drivers: 1 while the library's sound is really installed. Every sample
// and tune goes through graj/graj_midi, which stay silent without it.
extern flag_v dzwiek_gra;

// ran(a, b): a pseudo-random integer from a to b inclusive, a + rand() mod (b - a + 1).
int ran(int a, int b);

// Plays a sample at full volume, centre pan, its own pitch, once; silent while
// sound is off or not installed, and for a missing sample. Either thread.
void graj(SAMPLE *s);

// Raises combo_max to c if c is larger; never lowers it, whichever thread
// wrote it last. Both threads call it.
void podnies_combo_max(int c);

// Sets a trampoline countdown to 10 (a bounce, on the timer thread).
void tramp_nacisnij(int_v &t);

// Lowers a trampoline countdown by 1, never below 0, without undoing a
// concurrent restart to 10 (the frame loop, once per frame).
void tramp_odlicz(int_v &t);
