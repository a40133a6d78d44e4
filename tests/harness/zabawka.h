// The rollback's and the spectators' tests' toy match and in-memory link:
// a match whose state is mixed from every step's inputs, and a link between
// two sides whose delay, jitter, loss, reordering and duplication come from a
// seed (reliable packets are never lost and keep their order, as the
// network's reliable channel does).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "online/packets.h"
#include "online/rollback.h"

namespace {

// A toy match: a state mixed from every step's inputs; over after `dlugosc`
// steps or on an Esc. Keeps what each step left and how each was run.
struct Zabawka {
  std::uint64_t h = 1469598103934665603ULL;
  std::int64_t krok = 0;
  bool koniec = false;
  std::int64_t dlugosc = 600;
  std::vector<std::uint64_t> po_kroku;     // the state after each step, as last run
  std::vector<Wejscia> w_kroku;            // and the inputs it was run with
  std::vector<int> pokazane, ponowione;    // how often each step was shown, run again
  int rysowane = 0;                        // steps drawn again at the end
  struct Stan {
    std::uint64_t h = 0;
    std::int64_t krok = -1;
    bool koniec = false;
  } stany[miejsca_stanow];

  bool naprzod(Wejscia w) {
    if (koniec || (w & 64) || krok >= dlugosc) {
      koniec = true;
      return false;
    }
    h = (h ^ w ^ static_cast<std::uint64_t>(krok) << 8) * 1099511628211ULL;
    krok++;
    return true;
  }
};

inline void z_zapisz(void *ja, int m) {
  auto *z = static_cast<Zabawka *>(ja);
  z->stany[m] = {z->h, z->krok, z->koniec};
}
inline void z_wczytaj(void *ja, int m) {
  auto *z = static_cast<Zabawka *>(ja);
  ASSERT_GE(z->stany[m].krok, 0) << "a place never saved";
  z->h = z->stany[m].h;
  z->krok = z->stany[m].krok;
  z->koniec = z->stany[m].koniec;
}
inline bool z_krok(void *ja, Wejscia w, Tryb t) {
  auto *z = static_cast<Zabawka *>(ja);
  const std::int64_t s = z->krok;
  const bool dalej = z->naprzod(w);
  const std::size_t i = static_cast<std::size_t>(s);
  if (z->po_kroku.size() <= i) {
    z->po_kroku.resize(i + 1);
    z->w_kroku.resize(i + 1);
    z->pokazane.resize(i + 1);
    z->ponowione.resize(i + 1);
  }
  z->po_kroku[i] = z->h;
  z->w_kroku[i] = w;
  if (t == T_POKAZ) z->pokazane[i]++;
  if (t == T_PONOWNIE) z->ponowione[i]++;
  if (t == T_RYSUJ) z->rysowane++;
  return dalej;
}
inline std::uint64_t z_suma(void *ja) {
  auto *z = static_cast<Zabawka *>(ja);
  return z->h ^ static_cast<std::uint64_t>(z->krok) * 31 ^ z->koniec;
}

// The link's faults.
struct Siec {
  int opoznienie = 0;  // frames one way
  int rozrzut = 0;     // jitter: up to this many frames more
  double utrata = 0, powtorzenie = 0;
};

// One direction of the link: packets due at a frame. Reliable ones are never
// lost and keep their order, as the network's reliable channel does.
struct Kierunek {
  struct Paczka {
    std::int64_t kiedy;
    std::vector<std::uint8_t> b;
  };
  std::vector<Paczka> w_drodze;
  std::int64_t ostatni_pewny = 0;
};

struct Polaczenie {
  Siec s;
  std::mt19937 los;
  std::int64_t teraz = 0;
  Kierunek k[2];  // k[i]: to side i
  bool milczy[2] = {false, false};  // side i sends nothing
  bool bez_sum = false;             // the checksums stay off the link (two different games)
  // A man in the middle: may change a datagram to side `do_kogo`, or drop it (false).
  std::function<bool(int do_kogo, std::int64_t teraz, std::vector<std::uint8_t> &b)> psuj = nullptr;

  void wyslij(int do_kogo, const std::vector<std::uint8_t> &b0, bool pewny) {
    std::vector<std::uint8_t> b = b0;
    if (milczy[1 - do_kogo] || (bez_sum && b[0] == K_SUMA) || (psuj && !pewny && !psuj(do_kogo, teraz, b))) return;
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> r(0, s.rozrzut);
    Kierunek &kk = k[do_kogo];
    if (pewny) {
      kk.ostatni_pewny = std::max(kk.ostatni_pewny, teraz + s.opoznienie + r(los));
      kk.w_drodze.push_back({kk.ostatni_pewny, b});
      return;
    }
    if (u(los) < s.utrata) return;
    kk.w_drodze.push_back({teraz + s.opoznienie + r(los), b});
    if (u(los) < s.powtorzenie) kk.w_drodze.push_back({teraz + s.opoznienie + r(los), b});
  }

  // Hands side i the packets due now, in order of arrival.
  void dorecz(int i, Cofanie &c) {
    std::vector<Kierunek::Paczka> &v = k[i].w_drodze;
    std::stable_sort(v.begin(), v.end(), [](auto &a, auto &b) { return a.kiedy < b.kiedy; });
    std::size_t n = 0;
    while (n < v.size() && v[n].kiedy <= teraz) n++;
    std::vector<Kierunek::Paczka> due(v.begin(), v.begin() + static_cast<long>(n));
    v.erase(v.begin(), v.begin() + static_cast<long>(n));
    for (auto &p : due) c.odbierz(p.b.data(), p.b.size());
  }
};

struct Strona {
  Polaczenie *p;
  int ja;
};
inline void l_wyslij(void *ja, const std::vector<std::uint8_t> &b, bool pewny) {
  auto *s = static_cast<Strona *>(ja);
  s->p->wyslij(1 - s->ja, b, pewny);
}

inline Gra gra_z(Zabawka &z) { return {&z, z_zapisz, z_wczytaj, z_krok, z_suma}; }

}  // namespace
