// The match driver: reset, the menu's choice, start and tick schedule, the
// frame loop with the head-up display and the match-wide rules, and the
// game-over screen.
#include "game/match.h"

#include <allegro.h>

#include <cstdint>

#include "base/harmonogram.h"
#include "base/state.h"
#include "game/combat.h"
#include "game/enemies.h"
#include "game/players.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/signals.h"

void reset_meczu() {
  ktory = 0;
  punkty = 0;
  czas = 1;
  kills = 0;
  tramp = 0;
  tramp2 = 0;
  player_1 = 1;
  menu_wybor = 1;
  menu_poziom = 1;
  licz = 0;
  zor_x = 256;
  zor_y = -32;
  skocz_y = 0;
  combo = 0;
  combo_max = 1;
  gora = 0;
  lewo = 0;
  klatka = 0;
  zor_zyje = 1;
  licz_wes = 0;
  wes_x = 352;
  wes_y = -32;
  skocz_y_wes = 0;
  gora_wes = 0;
  lewo_wes = 0;
  klatka_wes = 0;
  wes_zyje = 1;
  klatka_g = 0;
  tupt_die_x = -32;
  tupt_die_y = -32;
  multikill = 1;
  multikill_max = 1;
  jumpkill = 385;
  jumpkill_max = 385;
  multijumpkill = 1;
  multijumpkill_max = 1;
  xyz = 0;
  jumpkill_pokaz = 385;
  bonus_points = 0;
  multikill_tekst = 0;
  multijumpkill_tekst = 0;
  jumpk_t = 0;
  multik_t = 0;
  multijumpk_t = 0;

  // Clouds: x then y, for cloud 1, 2 and 3.
  for (int k = 1; k <= 3; k++) {
    chmur_x[k] = ran(0, 592);
    chmur_y[k] = ran(10, 100);
  }

  // The pool, in three passes: all waiting; where each enters; which way it walks.
  for (int i = 1; i <= tupt_ile; i++) tupt_zyje[i] = 0;
  for (int i = 1; i <= tupt_ile; i++) {
    if (ran(0, 3) != 0) {  // three in four drop in from above
      tupt_y[i] = ran(-100, -32);
      tupt_x[i] = ran(0, 608);
    } else {  // the others walk in along the floor from beyond a side
      tupt_y[i] = 385;
      tupt_x[i] = ran(0, 1) != 0 ? ran(-1032, -32) : ran(640, 1640);
    }
  }
  for (int i = 1; i <= tupt_ile; i++) tupt_lewo[i] = ran(0, 1) != 0 ? 1 : 0;

  // The first enemy of every match stands on the floor at x 50, walking right.
  tupt_lewo[1] = 0;
  tupt_zyje[1] = 1;
  tupt_x[1] = 50;
  tupt_y[1] = 385;

  graj(go_s);
}

void wybierz_mecz(int gracze) {
  menu_poziom = 0;
  player_1 = gracze == 2 ? 0 : 1;
  zainstaluj(zorko_go, 5965);
}

void start_meczu() {
  zainstaluj(go_tupta, 11931);     // 100 per second
  zainstaluj(tupt_dodaj, 1193181); // one per second, re-timed by the ramp
  zainstaluj(czas_dodaj, 2386362); // one every 2 seconds
  zainstaluj(chmur1_go, 119318);   // 10 per second
  zainstaluj(chmur2_go, 59659);    // 20 per second
  zainstaluj(chmur3_go, 39772);    // 30 per second
  graj_midi(zorko_mid, -1);
  skocz_y = 99;
  gora = 1;
  skocz_y_wes = 101;
  gora_wes = 1;
  tupt_dodaj();
}

void czas_dodaj() { czas = czas + 1; }

bool mecz_trwa() { return !wcisniety(A_KONIEC) && zor_zyje && wes_zyje; }

