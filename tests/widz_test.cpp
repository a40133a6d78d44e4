// Spectators: two players' rollback sessions over the toy link, and the
// host's broadcast (Nadawanie) to spectators (Widok, each over a toy game of
// its own) through reliable links of their own with delay, jitter and loss:
// a lost datagram comes a round trip later and holds back what follows it,
// as ENet's reliable channel does. Spectators joining at the start, mid-match
// and at the end see every confirmed step as the players do; a slow one is
// dropped without holding anyone; what a spectator may not say is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "online/packets.h"
#include "online/rollback.h"
#include "online/widz.h"
#include "zabawka.h"

namespace {

// One way of a reliable link: in order, never lost, late by its delay, its
// jitter and a round trip for each loss; `co_ile`: one packet delivered
// every so many frames at most (a link too slow for the match).
struct Pewny {
  int opoznienie = 0, rozrzut = 0;
  double utrata = 0;
  int co_ile = 0;
  std::mt19937 los{7};
  std::deque<std::pair<std::int64_t, std::vector<std::uint8_t>>> w_drodze;
  std::int64_t ostatni = 0, doreczony = -1000;

  void wyslij(std::int64_t teraz, const std::vector<std::uint8_t> &b) {
    std::uniform_real_distribution<double> u(0, 1);
    std::int64_t kiedy = teraz + opoznienie + (rozrzut ? static_cast<int>(los() % (rozrzut + 1)) : 0);
    while (utrata > 0 && u(los) < utrata) kiedy += 2 * opoznienie + 1;
    ostatni = std::max(ostatni, kiedy);
    w_drodze.push_back({ostatni, b});
  }
  template <class F>
  void dorecz(std::int64_t teraz, F f) {
    while (!w_drodze.empty() && w_drodze.front().first <= teraz) {
      if (co_ile && teraz - doreczony < co_ile) return;
      doreczony = teraz;
      const std::vector<std::uint8_t> b = std::move(w_drodze.front().second);
      w_drodze.pop_front();
      f(b);
    }
  }
};

// A spectator: its toy game, its view of the host's match, its links, and
// when it comes (the frame; -1: once the players' match is over).
struct Widz {
  Zabawka z;
  std::unique_ptr<Widok> w;
  Pewny do_niego, od_niego;
  std::int64_t przychodzi = 0;
  bool jest = false, wyrzucony = false;
  Wyrzut dlaczego = WY_BEZ_WITAJ;
  int starty = 0, konce = 0;
  bool skonczony = false;
  std::int64_t *teraz = nullptr;
};

void w_zacznij(void *ja, std::uint32_t) {
  auto *w = static_cast<Widz *>(ja);
  const std::int64_t d = w->z.dlugosc;
  w->z = Zabawka{};
  w->z.dlugosc = d;
  w->starty++;
}
bool w_krok(void *ja, Wejscia x, Tryb t) { return z_krok(&static_cast<Widz *>(ja)->z, x, t); }
std::uint64_t w_suma(void *ja) { return z_suma(&static_cast<Widz *>(ja)->z); }
void w_koniec(void *ja, bool skonczony) {
  auto *w = static_cast<Widz *>(ja);
  w->konce++;
  w->skonczony = skonczony;
}
void w_wyslij(void *ja, const std::vector<std::uint8_t> &b, bool) {
  auto *w = static_cast<Widz *>(ja);
  w->od_niego.wyslij(*w->teraz, b);
}

struct DoWidzow {
  std::vector<Widz> *w;
  std::int64_t *teraz;
};
void n_wyslij(void *ja, int kto, const std::vector<std::uint8_t> &b) {
  auto *d = static_cast<DoWidzow *>(ja);
  (*d->w)[static_cast<std::size_t>(kto)].do_niego.wyslij(*d->teraz, b);
}

// Two players' match of random held keys over the players' link `s`, the
// host broadcasting it to the spectators as it is confirmed, as the game
// does; it runs until the players' match and every spectator still there
// are over, or `klatek` frames pass. Returns the host's toy game.
struct Ogladany {
  Zabawka z[2];
  std::int64_t koniec = -1;
  std::int64_t odrzucone = 0;
};
Ogladany ogladaj(std::vector<Widz> &widzowie, const Siec &s, std::uint32_t ziarno, std::int64_t dlugosc,
                 int najwiecej = widzow_domyslnie, int klatek = 6000) {
  Ogladany o;
  std::int64_t teraz = 0;
  Polaczenie p{s, std::mt19937(ziarno), 0, {}, {false, false}};
  DoWidzow dw{&widzowie, &teraz};
  Nadawanie n(LaczeWidzow{&dw, n_wyslij}, najwiecej);
  Strona s0{&p, 0}, s1{&p, 1};
  for (Zabawka &z : o.z) z.dlugosc = dlugosc;
  Cofanie c0(gra_z(o.z[0]), {&s0, l_wyslij}, 0, 2);
  Cofanie c1(gra_z(o.z[1]), {&s1, l_wyslij}, 1, 2);
  Cofanie *c[2] = {&c0, &c1};
  for (Widz &w : widzowie) {
    w.teraz = &teraz;
    w.z.dlugosc = dlugosc;
    w.w = std::make_unique<Widok>(GraWidza{&w, w_zacznij, w_krok, w_suma, w_koniec}, Lacze{&w, w_wyslij});
  }
  n.mecz(1, ziarno);
  std::mt19937 los(ziarno * 3 + 1);
  std::uint8_t trzymane[2] = {0, 0};
  std::int64_t nagrane = 0;
  bool po_meczu = false;
  for (; teraz < klatek; teraz++, p.teraz++) {
    Wynik r[2];
    for (int i = 0; i < 2; i++) {
      p.dorecz(i, *c[i]);
      if (los() % 6 == 0) trzymane[i] = static_cast<std::uint8_t>(los() % 8);
      r[i] = c[i]->klatka(po_meczu ? 0 : trzymane[i]);
    }
    // The confirmed steps, as the host records them, with its checksums.
    const std::int64_t do_ = c0.koniec() >= 0 && r[0] == C_KONIEC ? c0.koniec() + 1 : c0.potwierdzone();
    for (; nagrane < do_ && (c0.koniec() < 0 || nagrane <= c0.koniec()); nagrane++) {
      std::uint64_t suma = 0;
      if (c0.suma_kroku(nagrane, suma)) n.suma(nagrane, suma);
      n.krok(c0.wejscia(nagrane));
    }
    if (r[0] == C_KONIEC && !po_meczu) {
      po_meczu = true;
      o.koniec = c0.koniec();
      n.scena(SC_KONIEC);
    }
    bool wszyscy = po_meczu && r[1] == C_KONIEC;
    for (std::size_t k = 0; k < widzowie.size(); k++) {
      Widz &w = widzowie[k];
      const int kto = static_cast<int>(k);
      if (!w.jest && !w.wyrzucony && (w.przychodzi == teraz || (w.przychodzi < 0 && po_meczu))) {
        w.jest = n.dodaj(kto);
        if (w.jest) w.od_niego.wyslij(teraz, zapisz_pakiet(witaj(0)));  // the session's hello
      }
      if (!w.jest) continue;
      w.od_niego.dorecz(teraz, [&](const std::vector<std::uint8_t> &b) { n.odbierz(kto, b.data(), b.size()); });
      w.do_niego.dorecz(teraz, [&](const std::vector<std::uint8_t> &b) {
        if (b[0] != K_WITAJ && b[0] != K_ZEGNAJ) w.w->odbierz(b.data(), b.size());
      });
      w.w->klatka();
      if (!w.skonczony) wszyscy = false;
    }
    n.klatka();
    for (const Nadawanie::DoWyrzucenia &d : n.wyrzuceni()) {
      Widz &w = widzowie[static_cast<std::size_t>(d.kto)];
      w.jest = false;
      w.wyrzucony = true;
      w.dlaczego = d.powod;
      n.usun(d.kto);
    }
    if (wszyscy) break;
  }
  o.odrzucone = n.odrzucone();
  return o;
}

// Expects spectator w to have run the players' whole match: every step's
// state the host's, the end once; `wszystkie`: every step shown, none run
// unshown to catch up.
void jak_gracze(const Widz &w, const Ogladany &o, bool wszystkie) {
  ASSERT_GE(o.koniec, 0);
  EXPECT_EQ(w.starty, 1);
  ASSERT_EQ(w.konce, 1);
  EXPECT_TRUE(w.skonczony);
  EXPECT_EQ(w.w->rozbiezny_krok(), -1);
  EXPECT_EQ(w.w->odrzucone(), 0);
  ASSERT_EQ(w.w->krok(), o.koniec + 1);
  for (std::int64_t k = 0; k <= o.koniec; k++) {
    const std::size_t i = static_cast<std::size_t>(k);
    ASSERT_EQ(w.z.po_kroku[i], o.z[0].po_kroku[i]) << "step " << k;
    ASSERT_EQ(w.z.po_kroku[i], o.z[1].po_kroku[i]) << "step " << k;
    if (wszystkie && k < o.koniec) {
      ASSERT_EQ(w.z.pokazane[i], 1) << "step " << k;
    }
  }
  if (wszystkie) {
    EXPECT_EQ(w.w->pominiete(), 0);
  }
  // The last steps before the end are shown: the game-over screen's frame.
  if (o.koniec > 0) {
    EXPECT_EQ(w.z.pokazane[static_cast<std::size_t>(o.koniec - 1)], 1);
  }
}

struct Przypadek {
  const char *nazwa;
  Pewny lacze;
  std::int64_t przychodzi;  // the frame; -1: at the game-over screen
  bool wszystkie;           // every step shown, none caught up
};

}  // namespace

