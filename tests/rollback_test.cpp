// Rollback: two sessions in one process, each with its own toy game, joined
// by an in-memory link whose delay, jitter, loss, reordering and duplication
// come from a seed. Whole matches of random inputs must agree on every
// confirmed step, on both sides, with the same inputs played straight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "game.h"
#include "zabawka.h"
#include "online/packets.h"
#include "online/rollback.h"
#include "step/krok.h"
#include "vtimer.h"

namespace {

// A whole match, and what it left.
struct Mecz {
  Zabawka z[2];
  std::vector<std::uint8_t> podane[2];  // each side's local inputs, in the order given
  Wynik wynik[2] = {C_CZEKA, C_CZEKA};
  Liczniki l[2];
  std::int64_t koniec[2] = {-1, -1}, potwierdzone[2] = {0, 0};
  std::vector<Wejscia> wejscia;  // side 0's inputs of both players, confirmed steps
};

// Plays a match of random held inputs over the link, both sides one frame a
// turn, until both say it is over (or `klatek` frames pass). `milknie`: the
// frame at which side 1 stops (-1: never); `smieci`: random datagrams a frame
// to side 0.
Mecz zagraj(const Siec &s, std::uint32_t ziarno, int d0, int d1, std::int64_t dlugosc,
            int klatek = 3000, int milknie = -1, int smieci = 0, int esc_w = -1,
            decltype(Polaczenie::psuj) psuj = {}) {
  Mecz m;
  Polaczenie p{s, std::mt19937(ziarno), 0, {}, {false, false}};
  p.psuj = std::move(psuj);
  Strona st[2] = {{&p, 0}, {&p, 1}};
  for (Zabawka &z : m.z) z.dlugosc = dlugosc;
  Cofanie c0(gra_z(m.z[0]), {&st[0], l_wyslij}, 0, d0);
  Cofanie c1(gra_z(m.z[1]), {&st[1], l_wyslij}, 1, d1);
  Cofanie *c[2] = {&c0, &c1};
  std::mt19937 los(ziarno * 7 + 1);
  std::uint8_t trzymane[2] = {0, 0};
  for (int f = 0; f < klatek; f++, p.teraz++) {
    if (f == milknie) p.milczy[1] = true;
    for (int i = 0; i < smieci; i++) {
      std::vector<std::uint8_t> b(los() % 40);
      for (auto &x : b) x = static_cast<std::uint8_t>(los());
      if (!b.empty() && los() % 2) b[0] = static_cast<std::uint8_t>(K_WEJSCIA + los() % 2);
      c0.odbierz(b.data(), b.size());
    }
    for (int i = 0; i < 2; i++) {
      p.dorecz(i, *c[i]);
      if (i == 1 && p.milczy[1]) continue;
      // Keys held for a few frames, as a player holds them.
      if (los() % 6 == 0) trzymane[i] = static_cast<std::uint8_t>(los() % 8);
      std::uint8_t w = trzymane[i];
      if (i == 1 && f == esc_w) w |= 64;
      m.wynik[i] = c[i]->klatka(w);
      if (m.wynik[i] == C_KROK) m.podane[i].push_back(w);
    }
    if (m.wynik[0] == C_KONIEC && m.wynik[1] == C_KONIEC) break;
    if (m.wynik[0] == C_ROZBIEZNOSC || m.wynik[1] == C_ROZBIEZNOSC) break;
  }
  for (int i = 0; i < 2; i++) {
    m.l[i] = c[i]->liczniki();
    m.koniec[i] = c[i]->koniec();
    m.potwierdzone[i] = c[i]->potwierdzone();
  }
  // Steps past the match's end are not run: the end step's input is the rollback's.
  m.wejscia = m.z[0].w_kroku;
  m.wejscia.resize(static_cast<std::size_t>(std::min<std::int64_t>(m.potwierdzone[0], m.wejscia.size())));
  if (m.koniec[0] >= 0 && static_cast<std::int64_t>(m.wejscia.size()) > m.koniec[0])
    m.wejscia[static_cast<std::size_t>(m.koniec[0])] = c0.wejscia(m.koniec[0]);
  return m;
}

// The same inputs played straight, with no link: the state after each step.
std::vector<std::uint64_t> prosto(const std::vector<Wejscia> &w, std::int64_t dlugosc) {
  Zabawka z;
  z.dlugosc = dlugosc;
  std::vector<std::uint64_t> v;
  for (Wejscia x : w) {
    if (!z.naprzod(x)) break;
    v.push_back(z.h);
  }
  return v;
}

// Expects both sides to have ended at the same step, with the same state
// after every step, which is what the inputs played straight give.
void zgodne(const Mecz &m, std::int64_t dlugosc) {
  ASSERT_EQ(m.wynik[0], C_KONIEC);
  ASSERT_EQ(m.wynik[1], C_KONIEC);
  ASSERT_EQ(m.koniec[0], m.koniec[1]);
  EXPECT_EQ(m.l[0].odrzucone + m.l[1].odrzucone, 0);
  const std::vector<std::uint64_t> ref = prosto(m.wejscia, dlugosc);
  ASSERT_EQ(static_cast<std::int64_t>(ref.size()), m.koniec[0]);
  for (int i = 0; i < 2; i++) {
    for (std::size_t k = 0; k < ref.size(); k++) {
      ASSERT_EQ(m.z[i].po_kroku[k], ref[k]) << "side " << i << " step " << k;
      // Each step shown once; the frame drawn again at the end, once.
      ASSERT_EQ(m.z[i].pokazane[k], 1) << "side " << i << " step " << k;
    }
    EXPECT_EQ(m.z[i].rysowane, 1);
  }
}

}  // namespace

