// The player tick and the jump arcs of both characters.
#include "game/players.h"

#include <allegro.h>

#include "base/harmonogram.h"
#include "base/state.h"
#include "game/combat.h"
#include "platform/controls.h"

namespace {

// The actions (keys or a pad, see controls.h), variables and routines of one character.
struct Postac {
  Akcja prawo_klawisz, lewo_klawisz, skok_klawisz;
  int_v &x, &y, &skok;
  flag_v &gora, &lewo, &klatka;
  short_v &licz;
  void (*luk)();
  void (*kolizje)();
};

Postac zorko_p{A_PRAWO1, A_LEWO1, A_SKOK1, zor_x, zor_y, skocz_y, gora, lewo, klatka, licz, zor_jump, kolizje_zorko};
Postac wesko_p{A_PRAWO2, A_LEWO2, A_SKOK2, wes_x, wes_y, skocz_y_wes, gora_wes, lewo_wes, klatka_wes, licz_wes, wes_jump,
               kolizje_wesko};

// Walk frames, sideways steps, the jump key, the arc's rate and the collisions.
void steruj(Postac &p) {
  p.licz = static_cast<std::int16_t>(p.licz + 1);
  if (p.licz > 10) {
    p.klatka = 0;
    p.licz = 0;
  }
  if (wcisniety(p.prawo_klawisz)) {
    p.x = p.x + 1;
    p.lewo = 0;
    p.klatka = p.klatka ^ 1;
  }
  if (wcisniety(p.lewo_klawisz)) {
    p.x = p.x - 1;
    p.lewo = 1;
    p.klatka = p.klatka ^ 1;
  }
  if (wcisniety(p.skok_klawisz)) {
    if (!p.gora) graj(jump_s);
    p.gora = 1;
  }
  // One pixel per arc call: 300 - 2 x phase calls a second going up, 2 x phase coming down.
  const int faza = p.skok;
  if (faza >= 100)
    zainstaluj(p.luk, BPS_TO_TIMER(2 * faza));
  else
    zainstaluj(p.luk, BPS_TO_TIMER(300 - 2 * faza));
  p.kolizje();
}

// One arc step of an airborne character, and its landing below y 384.
void skacz(Postac &p) {
  if (p.gora == 1) {
    p.skok = p.skok + 1;
    if (p.skok > 100)
      p.y = p.y + 1;
    else
      p.y = p.y - 1;
    if (p.y > 384) {
      podnies_combo_max(combo);
      p.skok = 0;
      p.gora = 0;
      combo = 0;
      multijumpkill = 0;
      usun(p.luk);
    }
  }
  p.kolizje();
}

}  // namespace

void zorko_go() {
  if (!zor_zyje) {
    // Player one has died: this is the routine's last run.
    usun(zorko_go);
    graj(die_s);
  }
  steruj(zorko_p);
  if (player_1) return;
  if (!wes_zyje) graj(die_s);  // again on every tick until the match ends
  steruj(wesko_p);
}

void zor_jump() { skacz(zorko_p); }

void wes_jump() { skacz(wesko_p); }
