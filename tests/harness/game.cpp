// Test helpers behind game.h.
#include "game.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/state.h"
#include "game/match.h"
#include "game/players.h"
#include "platform/controls.h"
#include "shell/shell.h"
#include "vtimer.h"

namespace tg {

void biblioteka() {
  static bool gotowe = false;
  if (gotowe) return;
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) throw std::runtime_error("install_allegro failed");
  set_color_depth(16);
  // Set only after success, so a call after a throw tries again.
  gotowe = true;
}

void dane() {
  static bool gotowe = false;
  if (gotowe) return;
  biblioteka();
  if (!zaladuj()) throw std::runtime_error("the data files did not load (run in the build folder)");
  gotowe = true;
}

void dzwieki_na_niby() {
  // Each handle is the address of a different byte, so recorded calls can be told apart by handle.
  // No sound data lies behind them, and a handle already set is kept.
  static char atrapy[7];
  if (!jump_s) jump_s = reinterpret_cast<SAMPLE *>(&atrapy[0]);
  if (!die_s) die_s = reinterpret_cast<SAMPLE *>(&atrapy[1]);
  if (!go_s) go_s = reinterpret_cast<SAMPLE *>(&atrapy[2]);
  if (!kill_s) kill_s = reinterpret_cast<SAMPLE *>(&atrapy[3]);
  if (!tramp_s) tramp_s = reinterpret_cast<SAMPLE *>(&atrapy[4]);
  if (!zorko_mid) zorko_mid = reinterpret_cast<MIDI *>(&atrapy[5]);
  if (!end_mid) end_mid = reinterpret_cast<MIDI *>(&atrapy[6]);
  dzwiek = 1;
  dzwiek_gra = 1;
}

void pusc_wszystkie() {
  for (int i = 0; i < KEY_MAX; i++) key[i] = 0;
}

void klawisz(int k, bool wcisniety) { key[k] = wcisniety ? 1 : 0; }

void pady(int n) {
  // The wrapped install_joystick reads this count when it runs, so it must be set before
  // detection.
  vt::set_pads(n);
  wykryj_pady();
}

void drazek(int pad, int s, int x, int y) {
  joy[pad].stick[s].axis[0].pos = x;
  joy[pad].stick[s].axis[1].pos = y;
}

void przycisk(int pad, int b, bool wcisniety) { joy[pad].button[b].b = wcisniety ? 1 : 0; }

void reset(unsigned seed) {
  // This empties joy[] and the timer slots, so it must come before czytaj_pady below.
  vt::reset();
  pusc_wszystkie();
  const Gracz domyslni[2] = {gracz_domyslny(0), gracz_domyslny(1)};
  ustaw_graczy(domyslni);
  ustaw_pady_niczyje(true);
  czytaj_pady();  // lifts what an earlier test's pads held
  // Seeded before the match reset, so any rand() draws made there repeat too.
  std::srand(seed);
  reset_meczu();
}

void menu_gotowe() {
  dane();
  reset(7);
  full_sc = 1;
  dzwiek = 1;
  dzwiek_gra = 1;
}

void mecz(int gracze, unsigned seed) {
  reset(seed);
  player_1 = gracze == 1 ? 1 : 0;
  menu_poziom = 0;
  install_int_ex(zorko_go, 5965);
  // The pause advances virtual time by 200 * 1193 = 238600 ticks, so zorko_go, at a period of
  // 5965, falls due 40 times before the match starts.
  rest(200);
  start_meczu();
}

BITMAP *bufor_testowy() {
  static BITMAP *b = nullptr;
  if (!b) {
    biblioteka();
    b = create_bitmap_ex(16, 640, 480);
  }
  // Callers share this bitmap and it is not cleared here, so earlier drawing remains.
  return b;
}

}  // namespace tg
