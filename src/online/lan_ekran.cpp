// The picking screen of lan.h: the hosts that answered on the local
// network, one to join. Apart from the question and the answer (lan.cpp),
// which the network's host side uses without the display.
#include <allegro.h>

#include <algorithm>

#include "base/state.h"
#include "online/lan.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace {

// How many hosts the screen shows at once, and the first column of their
// lines (an address and a name are wider than the menus' texts).
constexpr int widoczne = 6;
constexpr int lewy = 60;
constexpr int najdluzsza_na_ekranie = 16;  // characters of a name shown

// A key pressed now that was up at the last look.
bool nacisniety(Akcja a, bool &bylo) {
  const bool jest = wcisniety(a);
  const bool nowy = jest && !bylo;
  bylo = jest;
  return nowy;
}

// A host's line: its name cut to fit, its address and port.
std::string wiersz(const Gospodarz &h) {
  std::string n = h.nazwa;
  if (n.size() > najdluzsza_na_ekranie) n = n.substr(0, najdluzsza_na_ekranie - 2) + "..";
  return n + "  " + h.adres + ":" + std::to_string(h.port);
}

}  // namespace

int wybierz_gospodarza(BITMAP *b, const std::vector<Gospodarz> &g) {
  if (g.empty()) return -1;
  const int ile = static_cast<int>(g.size());
  int wybrany = 0;
  // A key already held when the screen opens is no press on it.
  bool gora = wcisniety(A_GORA), dol = wcisniety(A_DOL), enter = wcisniety(A_WYBOR), esc = wcisniety(A_KONIEC);
  while (!sygnal()) {
    czytaj_pady();
    if (nacisniety(A_KONIEC, esc)) return -1;
    if (nacisniety(A_WYBOR, enter)) return wybrany;
    if (nacisniety(A_GORA, gora) && wybrany > 0) wybrany--;
    if (nacisniety(A_DOL, dol) && wybrany < ile - 1) wybrany++;
    // Six at a time, the chosen one always among them.
    const int od = std::clamp(wybrany - (widoczne - 1), 0, std::max(0, ile - widoczne));
    blit(tlo, b, 0, 0, 0, 0, 640, 480);
    textprintf_ex(b, font1, 200, 130, -1, -1, "%s", "HOSTS FOUND");
    for (int i = od; i < std::min(ile, od + widoczne); i++) {
      const std::string w = (i == wybrany ? "> " : "  ") + wiersz(g[static_cast<std::size_t>(i)]);
      textprintf_ex(b, font2, lewy, 190 + 36 * (i - od), -1, -1, "%s", w.c_str());
    }
    textprintf_ex(b, font2, 200, 420, -1, -1, "%s", "Enter: join  Esc: leave");
    pokaz(b);
    spij_do(teraz_ns() + 16 * 1000000LL);
  }
  return -1;
}