namespace {

// A character: one image chosen from one reading of its three flags.
void rysuj_postac(BITMAP *b, int x, int y, bool w_locie, bool w_lewo, bool krok, BITMAP *stoi,
                  BITMAP *idzie, BITMAP *skacze) {
  BITMAP *obraz = w_locie ? skacze : (krok ? idzie : stoi);
  if (w_lewo)
    draw_sprite_h_flip(b, obraz, x, y);
  else
    draw_sprite(b, obraz, x, y);
}

// Whether the background may be copied plainly: set by zbadaj_tlo.
bool tlo_pelne = false;

// (kills - clock) x best combo + bonus points, held within the int range.
int monety(int k, int c, int cm, int bonus) { return przytnij((std::int64_t(k) - c) * cm + bonus); }

// n x k for a streak message, stopping at the int limit like the bonus points.
int razy(int n, int k) { return przytnij(std::int64_t(n) * k); }

}  // namespace

bool zbadaj_tlo() {
  tlo_pelne = tlo && tlo->w >= 640 && tlo->h >= 480;
  const int maska = tlo_pelne ? bitmap_mask_color(tlo) : 0;
  for (int y = 0; tlo_pelne && y < 480; y++)
    for (int x = 0; tlo_pelne && x < 640; x++) tlo_pelne = getpixel(tlo, x, y) != maska;
  return tlo_pelne;
}

void przebieg_klatki(BITMAP *b) {
  if (b) {
    if (tlo_pelne && b->w <= 640 && b->h <= 480 && bitmap_color_depth(b) == bitmap_color_depth(tlo)) {
      // The background hides the whole buffer and its masked draw skips no
      // pixel: a plain copy draws the same.
      blit(tlo, b, 0, 0, 0, 0, 640, 480);
    } else {
      clear_bitmap(b);
      draw_sprite(b, tlo, 0, 0);
    }
  }
  for (xyz = 1; xyz <= 3; xyz = xyz + 1)
    if (b) draw_sprite(b, chmur, chmur_x[xyz], chmur_y[xyz]);
  if (b) {
    draw_sprite(b, tramp ? tramp1 : tramp0, 0, 368);
    draw_sprite(b, tramp2 ? tramp1 : tramp0, 608, 368);
  }

  // Coin loss, on the count of the previous pass; the loop ends at its next test.
  if (punkty <= -10) zor_zyje = 0;

  if (b && multik_t) {
    const int n = multikill_tekst;
    if (n >= multikill_max)
      textprintf_ex(b, font1, 10, 200, -1, -1, "Multikill: %i!", razy(n, 10));
    else
      textprintf_ex(b, font2, 10, 200, -1, -1, "Multikill: %i", razy(n, 10));
  }
  if (b && multijumpk_t) {
    const int n = multijumpkill_tekst;
    if (n >= multijumpkill_max)
      textprintf_ex(b, font1, 10, 100, -1, -1, "Multijumpkill %i!", razy(n, 100));
    else
      textprintf_ex(b, font2, 10, 100, -1, -1, "Multijumpkill %i", razy(n, 100));
  }
  if (b && jumpk_t) {
    const int y = jumpkill;
    if (y <= jumpkill_max)
      textprintf_ex(b, font1, 10, 150, -1, -1, "Jumpkill: %i!", 385 - y);
    else
      textprintf_ex(b, font2, 10, 150, -1, -1, "Jumpkill: %i", 385 - y);
  }

  // The record-height line climbs one pixel a frame to the best jumpkill.
  if (jumpkill_pokaz > jumpkill_max) jumpkill_pokaz = jumpkill_pokaz - 1;
  if (b) {
    const int linia = jumpkill_pokaz;
    textprintf_ex(b, font, 0, linia + 32, makecol(255, 0, 0), -1, "-%i", 385 - linia);
    textprintf_ex(b, font, 610, linia + 32, makecol(255, 0, 0), -1, "%i-----", 385 - linia);

    const int c = combo;
    if (c > 1) {
      if (c < combo_max)
        textprintf_ex(b, font2, 250, 150, -1, -1, "Combo %i", c);
      else
        textprintf_ex(b, font1, 250, 150, -1, -1, "Combo %i!", c);
    }
  }

  // Spawn-rate ramp: czas / 5 enemies a second while the clock is a multiple of 5.
  const int t = czas;
  if (t % 5 == 0) zainstaluj(tupt_dodaj, 1193181 / (t / 5));

  if (b) {
    draw_sprite(b, tupta_d, tupt_die_x, tupt_die_y);

    const bool lustro = klatka_g > 5;
    for (int i = 1; i <= ktory && i <= tupt_ile; i++) {
      if (!tupt_zyje[i]) continue;
      if (lustro)
        draw_sprite_h_flip(b, tupta, tupt_x[i], tupt_y[i]);
      else
        draw_sprite(b, tupta, tupt_x[i], tupt_y[i]);
    }

    rysuj_postac(b, zor_x, zor_y, gora, lewo, klatka, zorko, zorko_g, zorko_j);
    if (player_1 == 0) rysuj_postac(b, wes_x, wes_y, gora_wes, lewo_wes, klatka_wes, wesko, wesko_g, wesko_j);
  }

  podnies_combo_max(combo);

  if (b) {
    draw_sprite(b, p_coin, 10, 52);
    draw_sprite(b, p_tupta, 10, 10);
    draw_sprite(b, p_zorko, 310, 10);
    draw_sprite(b, p_time, 160, 10);
    draw_sprite(b, p_points, 460, 10);
  }

  const int zegar = czas;
  const int bonus = bonus_points;
  const int cm = combo_max;
  const int k = kills;
  punkty = monety(k, zegar, cm, bonus);
  if (!b) return;
  // The HUD shows the values the coin count was computed from.
  textprintf_ex(b, font2, 192, 10, -1, -1, "%i", zegar);
  textprintf_ex(b, font2, 342, 10, -1, -1, "%i", cm);
  textprintf_ex(b, font2, 42, 10, -1, -1, "%i", k);
  textprintf_ex(b, font2, 42, 52, -1, -1, "%i", static_cast<int>(punkty));
  textprintf_ex(b, font2, 492, 10, -1, -1, "%i", bonus);
}