// Spectators from the start, mid-match and at the game-over screen, on
// links with no delay, with 100 to 200 ms, jitter and 5 % loss: each runs
// every step of the players' match to the same states and the same end.
TEST(Spectators, EveryOneSeesThePlayersMatchWheneverItComes) {
  Pewny szybki, zwykly, daleki;
  zwykly.opoznienie = 3, zwykly.rozrzut = 2, zwykly.utrata = 0.05;
  daleki.opoznienie = 6, daleki.rozrzut = 4, daleki.utrata = 0.05;
  const Przypadek przypadki[] = {
      {"from the start, no delay", szybki, 0, true},
      {"from the start, 100 ms, 5 % loss", zwykly, 0, false},
      {"mid-match, 100 ms, 5 % loss", zwykly, 500, false},
      {"mid-match, 200 ms, jitter, 5 % loss", daleki, 700, false},
      {"at the game-over screen", zwykly, -1, false},
  };
  std::vector<Widz> widzowie(std::size(przypadki));
  for (std::size_t i = 0; i < widzowie.size(); i++) {
    widzowie[i].do_niego = widzowie[i].od_niego = przypadki[i].lacze;
    widzowie[i].do_niego.los.seed(static_cast<unsigned>(i * 2 + 1));
    widzowie[i].od_niego.los.seed(static_cast<unsigned>(i * 2 + 2));
    widzowie[i].przychodzi = przypadki[i].przychodzi;
  }
  const Ogladany o = ogladaj(widzowie, {3, 1, 0.05, 0}, 21, 1500, 8);
  EXPECT_EQ(o.odrzucone, 0);
  for (std::size_t i = 0; i < widzowie.size(); i++) {
    SCOPED_TRACE(przypadki[i].nazwa);
    jak_gracze(widzowie[i], o, przypadki[i].wszystkie);
    if (przypadki[i].przychodzi != 0) {
      EXPECT_GT(widzowie[i].w->pominiete(), 400);
    }
  }
}