struct Przypadek {
  const char *nazwa;
  Siec s;
  int d;
};

// Whole matches over links from none to 8 steps of delay, with jitter, 5 %
// and 20 % loss, duplication: every step agrees, each side's inputs are the
// ones it gave, in order, after its delay.
TEST(Rollback, WholeMatchesAgreeOverEveryLink) {
  const Przypadek przypadki[] = {
      {"no delay", {0, 0, 0, 0}, 0},
      {"1 step", {1, 0, 0, 0}, 0},
      {"2 steps, jitter", {2, 1, 0, 0}, 1},
      {"3 steps, 5 % loss", {3, 1, 0.05, 0}, 2},
      {"4 steps, reordered, duplicated", {4, 3, 0, 0.2}, 2},
      {"5 steps, 5 % loss", {5, 2, 0.05, 0.05}, 3},
      {"6 steps, 20 % loss", {6, 2, 0.2, 0.05}, 2},
      {"7 steps, jitter", {7, 4, 0.05, 0}, 0},
      {"8 steps, 20 % loss", {8, 3, 0.2, 0.1}, 4},
      {"8 steps, no input delay", {8, 0, 0, 0}, 0},
  };
  std::uint32_t ziarno = 11;
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const Mecz m = zagraj(p.s, ziarno++, p.d, p.d == 0 ? 0 : p.d - 1, 900);
    zgodne(m, 900);
    ASSERT_EQ(m.koniec[0], 900);
    // Player one's inputs are side 0's, player two's side 1's, each after
    // its own input delay.
    const int d[2] = {p.d, p.d == 0 ? 0 : p.d - 1};
    for (int i = 0; i < 2; i++) {
      for (std::int64_t k = 0; k < m.koniec[0]; k++) {
        const int gracz = (m.wejscia[static_cast<std::size_t>(k)] >> (3 * i)) & 7;
        const int chcial = k < d[i] ? 0 : m.podane[i][static_cast<std::size_t>(k - d[i])] & 7;
        ASSERT_EQ(gracz, chcial) << "player " << i + 1 << " step " << k;
      }
    }
    // The prediction is wrong now and then on a delayed link, never deeper
    // than the window.
    if (p.s.opoznienie > p.d) {
      EXPECT_GT(m.l[0].cofniecia + m.l[1].cofniecia, 0);
    }
    EXPECT_LE(std::max(m.l[0].najglebsze, m.l[1].najglebsze), okno_przewidywania);
  }
}

// Esc on one side ends the match on both at the same step.
TEST(Rollback, EscOnOneSideEndsTheMatchOnBothAtOneStep) {
  const Mecz m = zagraj({5, 2, 0.05, 0}, 3, 2, 2, 5000, 3000, -1, 0, 300);
  zgodne(m, 5000);
  EXPECT_LT(m.koniec[0], 400);
  EXPECT_TRUE(m.wejscia.back() & 64);
}

// A side that falls silent: the other runs the window's steps past the last
// input it had, then waits for ever without diverging; what was confirmed
// agrees with the inputs played straight.
TEST(Rollback, ASilentPeerIsWaitedForNeverPredictedPastTheWindow) {
  const Mecz m = zagraj({3, 1, 0.05, 0}, 5, 2, 2, 5000, 1200, 400);
  EXPECT_EQ(m.wynik[0], C_CZEKA);
  EXPECT_GE(m.potwierdzone[0], 380);
  EXPECT_LE(m.potwierdzone[0], 420);
  EXPECT_LE(static_cast<std::int64_t>(m.z[0].po_kroku.size()), m.potwierdzone[0] + okno_przewidywania);
  EXPECT_GT(m.l[0].czekania, 700);
  const std::vector<std::uint64_t> ref = prosto(m.wejscia, 5000);
  for (std::size_t k = 0; k < ref.size(); k++) ASSERT_EQ(m.z[0].po_kroku[k], ref[k]) << k;
}

