// The players' controls: the key of each action, what the pads held at their
// last reading, and finding the pads.
#include "platform/controls.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

#include "base/state.h"
#include "platform/pady.h"

namespace {

// The key of each action: the players' from ustaw_graczy, the menus' and
// Esc's fixed. Written by the main thread before the ticks run; read by both.
int_v klawisze[A_ILE] = {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_D, KEY_A, KEY_W, KEY_UP, KEY_DOWN, KEY_ENTER, KEY_ESC};

// Each action as the pads held it at the last reading. Written by the main
// thread once a pass; read by both.
flag_v z_pada[A_ILE];

// The players' input of the fixed step that runs now (bit n: action n, as
// krok.h's Wejscie); -1 while none runs. Main thread.
int_v wejscie_kroku = -1;

// What each player steers with. Main thread only, like everything below.
Gracz gracze[2] = {gracz_domyslny(0), gracz_domyslny(1)};

// Whether a pad no player uses acts in the menus (ustaw_pady_niczyje).
bool niczyje_dzialaja = true;

// Buttons held when a match ended, which count as up until they are let go.
bool zablokowany[MAX_JOYSTICKS][MAX_JOYSTICK_BUTTONS];

// Where a pad's sticks point, past the dead zone. Linux counts up as negative.
struct Kierunek {
  bool prawo = false, lewo = false, gora = false, dol = false;
};

// Adds stick s of a pad to k: an axis past the threshold (the dead zone in
// the library's positions, -128..127) points that way.
void dodaj_drazek(const JOYSTICK_INFO &j, int s, int prog, Kierunek &k) {
  if (s < 0 || s >= std::min(j.num_sticks, MAX_JOYSTICK_STICKS) || j.stick[s].num_axis < 2) return;
  const int x = j.stick[s].axis[0].pos, y = j.stick[s].axis[1].pos;
  k.prawo |= x > prog;
  k.lewo |= x < -prog;
  k.dol |= y > prog;
  k.gora |= y < -prog;
}

// The d-pad: the last stick of two axes after the left one (Linux gives a
// pad's hat its last two axes); -1 when the pad has none.
int krzyzak(const JOYSTICK_INFO &j) {
  for (int s = std::min(j.num_sticks, MAX_JOYSTICK_STICKS) - 1; s > 0; s--)
    if (j.stick[s].num_axis == 2) return s;
  return -1;
}

// Turns the library's pad state (joy[], as last polled) into the actions.
void oblicz() {
  bool stan[A_ILE] = {};
  const int ile = std::clamp(num_joysticks, 0, MAX_JOYSTICKS);
  for (int i = 0; i < ile; i++) {
    const JOYSTICK_INFO &j = joy[i];
    const int g = gracze[0].pad == i + 1 ? 0 : gracze[1].pad == i + 1 ? 1 : -1;
    if (g < 0 && !niczyje_dzialaja) continue;
    static const Gracz niczyj = gracz_domyslny(0);  // a pad no player uses
    const Gracz &u = g >= 0 ? gracze[g] : niczyj;
    auto przycisk = [&](int b) {
      return b >= 0 && b < std::min(j.num_buttons, MAX_JOYSTICK_BUTTONS) && j.button[b].b && !zablokowany[i][b];
    };
    const int prog = u.martwa * 127 / 100;
    Kierunek k;  // the left stick and the d-pad
    dodaj_drazek(j, 0, prog, k);
    dodaj_drazek(j, krzyzak(j), prog, k);
    if (g >= 0) {
      stan[A_PRAWO1 + 3 * g] |= k.prawo;
      stan[A_LEWO1 + 3 * g] |= k.lewo;
      stan[A_SKOK1 + 3 * g] |= przycisk(u.pad_skok);
    }
    stan[A_GORA] |= k.gora;
    stan[A_DOL] |= k.dol;
    stan[A_WYBOR] |= przycisk(u.pad_skok);
    stan[A_KONIEC] |= przycisk(u.pad_start);
  }
  for (int a = 0; a < A_ILE; a++) z_pada[a] = stan[a] ? 1 : 0;
}

}  // namespace

Gracz gracz_domyslny(int n) {
  if (n == 0) return {KEY_LEFT, KEY_RIGHT, KEY_UP, 1, 0, 7, 25};
  return {KEY_A, KEY_D, KEY_W, 2, 0, 7, 25};
}

void ustaw_graczy(const Gracz g[2]) {
  for (int n = 0; n < 2; n++) {
    gracze[n] = g[n];
    klawisze[A_PRAWO1 + 3 * n] = g[n].prawo;
    klawisze[A_LEWO1 + 3 * n] = g[n].lewo;
    klawisze[A_SKOK1 + 3 * n] = g[n].skok;
  }
  oblicz();
}

bool wcisniety(Akcja a) {
  const int w = wejscie_kroku;
  if (w >= 0 && a <= A_SKOK2) return (w >> a) & 1;
  return key[klawisze[a]] || z_pada[a];
}

int odczytaj_wejscie() {
  int w = 0;
  for (int a = A_PRAWO1; a <= A_SKOK2; a++)
    if (key[klawisze[a]] || z_pada[a]) w |= 1 << a;
  if (key[klawisze[A_KONIEC]] || z_pada[A_KONIEC]) w |= 1 << 6;
  return w;
}

void podaj_wejscie(int w) { wejscie_kroku = w; }

void czytaj_pady() {
  poll_joystick();
  const int ile = std::clamp(num_joysticks, 0, MAX_JOYSTICKS);
  for (int i = 0; i < MAX_JOYSTICKS; i++)  // a slot without a pad holds nothing
    for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++)
      if (i >= ile || b >= joy[i].num_buttons || !joy[i].button[b].b) zablokowany[i][b] = false;
  oblicz();
}

void wykryj_pady() {
  // No pad is no fault: the library's own message is kept from whoever reads
  // allegro_error next.
  char blad[ALLEGRO_ERROR_SIZE];
  std::memcpy(blad, allegro_error, sizeof blad);
  remove_joystick();
  pady_linuksa();
  install_joystick(JOY_TYPE_AUTODETECT);
  std::memcpy(allegro_error, blad, sizeof blad);
  oblicz();
}

void ustaw_pady_niczyje(bool dzialaja) {
  niczyje_dzialaja = dzialaja;
  oblicz();
}

void pady_po_meczu() { puszczone_najpierw(); }

void puszczone_najpierw() {
  const int ile = std::clamp(num_joysticks, 0, MAX_JOYSTICKS);
  for (int i = 0; i < ile; i++)
    for (int b = 0; b < std::min(joy[i].num_buttons, MAX_JOYSTICK_BUTTONS); b++)
      if (joy[i].button[b].b) zablokowany[i][b] = true;
  oblicz();
}
