// The game state with its values at program start, and the few helpers that
// every module shares: ran, graj, graj_midi and the updates made from both
// threads.
#include "base/state.h"

#include <allegro.h>

#include <cstdlib>

// Front end
int_v menu_poziom = 1;
int_v menu_wybor = 1;
flag_v full_sc = 1;
flag_v dzwiek = 1;
int_v player_1 = 1;

// Player one
int_v zor_x = 288;
int_v zor_y = -32;
flag_v zor_zyje = 1;
flag_v gora = 0;
int_v skocz_y = 0;
flag_v lewo = 0;
flag_v klatka = 0;
short_v licz = 0;

// Player two
int_v wes_x = 100;
int_v wes_y = -32;
flag_v wes_zyje = 1;
flag_v gora_wes = 0;
int_v skocz_y_wes = 0;
flag_v lewo_wes = 0;
flag_v klatka_wes = 0;
short_v licz_wes = 0;

// Match counters and records
int_v czas = 1;
int_v ktory = 0;
int_v kills = 0;
int_v punkty = 0;
int_v bonus_points = 0;
int_v combo = 0;
int_v combo_max = 1;
int_v multikill = 0;
int_v multikill_max = 1;
int_v multijumpkill = 0;
int_v multijumpkill_max = 1;
int_v jumpkill = 385;
int_v jumpkill_max = 385;

// Streak messages and arena effects
int_v multikill_tekst = 0;
int_v multijumpkill_tekst = 0;
int_v jumpk_t = 0;
int_v multik_t = 0;
int_v multijumpk_t = 0;
int_v jumpkill_pokaz = 0;
int_v tramp = 0;
int_v tramp2 = 0;
int_v tupt_die_x = -32;
int_v tupt_die_y = -32;
int_v klatka_g = 0;
int_v xyz = 0;

// Enemy pool, all 0 at load
int_v tupt_x[tupt_ile + 1];
int_v tupt_y[tupt_ile + 1];
flag_v tupt_zyje[tupt_ile + 1];
flag_v tupt_lewo[tupt_ile + 1];

// Clouds
int_v chmur_x[4];
int_v chmur_y[4];

// The fixed step
flag_v los_wlasny = 0;
std::uint64_t los = 0;
flag_v cisza_krokow = 0;

// Sound samples
SAMPLE *jump_s = nullptr;
SAMPLE *die_s = nullptr;
SAMPLE *go_s = nullptr;
SAMPLE *kill_s = nullptr;
SAMPLE *tramp_s = nullptr;

// Tunes, images and fonts
MIDI *zorko_mid, *end_mid;
BITMAP *zorko, *zorko_j, *zorko_g, *zorko_die;
BITMAP *wesko, *wesko_j, *wesko_g, *wesko_die;
BITMAP *tupta, *tupta_d, *tlo, *tramp0, *tramp1, *chmur;
BITMAP *p_coin, *p_tupta, *p_zorko, *p_time, *p_points, *p_jumpk, *p_multijumpk, *p_multik;
FONT *font1, *font2;

flag_v dzwiek_gra = 0;

int ran(int a, int b) {
  int r;
  if (los_wlasny) {
    // Knuth's MMIX constants; the top 31 bits, 0..2^31 - 1, as glibc's rand() gives.
    los = los * 6364136223846793005ULL + 1442695040888963407ULL;
    r = static_cast<int>(los >> 33);
  } else {
    r = std::rand();
  }
  return a + r % (b - a + 1);
}

void graj(SAMPLE *s) {
  if (s && dzwiek && dzwiek_gra && !cisza_krokow) play_sample(s, 255, 128, 1000, 0);
}

void graj_midi(MIDI *m, int loop) {
  if (m && dzwiek && dzwiek_gra && !cisza_krokow) play_midi(m, loop);
}

void stop_muzyki() {
  if (dzwiek && dzwiek_gra) stop_midi();
}

void podnies_combo_max(int c) {
  std::int32_t old = combo_max.v.load(std::memory_order_relaxed);
  while (c > old && !combo_max.v.compare_exchange_weak(old, c, std::memory_order_relaxed)) {
  }
}

void tramp_nacisnij(int_v &t) { t = 10; }

void tramp_odlicz(int_v &t) {
  std::int32_t old = t.v.load(std::memory_order_relaxed);
  std::int32_t next;
  do {
    next = old - 1 < 0 ? 0 : old - 1;
  } while (!t.v.compare_exchange_weak(old, next, std::memory_order_relaxed));
}