// A spectator whose link carries a packet every 10 frames falls further
// behind and is dropped after 10 s of being far behind; the players and a
// spectator on a good link beside it are not held. One more than the host
// takes is refused.
TEST(Spectators, ASlowOneIsDroppedAndOneTooManyRefusedWithoutHoldingAnyone) {
  std::vector<Widz> widzowie(3);
  widzowie[0].do_niego.co_ile = 10;
  widzowie[1].do_niego.opoznienie = widzowie[1].od_niego.opoznienie = 3;
  widzowie[2].przychodzi = 100;
  const Ogladany o = ogladaj(widzowie, {3, 1, 0.05, 0}, 5, 4000, 2);
  EXPECT_TRUE(widzowie[0].wyrzucony);
  EXPECT_EQ(widzowie[0].dlaczego, WY_ZALEGLY);
  EXPECT_LT(widzowie[0].w->krok(), o.koniec - 600);
  jak_gracze(widzowie[1], o, false);
  EXPECT_FALSE(widzowie[2].jest);
  EXPECT_EQ(widzowie[2].starty, 0);
  ASSERT_EQ(o.koniec, 4000);
}

namespace {

std::vector<std::uint8_t> pakiet(RodzajPakietu r) {
  Pakiet p;
  p.rodzaj = r;
  p.mecz = 1;
  return zapisz_pakiet(p);
}

struct Nasluch {
  std::vector<std::vector<std::uint8_t>> dostal;
};
void nasluch(void *ja, int, const std::vector<std::uint8_t> &b) { static_cast<Nasluch *>(ja)->dostal.push_back(b); }

}  // namespace

