// The loops that drive the fixed step: the outer loop's match, recorded or
// free-running, the fixed-step frame loop, the headless replay and the
// windowed replay player; and the end of a match in either mode.
#include "step/petle.h"

#include <allegro.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "base/napisy.h"
#include "base/state.h"
#include "game/match.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace {

// The seed of the match the outer loop records (nowy_mecz).
std::uint32_t ziarno_meczu = 0;

// A seed for a recorded match.
std::uint32_t nowe_ziarno() {
  std::random_device r;
  return static_cast<std::uint32_t>(r()) ^ static_cast<std::uint32_t>(std::time(nullptr));
}

// A recorded match's step input: the keys and pads now, player two's only in
// a match of two; recorded as it is handed to the step.
bool z_klawiszy(Wejscie &w) {
  w = static_cast<Wejscie>(odczytaj_wejscie());
  if (player_1) w &= W_PRAWO | W_LEWO | W_SKOK | W_KONIEC;
  nagrywanie.wejscie(w);
  return true;
}

}  // namespace

void nowy_mecz() {
  // A recorded match is played in fixed steps from a seed of its own, drawn
  // only when a recording is open. The last match's end (zakoncz_mecz) left
  // fixed-step mode off.
  ziarno_meczu = nagrywanie.otwarty() ? nowe_ziarno() : 0;
  if (nagrywanie.otwarty()) wlacz_krokami(ziarno_meczu);
  reset_meczu();
}

void graj_mecz(BITMAP *b) {
  if (krokami()) {
    nagrywanie.mecz(ziarno_meczu, player_1 ? 1 : 2);
    mecz_krokami(b, z_klawiszy, nullptr);
    if (koniec_krokow()) nagrywanie.koniec(numer_kroku(), suma_stanu());
  } else {
    start_meczu();
    mecz(b);
  }
}

void zakoncz_mecz() {
  koniec_meczu();
  if (krokami()) zakoncz_krokami();
}

void mecz_krokami(BITMAP *b, bool (*daj)(Wejscie &), int (*tempo)()) {
  using zegar_t = std::chrono::steady_clock;
  constexpr auto okres = std::chrono::nanoseconds(1000000000 / kroki_na_sekunde);
  Wejscie w;
  // The menu's pause shows nothing: its steps run at once.
  while (numer_kroku() < kroki_pauzy)
    if (!daj(w) || !krok(w, nullptr)) return;
  // Steps are due one period apart on a clock of their own, which runs as
  // many times as fast as tempo() says, stands while it says 0, and is never
  // more than 8 steps behind.
  zegar_t::duration gra{};
  auto poprzednio = zegar_t::now();
  std::int64_t zrobione = 0;
  while (!sygnal()) {
    const int t = tempo ? tempo() : 1;
    const auto teraz = zegar_t::now();
    if (t > 0) gra += (teraz - poprzednio) * t;
    poprzednio = teraz;
    std::int64_t nalezne = gra / okres + 1;
    if (t < 0 || nalezne - zrobione > 8) {
      nalezne = zrobione + 1;
      gra = okres * zrobione;
    }
    if (nalezne <= zrobione) {
      std::this_thread::sleep_for(t == 0 ? okres / 4 : (okres * zrobione - gra) / t);
      continue;
    }
    czytaj_pady();
    for (; zrobione < nalezne; zrobione++)
      if (!daj(w) || !krok(w, b)) return;
    pokaz(b);
  }
}

std::int64_t odtworz(const Nagrany &m, BITMAP *b, std::string &powod) {
  powod.clear();
  zacznij_krokami(m.ziarno, m.gracze);
  bool dalej = true;
  for (const Seria &s : m.serie)
    for (int k = 0; k < s.ile && dalej; k++) dalej = krok(s.w, b);
  const std::int64_t kroki = numer_kroku();
  if (m.skonczony) {
    char opis[160];
    if (dalej || kroki != m.kroki)
      std::snprintf(opis, sizeof opis, "the match ended after %lld steps, recorded after %lld",
                    static_cast<long long>(dalej ? kroki + 1 : kroki), static_cast<long long>(m.kroki));
    else if (suma_stanu() != m.suma)
      std::snprintf(opis, sizeof opis, "after %lld steps the state's checksum is %016llx, recorded %016llx",
                    static_cast<long long>(kroki), static_cast<unsigned long long>(suma_stanu()),
                    static_cast<unsigned long long>(m.suma));
    else
      opis[0] = 0;
    powod = opis;
  }
  return kroki;
}

namespace {

// The replay player's place in the match it plays.
const Nagrany *grany = nullptr;
std::size_t seria = 0;
int w_serii = 0;

bool z_pliku(Wejscie &w) {
  if (!grany || seria >= grany->serie.size()) return false;
  w = grany->serie[seria].w;
  if (++w_serii >= grany->serie[seria].ile) {
    seria++;
    w_serii = 0;
  }
  return true;
}

// The watcher's keys: Tab held plays four times as fast, P stands the replay
// still and lets it go on, N while it stands plays one step.
int tempo_powtorki() {
  static bool stoi = false, bylo_p = false, bylo_n = false;
  const bool p = key[KEY_P], n = key[KEY_N];
  if (p && !bylo_p) stoi = !stoi;
  const bool jeden = n && !bylo_n;
  bylo_p = p;
  bylo_n = n;
  if (stoi) return jeden ? -1 : 0;
  return key[KEY_TAB] ? 4 : 1;
}

}  // namespace

int pokaz_powtorke(const char *nazwa, const std::vector<Nagrany> &mecze, BITMAP *b) {
  int wynik = 0;
  for (std::size_t i = 0; i < mecze.size() && !sygnal(); i++) {
    const Nagrany &m = mecze[i];
    grany = &m;
    seria = 0;
    w_serii = 0;
    zacznij_krokami(m.ziarno, m.gracze);
    // The watcher's Esc leaves the replay; the recorded one ends the match.
    mecz_krokami(b, [](Wejscie &w) { return !wcisniety(A_KONIEC) && z_pliku(w); }, tempo_powtorki);
    const bool wyszedl = wcisniety(A_KONIEC) && !koniec_krokow();
    if (m.skonczony && !wyszedl && !sygnal()) {
      if (!koniec_krokow() || numer_kroku() != m.kroki || suma_stanu() != m.suma) {
        std::fprintf(stderr,
                     "zorkovider: the replay %s went another way in match %zu at step %lld: this game does not "
                     "play it as it was recorded\n",
                     czytelne(nazwa).c_str(), i + 1, static_cast<long long>(numer_kroku()));
        wynik = 1;
      }
    }
    zakoncz_mecz();
    if (wyszedl || sygnal()) break;
    if (game_over_lub_esc(b)) break;  // the watcher's Esc leaves here too
  }
  grany = nullptr;
  return wynik;
}