// Garbage sent to one side (random datagrams, some with the inputs' or the
// sums' kind byte) is dropped and counted; the match agrees all the same.
TEST(Rollback, GarbageIsDroppedAndTheMatchStillAgrees) {
  Mecz m = zagraj({3, 2, 0.05, 0.05}, 9, 2, 2, 900, 3000, -1, 5);
  EXPECT_GT(m.l[0].odrzucone, 1000);
  m.l[0].odrzucone = 0;
  zgodne(m, 900);
}

// An acknowledgement is a claim: one inputs packet whose "I hold your inputs
// up to step N" is raised by ten steps (a forged or corrupted datagram)
// during a burst of loss that keeps those inputs from the other side must not
// stop them from being sent again. Both matches still end, alike; with the
// lie believed for good, both sides waited for ever.
TEST(Rollback, ALyingAcknowledgementInABurstOfLossIsOutlivedByTheNextTrueOne) {
  for (const int klamie : {1, 0}) {  // which side lies to the other
    SCOPED_TRACE("the lie comes from side " + std::to_string(klamie));
    bool sklamal = false;
    const Mecz m = zagraj({3, 1, 0.02, 0}, 21, 2, 2, 900, 3000, -1, 0, -1,
                          [&](int do_kogo, std::int64_t teraz, std::vector<std::uint8_t> &b) {
                            // 200 ms of loss towards the liar, from frame 300.
                            if (do_kogo == klamie && teraz >= 300 && teraz < 312) return false;
                            if (do_kogo == 1 - klamie && teraz == 306 && !sklamal && b[0] == K_WEJSCIA) {
                              const std::uint32_t mam = static_cast<std::uint32_t>(b[7] | b[8] << 8) + 10;
                              b[7] = static_cast<std::uint8_t>(mam);
                              b[8] = static_cast<std::uint8_t>(mam >> 8);
                              sklamal = true;
                            }
                            return true;
                          });
    ASSERT_TRUE(sklamal);
    zgodne(m, 900);
  }
}

// Sides that disagree on a state (one game built differently) are found out
// at the first compared step after it, on both, with both sums.
TEST(Rollback, DifferingStatesAreReportedWithTheStepAndBothSums) {
  Zabawka z[2];
  Polaczenie p{{2, 0, 0, 0}, std::mt19937(1), 0, {}, {false, false}};
  Strona st[2] = {{&p, 0}, {&p, 1}};
  Cofanie c0(gra_z(z[0]), {&st[0], l_wyslij}, 0, 1);
  Cofanie c1(gra_z(z[1]), {&st[1], l_wyslij}, 1, 1);
  Wynik w[2] = {C_CZEKA, C_CZEKA};
  for (int f = 0; f < 1000 && (w[0] != C_ROZBIEZNOSC || w[1] != C_ROZBIEZNOSC); f++, p.teraz++) {
    if (f == 100) z[1].h ^= 1;  // a state that the inputs do not explain
    p.dorecz(0, c0);
    p.dorecz(1, c1);
    w[0] = c0.klatka(1);
    w[1] = c1.klatka(2);
  }
  ASSERT_EQ(w[0], C_ROZBIEZNOSC);
  ASSERT_EQ(w[1], C_ROZBIEZNOSC);
  EXPECT_EQ(c0.rozbiezny_krok(), 120);
  EXPECT_EQ(c1.rozbiezny_krok(), 120);
  EXPECT_EQ(c0.suma_moja(), c1.suma_jego());
  EXPECT_EQ(c0.suma_jego(), c1.suma_moja());
  EXPECT_NE(c0.suma_moja(), c0.suma_jego());
}

// A side that started first runs ahead: it skips a frame now and then until
// both run at the same step, then neither waits nor skips again.
TEST(Rollback, TheSideAheadSlowsUntilBothAgree) {
  Zabawka z[2];
  for (Zabawka &x : z) x.dlugosc = 100000;
  Polaczenie p{{2, 0, 0, 0}, std::mt19937(1), 0, {}, {false, false}};
  Strona st[2] = {{&p, 0}, {&p, 1}};
  Cofanie c0(gra_z(z[0]), {&st[0], l_wyslij}, 0, 2);
  Cofanie c1(gra_z(z[1]), {&st[1], l_wyslij}, 1, 2);
  std::int64_t na_poczatku = 0, czekania = 0, zwolnienia = 0;
  for (int f = 0; f < 1200; f++, p.teraz++) {
    p.dorecz(0, c0);
    p.dorecz(1, c1);
    c0.klatka(static_cast<std::uint8_t>(f / 10 % 8));
    if (f >= 7) c1.klatka(static_cast<std::uint8_t>(f / 7 % 8));  // the other starts 7 frames late
    if (f == 20) na_poczatku = c0.krok() - c1.krok();
    if (f == 600) {
      czekania = c0.liczniki().czekania + c1.liczniki().czekania;
      zwolnienia = c0.liczniki().zwolnienia + c1.liczniki().zwolnienia;
    }
  }
  EXPECT_GE(na_poczatku, 5);
  EXPECT_LE(std::abs(c0.krok() - c1.krok()), 2);
  EXPECT_GT(c0.liczniki().zwolnienia, 0);
  EXPECT_EQ(c1.liczniki().zwolnienia, 0);
  // Settled: from the 600th frame on, no frame waits or is skipped.
  EXPECT_EQ(c0.liczniki().czekania + c1.liczniki().czekania, czekania);
  EXPECT_EQ(c0.liczniki().zwolnienia + c1.liczniki().zwolnienia, zwolnienia);
}