// What a spectator may say: a hello first (of this version), then its
// reports and its goodbye. Anything a player or a host says is refused and
// counted, and changes nothing; silence, another version, a flood and a
// report of more than it was sent are dealt with.
TEST(Spectators, ASpectatorSaysNothingButItsHelloItsReportsAndItsGoodbye) {
  Nasluch nas;
  Nadawanie n(LaczeWidzow{&nas, nasluch}, 8);
  for (int k = 0; k < 5; k++) ASSERT_TRUE(n.dodaj(k));
  const std::vector<std::uint8_t> hello = zapisz_pakiet(witaj(0));
  // 0: a player's inputs before its hello; 1: a hello of another version.
  n.odbierz(0, pakiet(K_WEJSCIA).data(), pakiet(K_WEJSCIA).size());
  Pakiet inny = witaj(0);
  inny.poboczna++;
  const std::vector<std::uint8_t> b1 = zapisz_pakiet(inny);
  n.odbierz(1, b1.data(), b1.size());
  // 2 and 3 say hello; 4 says nothing.
  n.odbierz(2, hello.data(), hello.size());
  n.odbierz(3, hello.data(), hello.size());
  n.mecz(1, 99);
  for (int i = 0; i < 100; i++) n.krok(static_cast<Wejscia>(i & 7));
  n.klatka();
  // Everything a player or a host says, from a spectator: refused, counted.
  for (RodzajPakietu r : {K_WITAJ, K_START, K_GOTOW, K_WEJSCIA, K_SUMA, K_KROKI, K_SCENA}) {
    const std::vector<std::uint8_t> b = r == K_WITAJ ? hello : pakiet(r);
    const std::int64_t przed = n.odrzucone();
    EXPECT_FALSE(n.odbierz(2, b.data(), b.size())) << int(r);
    EXPECT_EQ(n.odrzucone(), przed + 1) << int(r);
  }
  // A report of more than it was sent is refused; a true one is taken.
  Pakiet raport;
  raport.rodzaj = K_WIDZE;
  raport.mecz = 1;
  raport.mam = 1000;
  std::vector<std::uint8_t> b = zapisz_pakiet(raport);
  const std::int64_t przed = n.odrzucone();
  n.odbierz(2, b.data(), b.size());
  EXPECT_EQ(n.odrzucone(), przed + 1);
  // A flood: more than 30 packets in a second.
  for (int i = 0; i < 40; i++) n.odbierz(3, hello.data(), hello.size());
  // The goodbye.
  EXPECT_TRUE(n.odbierz(2, pakiet(K_ZEGNAJ).data(), 2));
  for (int f = 0; f < czas_na_witaj_widza + 1; f++) n.klatka();
  std::vector<Wyrzut> powody(5, static_cast<Wyrzut>(255));
  for (const Nadawanie::DoWyrzucenia &d : n.wyrzuceni()) powody[static_cast<std::size_t>(d.kto)] = d.powod;
  EXPECT_EQ(powody[0], WY_WERSJA);
  EXPECT_EQ(powody[1], WY_WERSJA);
  EXPECT_EQ(powody[2], static_cast<Wyrzut>(255));
  EXPECT_EQ(powody[3], WY_GADATLIWY);
  EXPECT_EQ(powody[4], WY_BEZ_WITAJ);
  // Only the two that said hello were sent the match, its seed first.
  int starty = 0;
  for (const auto &x : nas.dostal) starty += x[0] == K_START;
  EXPECT_EQ(starty, 2);
  // The host's count: one more than it takes is refused.
  Nadawanie pelny(LaczeWidzow{&nas, nasluch}, 1);
  EXPECT_TRUE(pelny.dodaj(0));
  EXPECT_FALSE(pelny.dodaj(1));
}

namespace {

// A spectator's view alone, handed packets by the test, its match begun
// (match number `mecz`) over a toy game of `dlugosc` steps.
struct SamWidok {
  Widz w;
  std::int64_t teraz = 0;
  SamWidok(bool (*krok)(void *, Wejscia, Tryb), std::int64_t (*zegar)(void *), std::int64_t dlugosc,
           std::uint16_t mecz) {
    w.teraz = &teraz;
    w.z.dlugosc = dlugosc;
    w.w = std::make_unique<Widok>(GraWidza{&w, w_zacznij, krok, w_suma, w_koniec, zegar}, Lacze{&w, w_wyslij});
    Pakiet s;
    s.rodzaj = K_START;
    s.mecz = mecz;
    daj(s);
  }
  void daj(const Pakiet &p) {
    const std::vector<std::uint8_t> b = zapisz_pakiet(p);
    w.w->odbierz(b.data(), b.size());
  }
};

}  // namespace

