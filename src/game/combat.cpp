// The collision passes of both characters and the kill-streak rules with
// their bonus points, records and message countdowns.
#include "game/combat.h"

#include <allegro.h>

#include <cstdint>

#include "base/harmonogram.h"
#include "base/state.h"

namespace {

// The variables of the character whose pass runs.
struct Postac {
  int_v &x, &y, &skok;
  flag_v &zyje, &lewo;
};

Postac zorko_p{zor_x, zor_y, skocz_y, zor_zyje, lewo};
Postac wesko_p{wes_x, wes_y, skocz_y_wes, wes_zyje, lewo_wes};

constexpr long sekunda = 1193181;  // one call a second

// Adds to the bonus points, stopping at the int limit: a chain of thousands
// of jumpkills in one long match would otherwise overflow.
void dodaj_punkty(std::int64_t n) { bonus_points = przytnij(std::int64_t(bonus_points) + n); }

// A stomp on an enemy still in the air is a jumpkill worth its height above
// the floor; the second and later jumpkills of one chain earn 100 x its length.
void jumpkill_zasada(int ey) {
  if (ey > 384) {  // a floor stomp breaks the chain and earns nothing
    multijumpkill = 0;
    return;
  }
  jumpkill = ey;
  dodaj_punkty(385 - ey);
  jumpk_t = 3;
  zainstaluj(jumpk_tim, sekunda);
  multijumpkill = multijumpkill + 1;
  if (multijumpkill > 1) {
    multijumpkill_tekst = int(multijumpkill);
    dodaj_punkty(std::int64_t(100) * multijumpkill);
    multijumpk_t = 3;
    zainstaluj(multijumpk_tim, sekunda);
  }
}

// Player one's pass keeps the match records up to date after every slot.
void zloz_rekordy() {
  if (jumpkill < jumpkill_max) jumpkill_max = int(jumpkill);
  if (multikill > multikill_max) multikill_max = int(multikill);
  if (multijumpkill > multijumpkill_max) multijumpkill_max = int(multijumpkill);
}

// Stomps and deaths against every enemy in play.
void wrogowie(Postac &p, bool rekordy) {
  const int px = p.x, py = p.y;
  const int n = ktory;
  for (int i = 1; i <= n && i <= tupt_ile; i++) {
    if (tupt_zyje[i]) {
      const int ex = tupt_x[i], ey = tupt_y[i];
      // The feet row (py + 32) in the enemy's top band, ey to ey + 18.
      if (ex - 32 <= px && px <= ex + 32 && ey <= py + 32 && py + 32 <= ey + 18) {
        tupt_zyje[i] = 0;
        kills = kills + 1;
        p.skok = 25;
        combo = combo + 1;
        tupt_die_x = ex;
        tupt_die_y = ey;
        graj(kill_s);
        multikill = multikill + 1;
        jumpkill_zasada(ey);
      }
    }
    if (rekordy) zloz_rekordy();
    if (tupt_zyje[i]) {
      // The enemy's lower band (ey + 19 to ey + 32) against the head box for
      // the facing, or the body box (py + 16 to py + 32).
      const int ex = tupt_x[i], ey = tupt_y[i];
      const bool glowa = p.lewo == 0
                             ? px + 32 >= ex && px + 8 <= ex + 32 && py + 15 >= ey + 19 && ey + 32 >= py
                             : px + 23 >= ex && ex + 32 >= px && py + 15 >= ey + 19 && ey + 32 >= py;
      const bool cialo = px + 32 >= ex && ex + 32 >= px && py + 32 >= ey + 19 && py + 16 <= ey + 32;
      if (glowa || cialo) p.zyje = 0;
    }
  }
}

// Two or more stomps in one pass are a multikill worth 10 each.
void multikill_zamknij() {
  if (multikill > 1) {
    multikill_tekst = int(multikill);
    dodaj_punkty(std::int64_t(10) * multikill);
    multik_t = 3;
    zainstaluj(multik_tim, sekunda);
  }
  multikill = 0;
}

// Head bounces and side pushes between the two characters.
void gracze() {
  if (zor_y + 32 == wes_y && wes_x - 32 <= zor_x && zor_x <= wes_x + 32) {
    skocz_y = 0;
    graj(jump_s);
    skocz_y_wes = 101;
    multijumpkill = 0;
  }
  if (wes_y + 32 == zor_y && wes_x - 32 <= zor_x && zor_x <= wes_x + 32) {
    skocz_y_wes = 0;
    graj(jump_s);
    skocz_y = 101;
    multijumpkill = 0;
  }
  if (zor_x + 32 == wes_x && zor_y + 32 > wes_y && wes_y + 32 >= zor_y) {
    wes_x = wes_x + 1;
    zor_x = zor_x - 1;
  }
  if (wes_x + 32 == zor_x && zor_y + 32 > wes_y && wes_y + 32 >= zor_y) {
    wes_x = wes_x - 1;
    zor_x = zor_x + 1;
  }
}

// A character at y 337 over a corner trampoline is thrown 200 pixels up.
void trampoliny(Postac &p) {
  for (int prawa = 0; prawa < 2; prawa++) {
    const int x = p.x;
    const bool nad = prawa ? 576 <= x && x <= 650 : -10 <= x && x <= 32;
    if (!nad || p.y != 337) continue;
    p.skok = -100;
    tramp_nacisnij(prawa ? tramp2 : tramp);
    graj(tramp_s);
    multijumpkill = 0;
    podnies_combo_max(combo);
    combo = 0;
  }
}

void sciany(Postac &p) {
  if (p.x > 608) p.x = 608;
  if (p.x < 0) p.x = 0;
}

void przebieg(Postac &p, bool rekordy) {
  wrogowie(p, rekordy);
  multikill_zamknij();
  if (player_1 == 0 && wes_zyje) gracze();
  trampoliny(p);
  sciany(p);
}

// A message countdown: one less a second; at 0 the routine removes itself.
void odlicz(int_v &t, void (*routine)()) {
  t = t - 1;
  if (t <= 0) {
    t = 0;
    usun(routine);
  }
}

}  // namespace

void kolizje_zorko() {
  if (!zor_zyje) return;
  przebieg(zorko_p, true);
}

void kolizje_wesko() {
  if (player_1 != 0 || !zor_zyje) return;
  przebieg(wesko_p, false);
}

void jumpk_tim() { odlicz(jumpk_t, jumpk_tim); }
void multik_tim() { odlicz(multik_t, multik_tim); }
void multijumpk_tim() { odlicz(multijumpk_t, multijumpk_tim); }
