// Plays a match by itself and records it: the recorded replays of the tests
// were made with it. Every 15 steps it tries some held inputs, each played on
// for two seconds from the saved state, and keeps the one that leaves its
// characters alive with the best coin count; when none does, it goes back a
// few stretches and tries again. After the seconds asked for it presses Esc.
//   zorko_bot OUT.zvr SEED PLAYERS SECONDS
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/state.h"
#include "step/krok.h"
#include "step/powtorka.h"
#include "vtimer.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zorko_bot OUT.zvr SEED PLAYERS SECONDS\n");
    return 2;
  }
  const auto ziarno = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const int gracze = std::atoi(argv[3]);
  const long kroki = std::atol(argv[4]) * kroki_na_sekunde;
  vt::reset();
  zacznij_krokami(ziarno, gracze);
  std::mt19937 r(ziarno);
  const Wejscie maska = gracze == 2 ? 63 : 7;
  constexpr int odcinek = 15, przod = 120, prob = 48;
  // The stretches played so far: the state before each, and its input.
  std::vector<Stan> stany;
  std::vector<Wejscie> wybrane;
  int cofniecia = 0;
  bool dalej = true;
  while (dalej && numer_kroku() < kroki) {
    stany.emplace_back();
    zapisz_stan(stany.back());
    Wejscie najlepsze = 0;
    long long najlepiej = -1;
    for (int p = 0; p < prob; p++) {
      const Wejscie a = static_cast<Wejscie>(r() & maska), b = static_cast<Wejscie>(r() & maska);
      wczytaj_stan(stany.back());
      int k = 0;
      while (k < odcinek + przod && krok(k < odcinek ? a : b, nullptr)) k++;
      const long long ocena = k == odcinek + przod ? 1000000000LL + punkty : k;
      if (ocena > najlepiej) najlepiej = ocena, najlepsze = a;
    }
    if (najlepiej < 1000000000LL && stany.size() > 4 && cofniecia < 2000) {
      // Nothing lives on from here: back three stretches.
      cofniecia++;
      const std::size_t j = stany.size() - 4;  // the stretch to play again
      stany.resize(j + 1);
      wybrane.resize(j);
      wczytaj_stan(stany.back());
      stany.pop_back();
      continue;
    }
    wczytaj_stan(stany.back());
    wybrane.push_back(najlepsze);
    for (int k = 0; k < odcinek && dalej; k++) dalej = krok(najlepsze, nullptr);
  }
  // The match again from its start, recorded.
  Nagrywanie n;
  std::string blad;
  if (n.otworz(argv[1], true, blad)) {
    std::fprintf(stderr, "zorko_bot: %s: %s\n", argv[1], blad.c_str());
    return 1;
  }
  n.mecz(ziarno, gracze);
  zacznij_krokami(ziarno, gracze);
  dalej = true;
  for (std::size_t i = 0; i < wybrane.size() && dalej; i++)
    for (int k = 0; k < odcinek && dalej; k++) {
      n.wejscie(wybrane[i]);
      dalej = krok(wybrane[i], nullptr);
    }
  if (dalej) {
    n.wejscie(W_KONIEC);
    krok(W_KONIEC, nullptr);
  }
  n.koniec(numer_kroku(), suma_stanu());
  n.zamknij();
  std::printf("%s: %lld steps, czas %d, ktory %d, kills %d, punkty %d, bonus %d, %d times back\n", argv[1],
              static_cast<long long>(numer_kroku()), int(czas), int(ktory), int(kills), int(punkty),
              int(bonus_points), cofniecia);
  zakoncz_krokami();
  return 0;
}
