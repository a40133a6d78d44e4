// The match driver in virtual time: the match reset, the match start and its
// tick schedule, the clock, the frame loop's match rules (coin count, coin
// loss, spawn-rate ramp, trampoline countdowns, best combo), the match end
// and the game-over screen, and one match after another.
#include <allegro.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "combat.h"
#include "enemies.h"
#include "game.h"
#include "match.h"
#include "players.h"
#include "shell.h"
#include "state.h"
#include "vtimer.h"

namespace {

constexpr long kSekunda = 1193181;     // timer ticks per second
constexpr long kZegar = 2386362;       // one step of the match clock
constexpr long kKlatka = 5 * 1193;     // one frame pass every 5 ms of virtual time
const std::int64_t kDzwiek = ((255 * 1000LL + 128) * 10000LL + 1000) * 10 + 0;  // volume, pan, pitch, loop

// ---------------------------------------------------------------------------
// The pool as the reset must build it, generated here from the same seed with
// the same draws in the same order: ran(a, b) is a + rand() mod (b - a + 1).

struct Pula {
  std::vector<int> x, y;
  std::vector<std::uint8_t> zyje, lewo;
  int chx[4] = {}, chy[4] = {};
  long losowan = 0;
};

Pula oczekiwana_pula(unsigned ziarno) {
  Pula p;
  auto los = [&p](int a, int b) {
    p.losowan++;
    return a + std::rand() % (b - a + 1);
  };
  std::srand(ziarno);
  for (int k = 1; k <= 3; k++) {
    p.chx[k] = los(0, 592);
    p.chy[k] = los(10, 100);
  }
  p.x.assign(tupt_ile + 1, 0);
  p.y.assign(tupt_ile + 1, 0);
  p.zyje.assign(tupt_ile + 1, 0);
  p.lewo.assign(tupt_ile + 1, 0);
  for (int i = 1; i <= tupt_ile; i++) {
    if (los(0, 3) != 0) {
      p.y[i] = los(-100, -32);
      p.x[i] = los(0, 608);
    } else {
      p.y[i] = 385;
      const int lewa_strona = los(0, 1);
      p.x[i] = lewa_strona ? los(-1032, -32) : los(640, 1640);
    }
  }
  for (int i = 1; i <= tupt_ile; i++) p.lewo[i] = los(0, 1) ? 1 : 0;
  p.x[1] = 50;
  p.y[1] = 385;
  p.lewo[1] = 0;
  p.zyje[1] = 1;
  return p;
}

// The calls recorded from index `od` on, without the jump-arc re-timings that
// the player tick makes on every call.
std::vector<vt::Call> wywolania_od(std::size_t od) {
  std::vector<vt::Call> w;
  const auto &c = vt::calls();
  for (std::size_t i = od; i < c.size(); i++) {
    const void *h = c[i].handle;
    if (c[i].what == "install_int_ex" &&
        (h == reinterpret_cast<const void *>(zor_jump) || h == reinterpret_cast<const void *>(wes_jump)))
      continue;
    w.push_back(c[i]);
  }
  return w;
}

std::size_t ostatni_rest() {
  const auto &c = vt::calls();
  for (std::size_t i = c.size(); i-- > 0;)
    if (c[i].what == "rest") return i;
  return c.size();
}

const void *h(vt::Routine r) { return reinterpret_cast<const void *>(r); }

// ---------------------------------------------------------------------------
// Match reset.

// A match is played first, so that the reset has a used pool to overwrite.
TEST(ResetMeczu, PulaIChmuryZTegoSamegoZiarna) {
  tg::mecz(1, 99);
  vt::advance(10 * kSekunda);
  ASSERT_GT(ktory, 5);

  for (unsigned ziarno : {1u, 20240601u}) {
    SCOPED_TRACE("seed " + std::to_string(ziarno));
    const Pula p = oczekiwana_pula(ziarno);
    ASSERT_EQ(p.losowan, 400006);
    const int nastepny = std::rand();  // the first draw after the reset's 400,006

    tg::reset(ziarno);
    EXPECT_EQ(std::rand(), nastepny);
    for (int k = 1; k <= 3; k++) {
      EXPECT_EQ(chmur_x[k], p.chx[k]) << "cloud " << k;
      EXPECT_EQ(chmur_y[k], p.chy[k]) << "cloud " << k;
    }
    int zle = 0;
    for (int i = 1; i <= tupt_ile && zle < 10; i++) {
      if (tupt_x[i] == p.x[i] && tupt_y[i] == p.y[i] && tupt_zyje[i] == p.zyje[i] && tupt_lewo[i] == p.lewo[i])
        continue;
      zle++;
      ADD_FAILURE() << "slot " << i << ": x " << tupt_x[i] << "/" << p.x[i] << " y " << tupt_y[i] << "/" << p.y[i]
                    << " alive " << int(tupt_zyje[i]) << "/" << int(p.zyje[i]) << " left " << int(tupt_lewo[i])
                    << "/" << int(p.lewo[i]);
    }
    EXPECT_EQ(tupt_x[1], 50);
    EXPECT_EQ(tupt_y[1], 385);
    EXPECT_EQ(tupt_lewo[1], 0);
    EXPECT_EQ(tupt_zyje[1], 1);
    EXPECT_EQ(tupt_zyje[2], 0);
  }
}

// Every value the reset gives, checked after a played match in which each
// variable was first set to something else.
struct Zmienna {
  const char *nazwa;
  std::function<int()> czytaj;
  std::function<void(int)> pisz;
  int po_resecie;
  int inna;  // a value other than the reset's, set before the reset
};
// Flags get the other of 0 and 1, the wider variables the reset value + 77.
#define ZM(var, r)                                                                                       \
  Zmienna{#var, [] { return int(var); }, [](int n) { var = static_cast<decltype(var.v.load())>(n); }, r, \
          std::is_same_v<decltype(var.v.load()), std::uint8_t> ? 1 - (r) : (r) + 77}

std::vector<Zmienna> zmienne_resetu() {
  return {ZM(ktory, 0),
          ZM(punkty, 0),
          ZM(czas, 1),
          ZM(kills, 0),
          ZM(tramp, 0),
          ZM(tramp2, 0),
          ZM(player_1, 1),
          ZM(menu_wybor, 1),
          ZM(menu_poziom, 1),
          ZM(licz, 0),
          ZM(zor_x, 256),
          ZM(zor_y, -32),
          ZM(skocz_y, 0),
          ZM(combo, 0),
          ZM(combo_max, 1),
          ZM(gora, 0),
          ZM(lewo, 0),
          ZM(klatka, 0),
          ZM(zor_zyje, 1),
          ZM(licz_wes, 0),
          ZM(wes_x, 352),
          ZM(wes_y, -32),
          ZM(skocz_y_wes, 0),
          ZM(gora_wes, 0),
          ZM(lewo_wes, 0),
          ZM(klatka_wes, 0),
          ZM(wes_zyje, 1),
          ZM(klatka_g, 0),
          ZM(tupt_die_x, -32),
          ZM(tupt_die_y, -32),
          ZM(multikill, 1),
          ZM(multikill_max, 1),
          ZM(jumpkill, 385),
          ZM(jumpkill_max, 385),
          ZM(multijumpkill, 1),
          ZM(multijumpkill_max, 1),
          ZM(xyz, 0),
          ZM(jumpkill_pokaz, 385),
          ZM(bonus_points, 0),
          ZM(multikill_tekst, 0),
          ZM(multijumpkill_tekst, 0),
          ZM(jumpk_t, 0),
          ZM(multik_t, 0),
          ZM(multijumpk_t, 0)};
}

TEST(ResetMeczu, WartosciPoRozegranymMeczu) {
  struct Wybory {
    int full_sc, dzwiek;
  };
  for (Wybory w : {Wybory{0, 1}, Wybory{1, 1}, Wybory{0, 0}, Wybory{1, 0}}) {
    SCOPED_TRACE("full_sc " + std::to_string(w.full_sc) + ", dzwiek " + std::to_string(w.dzwiek));
    tg::dzwieki_na_niby();
    tg::mecz(2, 5);
    vt::advance(4 * kSekunda);
    koniec_meczu();
    for (const Zmienna &z : zmienne_resetu()) {
      z.pisz(z.inna);
      ASSERT_NE(z.czytaj(), z.po_resecie) << z.nazwa;
    }
    full_sc = static_cast<std::uint8_t>(w.full_sc);
    dzwiek = static_cast<std::uint8_t>(w.dzwiek);
    vt::clear_calls();

    reset_meczu();

    for (const Zmienna &z : zmienne_resetu()) EXPECT_EQ(z.czytaj(), z.po_resecie) << z.nazwa;
    EXPECT_EQ(full_sc, w.full_sc);
    EXPECT_EQ(dzwiek, w.dzwiek);
    // The start sound once, as the reset's last act; silent with sound off.
    if (w.dzwiek) {
      EXPECT_EQ(vt::count("play_sample"), 1);
      ASSERT_FALSE(vt::calls().empty());
      EXPECT_EQ(vt::calls().back().what, "play_sample");
      EXPECT_EQ(vt::calls().back().handle, static_cast<const void *>(go_s));
      EXPECT_EQ(vt::calls().back().arg, kDzwiek);
    } else {
      EXPECT_EQ(vt::count("play_sample"), 0);
    }
    // The reset installs nothing and removes nothing: the cloud ticks run on.
    EXPECT_EQ(vt::count("install_int_ex"), 0);
    EXPECT_EQ(vt::count("remove_int"), 0);
    EXPECT_TRUE(vt::installed(chmur1_go));
  }
  dzwiek = 1;
  full_sc = 1;
}
#undef ZM

// ---------------------------------------------------------------------------
// Match start and the clock.

TEST(StartMeczu, SzescTykowMuzykaIWartosciStartu) {
  for (int gracze : {1, 2}) {
    SCOPED_TRACE(std::to_string(gracze) + " players");
    tg::dzwieki_na_niby();
    tg::mecz(gracze, 3);
    const std::vector<vt::Call> w = wywolania_od(ostatni_rest() + 1);
    struct Oczekiwane {
      const char *co;
      const void *uchwyt;
      long long arg;
    };
    const Oczekiwane o[] = {{"install_int_ex", h(go_tupta), 11931},  {"install_int_ex", h(tupt_dodaj), 1193181},
                            {"install_int_ex", h(czas_dodaj), 2386362}, {"install_int_ex", h(chmur1_go), 119318},
                            {"install_int_ex", h(chmur2_go), 59659},   {"install_int_ex", h(chmur3_go), 39772},
                            {"play_midi", zorko_mid, -1}};
    ASSERT_EQ(w.size(), std::size(o));
    for (std::size_t i = 0; i < w.size(); i++) {
      EXPECT_EQ(w[i].what, o[i].co) << i;
      EXPECT_EQ(w[i].handle, o[i].uchwyt) << i;
      EXPECT_EQ(w[i].arg, o[i].arg) << i;
    }
    EXPECT_EQ(vt::period(zorko_go), 5965);
    EXPECT_EQ(vt::installed(wes_jump), gracze == 2);
    EXPECT_EQ(skocz_y, 99);
    EXPECT_EQ(gora, 1);
    EXPECT_EQ(skocz_y_wes, 101);
    EXPECT_EQ(gora_wes, 1);
    EXPECT_EQ(czas, 1);
    // The first enemy is in play before the first frame; the second waits.
    EXPECT_EQ(ktory, 1);
    EXPECT_EQ(tupt_zyje[1], 1);
    EXPECT_EQ(tupt_x[1], 50);
    EXPECT_EQ(tupt_zyje[2], 0);
    EXPECT_TRUE(mecz_trwa());
  }
}

TEST(StartMeczu, DrugiWrogPoSekundzieZegarCoDwieSekundy) {
  tg::mecz(1, 4);
  const long long t0 = vt::now();
  vt::advance(kSekunda - 1);
  EXPECT_EQ(ktory, 1);
  vt::advance(1);
  EXPECT_EQ(ktory, 2);
  EXPECT_EQ(tupt_zyje[2], 1);

  // czas = 1 + the whole 2-second periods since the start, whatever the menu took.
  struct Chwila {
    long long tykniec;
    int czas;
  };
  for (Chwila c : {Chwila{kZegar - 1, 1}, Chwila{kZegar, 2}, Chwila{4 * kZegar - 1, 4}, Chwila{4 * kZegar, 5},
                   Chwila{9 * kZegar - 1, 9}, Chwila{9 * kZegar, 10}, Chwila{20 * kZegar, 21}}) {
    vt::advance(t0 + c.tykniec - vt::now());
    EXPECT_EQ(czas, c.czas) << "at " << c.tykniec << " ticks";
  }
}

TEST(StartMeczu, CzasDodajDodajeJeden) {
  tg::reset(1);
  czas = 41;
  czas_dodaj();
  EXPECT_EQ(czas, 42);
}

// ---------------------------------------------------------------------------
// Match end.

TEST(KoniecMeczu, MuzykaSzescTykowWKolejnosciChmuryZostaja) {
  for (int gracze : {1, 2}) {
    SCOPED_TRACE(std::to_string(gracze) + " players");
    tg::dzwieki_na_niby();
    tg::mecz(gracze, 6);
    vt::advance(3 * kSekunda);
    // A jumpkill message still running when the match ends.
    jumpk_t = 3;
    install_int_ex(jumpk_tim, kSekunda);
    vt::clear_calls();

    koniec_meczu();

    const auto &w = vt::calls();
    struct Oczekiwane {
      const char *co;
      const void *uchwyt;
      long long arg;
    };
    const Oczekiwane o[] = {{"stop_midi", nullptr, 0},          {"play_midi", end_mid, 0},
                            {"remove_int", h(zor_jump), 0},     {"remove_int", h(wes_jump), 0},
                            {"remove_int", h(zorko_go), 0},     {"remove_int", h(go_tupta), 0},
                            {"remove_int", h(tupt_dodaj), 0},   {"remove_int", h(czas_dodaj), 0}};
    ASSERT_EQ(w.size(), std::size(o));
    for (std::size_t i = 0; i < w.size(); i++) {
      EXPECT_EQ(w[i].what, o[i].co) << i;
      EXPECT_EQ(w[i].handle, o[i].uchwyt) << i;
      EXPECT_EQ(w[i].arg, o[i].arg) << i;
    }
    for (vt::Routine r : {zor_jump, wes_jump, zorko_go, go_tupta, tupt_dodaj, czas_dodaj})
      EXPECT_FALSE(vt::installed(r));
    EXPECT_EQ(vt::period(chmur1_go), 119318);
    EXPECT_EQ(vt::period(chmur2_go), 59659);
    EXPECT_EQ(vt::period(chmur3_go), 39772);
    EXPECT_TRUE(vt::installed(jumpk_tim));

    // On the game-over screen: the clouds drift on, the message counts down
    // and removes itself, nothing else moves.
    for (int k = 1; k <= 3; k++) chmur_x[k] = 0;
    const int c = czas, n = ktory, x1 = tupt_x[1], y1 = tupt_y[1], zx = zor_x, zy = zor_y;
    vt::advance(kSekunda);
    EXPECT_EQ(chmur_x[1], 10);
    EXPECT_EQ(chmur_x[2], 20);
    EXPECT_EQ(chmur_x[3], 30);
    EXPECT_EQ(jumpk_t, 2);
    vt::advance(10 * kSekunda);
    EXPECT_EQ(jumpk_t, 0);
    EXPECT_FALSE(vt::installed(jumpk_tim));
    EXPECT_EQ(czas, c);
    EXPECT_EQ(ktory, n);
    EXPECT_EQ(tupt_x[1], x1);
    EXPECT_EQ(tupt_y[1], y1);
    EXPECT_EQ(zor_x, zx);
    EXPECT_EQ(zor_y, zy);
    EXPECT_TRUE(vt::installed(chmur1_go));
  }
}

// A message countdown left running by a match finds 0 after the reset and
// removes itself at its next call.
TEST(KoniecMeczu, OdliczanieZPoprzedniegoMeczuKonczySiePoResecie) {
  tg::mecz(1, 8);
  multik_t = 3;
  install_int_ex(multik_tim, kSekunda);
  vt::advance(kSekunda / 2);
  koniec_meczu();
  reset_meczu();
  EXPECT_EQ(multik_t, 0);
  EXPECT_TRUE(vt::installed(multik_tim));
  vt::advance(kSekunda);
  EXPECT_FALSE(vt::installed(multik_tim));
  EXPECT_EQ(multik_t, 0);
}

TEST(KoniecMeczu, EnterJuzWcisnietyBezEkranuTylkoPauza) {
  tg::mecz(1, 9);
  koniec_meczu();
  tg::klawisz(KEY_ENTER, true);
  vt::clear_calls();
  game_over(tg::bufor_testowy());  // no pass: nothing is drawn, so no data needed
  ASSERT_EQ(vt::calls().size(), 1u);
  EXPECT_EQ(vt::calls()[0].what, "rest");
  EXPECT_EQ(vt::calls()[0].arg, 200);
  tg::klawisz(KEY_ENTER, false);
}

// ---------------------------------------------------------------------------
// The variables both threads write.

TEST(WspolneZmienne, ComboMaxTylkoRosnie) {
  struct Przypadek {
    int przed, combo, po;
  };
  for (Przypadek p : {Przypadek{1, 0, 1}, Przypadek{1, 1, 1}, Przypadek{1, 2, 2}, Przypadek{5, 3, 5},
                      Przypadek{5, 6, 6}}) {
    combo_max = p.przed;
    podnies_combo_max(p.combo);
    EXPECT_EQ(combo_max, p.po) << p.przed << " raised by " << p.combo;
  }

  // Two writers, one with a fresh rising value, one with stale ones: a reader
  // never sees the best combo fall, and the largest value wins.
  combo_max = 1;
  constexpr int kDo = 1000000;
  std::atomic<bool> koniec{false};
  std::thread rosnie([] {
    for (int c = 2; c <= kDo; c++) podnies_combo_max(c);
  });
  std::thread stare([&koniec] {
    while (!koniec.load()) {
      const int c = combo_max;
      podnies_combo_max(c + 1);
      podnies_combo_max(c / 2);
    }
  });
  int poprzedni = combo_max, spadki = 0;
  while (poprzedni < kDo) {
    const int v = combo_max;
    if (v < poprzedni) spadki++;
    poprzedni = v;
  }
  rosnie.join();
  koniec = true;
  stare.join();
  EXPECT_EQ(spadki, 0);
  EXPECT_GE(combo_max, kDo);
}

TEST(WspolneZmienne, OdliczanieTrampolinyNieCofaRestartu) {
  struct Przypadek {
    int przed, krokow, po;
  };
  for (Przypadek p : {Przypadek{10, 1, 9}, Przypadek{10, 10, 0}, Przypadek{10, 11, 0}, Przypadek{1, 1, 0},
                      Przypadek{0, 1, 0}, Przypadek{0, 3, 0}}) {
    tramp = p.przed;
    for (int n = 0; n < p.krokow; n++) tramp_odlicz(tramp);
    EXPECT_EQ(tramp, p.po) << p.przed << " counted down " << p.krokow << " times";
  }
  tramp = 3;
  tramp_nacisnij(tramp);
  EXPECT_EQ(tramp, 10);

  // The tick side restarts the countdown while the frame side counts it down
  // without pause. Right after a restart the value can be below 10 only by
  // the countdowns that ran meanwhile: one possibly under way when the
  // restart came, and those started before the value was read back. A
  // countdown that wrote back a value read before the restart would show as
  // a deeper drop.
  tramp = 0;
  std::atomic<long> rozpoczete{0};
  std::atomic<bool> koniec{false};
  std::thread klatki([&] {
    while (!koniec.load()) {
      rozpoczete.fetch_add(1);
      tramp_odlicz(tramp);
    }
  });
  int zle = 0;
  for (int n = 0; n < 1000000; n++) {
    const long s0 = rozpoczete.load();
    tramp_nacisnij(tramp);
    const int v = tramp;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const long s1 = rozpoczete.load();
    if (v < 10 - (s1 - s0) - 1) zle++;
    if (v < 0 || v > 10) zle++;
  }
  koniec = true;
  klatki.join();
  EXPECT_EQ(zle, 0);
}

}  // namespace