namespace {

// The real match as the rollback sees it, as online play gives it: the
// checksum after each step (as last run) and its inputs kept.
Stan stany_gry[miejsca_stanow];
std::vector<std::uint64_t> suma_po;
std::vector<Wejscia> wejscia_gry;
int pokazane_gry = 0, ponowione_gry = 0;
void r_zapisz(void *, int m) { zapisz_stan(stany_gry[m]); }
void r_wczytaj(void *, int m) { wczytaj_stan(stany_gry[m]); }
bool r_krok(void *, Wejscia w, Tryb t) {
  const std::size_t s = static_cast<std::size_t>(numer_kroku());
  bez_dzwieku(t != T_POKAZ);
  const bool dalej = krok(w, t == T_PONOWNIE ? nullptr : tg::bufor_testowy());
  bez_dzwieku(false);
  if (suma_po.size() <= s) {
    suma_po.resize(s + 1);
    wejscia_gry.resize(s + 1);
  }
  suma_po[s] = suma_stanu();
  wejscia_gry[s] = w;
  (t == T_PONOWNIE ? ponowione_gry : pokazane_gry)++;
  return dalej;
}
std::uint64_t r_suma(void *) { return suma_stanu(); }

}  // namespace

// The real match run by rollback against a side that only sends inputs, over
// a link of 5 steps with jitter and loss, three matches of jump-heavy random
// keys to their end: every confirmed step's state is the one the same inputs
// give played straight, and the match ends at the same step.
TEST(Rollback, TheRealMatchByRollbackIsTheMatchPlayedStraight) {
  tg::dane();
  std::int64_t kroki = 0;
  for (std::uint32_t ziarno : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(ziarno));
    vt::reset();
    suma_po.clear();
    wejscia_gry.clear();
    ponowione_gry = 0;
    zacznij_krokami(ziarno, 2);
    Zabawka z;
    z.dlugosc = 1000000;
    Polaczenie p{{5, 2, 0.05, 0.05}, std::mt19937(ziarno), 0, {}, {false, false}, true};
    Strona st[2] = {{&p, 0}, {&p, 1}};
    Cofanie c0({nullptr, r_zapisz, r_wczytaj, r_krok, r_suma}, {&st[0], l_wyslij}, 0, 2);
    Cofanie c1(gra_z(z), {&st[1], l_wyslij}, 1, 2);
    std::mt19937 los(ziarno);
    std::uint8_t trzymane[2] = {0, 0};
    Wynik w = C_CZEKA;
    for (int f = 0; f < 4000 && w != C_KONIEC; f++, p.teraz++) {
      for (int i = 0; i < 2; i++)
        if (los() % 8 == 0) trzymane[i] = static_cast<std::uint8_t>(los() % 4 | (los() % 3 ? 4 : 0));
      p.dorecz(0, c0);
      p.dorecz(1, c1);
      w = c0.klatka(trzymane[0]);
      c1.klatka(trzymane[1]);
    }
    const std::int64_t koniec = c0.koniec();
    const std::int64_t ile = w == C_KONIEC ? koniec + 1 : c0.potwierdzone();
    zakoncz_krokami();
    EXPECT_GT(ponowione_gry, 0);
    kroki += ile;
    // Played straight: the same checksum after every confirmed step, and the
    // end (when there was one) at the same step.
    vt::reset();
    zacznij_krokami(ziarno, 2);
    for (std::int64_t s = 0; s < ile; s++) {
      const bool dalej = krok(wejscia_gry[static_cast<std::size_t>(s)], nullptr);
      ASSERT_EQ(dalej, s != koniec) << "step " << s;
      if (dalej) {
        ASSERT_EQ(suma_stanu(), suma_po[static_cast<std::size_t>(s)]) << "step " << s;
      }
    }
    zakoncz_krokami();
  }
  EXPECT_GT(kroki, 300);
}
