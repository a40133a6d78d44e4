// Enemy spawning and walking, and the cloud drift.
#include "game/enemies.h"

#include "base/state.h"
#include "game/combat.h"

void tupt_dodaj() {
  // Once the last slot of the pool is in play, no more enemies come.
  if (ktory >= tupt_ile) return;
  const int k = ktory + 1;
  ktory = k;
  tupt_zyje[k] = 1;
}

void go_tupta() {
  klatka_g = klatka_g + 1;
  if (klatka_g > 10) klatka_g = 0;
  const int n = ktory;
  for (int i = 1; i <= n; i++) {
    if (!tupt_zyje[i]) continue;
    if (tupt_y[i] != 385) {  // still falling: straight down, no turning
      tupt_y[i] = tupt_y[i] + 1;
      continue;
    }
    if (tupt_lewo[i] == 0) tupt_x[i] = tupt_x[i] + 1;
    if (tupt_lewo[i] == 1) tupt_x[i] = tupt_x[i] - 1;
    if (tupt_x[i] > 608) tupt_lewo[i] = 1;
    if (tupt_x[i] < 0) tupt_lewo[i] = 0;
  }
  kolizje_zorko();
  kolizje_wesko();
}

namespace {

void chmura(int k) {
  chmur_x[k] = chmur_x[k] + 1;
  if (chmur_x[k] > 640) {
    chmur_x[k] = -64;
    chmur_y[k] = ran(10, 100);
  }
}

}  // namespace

void chmur1_go() { chmura(1); }
void chmur2_go() { chmura(2); }
void chmur3_go() { chmura(3); }