void klatka_meczu(BITMAP *b) {
  czytaj_pady();
  przebieg_klatki(b);
  pokaz(b);
  tramp_odlicz(tramp);
  tramp_odlicz(tramp2);
}

void mecz(BITMAP *b) {
  while (mecz_trwa() && !sygnal()) klatka_meczu(b);
}

void koniec_meczu() {
  stop_muzyki();
  if (!sygnal()) graj_midi(end_mid, 0);  // a signal ends the game: no end tune
  usun(zor_jump);
  usun(wes_jump);
  usun(zorko_go);
  usun(go_tupta);
  usun(tupt_dodaj);
  usun(czas_dodaj);
}

void rysuj_game_over(BITMAP *b, const char *linia1, const char *linia2) {
  textprintf_ex(b, font2, 200, 130, -1, -1, "%s", "GAME OVER!");
  if (!linia1) {
    textprintf_ex(b, font1, 200, 380, -1, -1, "%s", "Back");
    return;
  }
  textprintf_ex(b, font2, 200, 380, -1, -1, "%s", linia1);
  if (linia2) textprintf_ex(b, font2, 200, 410, -1, -1, "%s", linia2);
}

void game_over_krok(BITMAP *b) {
  czytaj_pady();
  rysuj_game_over(b);
  pokaz(b);
}

namespace {

// The game-over screen until Enter (or, with esc, Esc: true).
bool ekran_game_over(BITMAP *b, bool esc) {
  pady_po_meczu();
  while (!wcisniety(A_WYBOR) && !sygnal()) {
    if (esc && wcisniety(A_KONIEC)) return true;
    game_over_krok(b);
  }
  if (!sygnal()) rest(200);
  return false;
}

}  // namespace

void game_over(BITMAP *b) { ekran_game_over(b, false); }

bool game_over_lub_esc(BITMAP *b) { return ekran_game_over(b, true); }