// The spectator's side: steps out of order or of another match are
// refused; the host's checksum that differs from the state here is a
// desync; the host's moving on ends the match here once, cut off.
TEST(Spectators, TheSpectatorTakesTheHostsStepsInOrderAndChecksItsSums) {
  SamWidok sam(w_krok, nullptr, 1000, 3);
  Widz &w = sam.w;
  Widok &v = *sam.w.w;
  auto daj = [&](const Pakiet &p) { sam.daj(p); };
  EXPECT_EQ(w.starty, 1);
  auto kroki = [&](std::uint16_t mecz, std::int64_t od, int ile) {
    Pakiet k;
    k.rodzaj = K_KROKI;
    k.mecz = mecz;
    k.pierwszy = od;
    k.ile = ile;
    return k;
  };
  daj(kroki(3, 0, 100));
  const struct {
    const char *nazwa;
    Pakiet p;
  } zle[] = {
      {"a gap", kroki(3, 101, 10)},
      {"again", kroki(3, 50, 60)},
      {"of another match", kroki(2, 100, 10)},
  };
  for (const auto &z : zle) {
    const std::int64_t przed = v.odrzucone();
    daj(z.p);
    EXPECT_EQ(v.odrzucone(), przed + 1) << z.nazwa;
  }
  EXPECT_EQ(v.odebrane(), 100);
  // Far behind: run unshown to a few steps behind, one shown.
  EXPECT_EQ(v.klatka(), WW_KROK);
  EXPECT_EQ(v.krok(), 100 - dogonione + 1);
  // The host's sum of step 60, the state there: a different one is a desync.
  Pakiet suma;
  suma.rodzaj = K_SUMA;
  suma.mecz = 3;
  suma.pierwszy = 60;
  suma.suma = 12345;
  daj(suma);
  EXPECT_EQ(v.rozbiezny_krok(), 60);
  EXPECT_EQ(v.klatka(), WW_ROZBIEZNOSC);
  // The host back to waiting mid-match: the match ends here, cut off, once.
  Pakiet sc;
  sc.rodzaj = K_SCENA;
  sc.scena = SC_CZEKA;
  sc.widzow = 2;
  daj(sc);
  daj(sc);
  EXPECT_EQ(w.konce, 1);
  EXPECT_FALSE(w.skonczony);
  EXPECT_FALSE(v.w_meczu());
  EXPECT_EQ(v.krok(), 100);  // what was here ran first
  EXPECT_EQ(v.widzow(), 2);
  // A player's packet is not the host's to a spectator.
  const std::int64_t przed = v.odrzucone();
  daj(kroki(3, 100, 1));
  const std::vector<std::uint8_t> b = pakiet(K_WEJSCIA);
  v.odbierz(b.data(), b.size());
  EXPECT_EQ(v.odrzucone(), przed + 2);
}

namespace {
// A clock that a toy step moves on by 1 ms: each step costs a millisecond.
std::int64_t zegar_ns = 0;
bool w_krok_ms(void *ja, Wejscia x, Tryb t) {
  zegar_ns += 1'000'000;
  return w_krok(ja, x, t);
}
std::int64_t w_zegar(void *) { return zegar_ns; }
}  // namespace

// Catching up spends at most a bounded time a frame (the network is served
// between), and gets there all the same, over a few frames.
TEST(Spectators, CatchingUpTakesABoundedTimeAFrame) {
  SamWidok sam(w_krok_ms, w_zegar, 100000, 1);
  Widok &v = *sam.w.w;
  auto daj = [&](const Pakiet &p) { sam.daj(p); };
  for (int k = 0; k < 2; k++) {
    Pakiet p;
    p.rodzaj = K_KROKI;
    p.mecz = 1;
    p.pierwszy = k * najwiecej_krokow;
    p.ile = najwiecej_krokow;
    daj(p);
  }
  int klatek = 0;
  while (v.krok() < v.odebrane() - dogonione && klatek < 100) {
    const std::int64_t od = zegar_ns;
    ASSERT_EQ(v.klatka(), WW_KROK);
    EXPECT_LE(zegar_ns - od, praca_widza_ns + 65'000'000) << "frame " << klatek;
    klatek++;
  }
  EXPECT_EQ(v.krok(), v.odebrane() - dogonione + 1);
  EXPECT_GT(klatek, 5);  // 1,917 ms of steps, 200 ms a frame
}
