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
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/combat.h"
#include "game/enemies.h"
#include "game/match.h"
#include "game/players.h"
#include "shell/shell.h"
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

// Every slot of the pool far above the arena: each falls a pixel per enemy
// tick and would need hours to come down, so no enemy ever reaches player
// one. Used where a test needs a match in which nobody dies and nobody
// stomps: in a real match player one falls into the arena and the first
// enemy walks at it.
void wrogowie_daleko() {
  for (int i = 1; i <= tupt_ile; i++) {
    tupt_y[i] = -2000000;
    tupt_x[i] = 300;
  }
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
TEST(match_reset, PoolAndCloudsFollowTheSeedDrawForDraw) {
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
    // Slot 0 and cloud 0 are never used.
    EXPECT_EQ(tupt_x[0], 0);
    EXPECT_EQ(tupt_y[0], 0);
    EXPECT_EQ(tupt_zyje[0], 0);
    EXPECT_EQ(tupt_lewo[0], 0);
    EXPECT_EQ(chmur_x[0], 0);
    EXPECT_EQ(chmur_y[0], 0);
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

TEST(match_reset, EveryResetValueAfterAPlayedMatchDisplayAndSoundKept) {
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

TEST(match_start, SixTicksInOrderLoopingTuneStartValues) {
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

TEST(match_start, SecondEnemyAfterOneSecondClockEveryTwoSeconds) {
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

TEST(match_start, ClockTickAddsOne) {
  tg::reset(1);
  czas = 41;
  czas_dodaj();
  EXPECT_EQ(czas, 42);
}

// ---------------------------------------------------------------------------
// Match end.

TEST(match_end, TunesSwitchedSixTicksRemovedInOrderCloudsStay) {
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
TEST(match_end, CountdownLeftRunningRemovesItselfAfterTheReset) {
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

TEST(match_end, EnterAlreadyDownSkipsTheScreenOnlyPauses) {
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

TEST(match_shared, BestComboOnlyGrows) {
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

TEST(match_shared, TrampolineCountdownNeverUndoesARestart) {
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

// ---------------------------------------------------------------------------
// Frame passes interleaved with ticks. These draw, so they need the data files.

class match_frames : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::dane();
    b = tg::bufor_testowy();
  }
  BITMAP *b = nullptr;
};

// With no kills the coin count is -czas; it reaches -10 with the clock step
// to 10, 18 seconds after the start, and the match ends at the loop test
// after the next pass, not before.
TEST_F(match_frames, CoinLossAt18SecondsEndsOnTheNextLoopTest) {
  tg::mecz(1, 11);
  wrogowie_daleko();
  const long long t0 = vt::now();
  long przebieg = 0, z_minus10 = -1;
  long long czas_minus10 = -1;
  while (mecz_trwa()) {
    const long long t = vt::now() - t0;
    klatka_meczu(b);
    przebieg++;
    const int oczekiwany_czas = 1 + static_cast<int>(t / kZegar);
    ASSERT_EQ(czas, oczekiwany_czas) << "at " << t << " ticks";
    ASSERT_EQ(punkty, -czas) << "at " << t << " ticks";
    if (przebieg == 1) {
      EXPECT_EQ(punkty, -1);
    }
    if (punkty == -10 && z_minus10 < 0) {
      z_minus10 = przebieg;
      czas_minus10 = t;
    }
    if (z_minus10 < 0 || przebieg == z_minus10) {
      ASSERT_EQ(zor_zyje, 1) << "pass " << przebieg;
    }
    ASSERT_LT(przebieg, 100000);
    vt::advance(kKlatka);
  }
  ASSERT_GT(z_minus10, 0);
  // The first pass at clock 10 is the first one 18 s or more after the start.
  EXPECT_GE(czas_minus10, 9 * kZegar);
  EXPECT_LT(czas_minus10, 9 * kZegar + kKlatka);
  // One more pass found it and was completed; the loop test after it ended the match.
  EXPECT_EQ(przebieg, z_minus10 + 1);
  EXPECT_EQ(zor_zyje, 0);
  EXPECT_EQ(wes_zyje, 1);
  EXPECT_EQ(punkty, -10);
  EXPECT_EQ(kills, 0);
}

// The coin formula and the coin loss: (kills - clock) x best combo + bonus;
// the pass after a count of -10 or less ends the match.
TEST_F(match_frames, CoinFormulaAndCoinLoss) {
  struct Przypadek {
    int kills, czas, combo_max, bonus, punkty;
    bool koniec;
  };
  const Przypadek tabela[] = {
      {0, 1, 1, 0, -1, false},
      {0, 9, 1, 0, -9, false},
      {0, 10, 1, 0, -10, true},
      {0, 11, 1, 0, -11, true},
      {4, 9, 3, 0, -15, true},
      {4, 9, 3, 6, -9, false},
      {4, 9, 3, 5, -10, true},
      {12, 7, 4, 33, 53, false},
      {0, 3, 2, 0, -6, false},
      // Values no match reaches, held within the int range instead of overflowing.
      {2000000000, 1, 1000, 0, INT_MAX, false},
      {0, 2000000001, 1000, 0, INT_MIN, true},
      {INT_MAX, 1, INT_MAX, INT_MAX, INT_MAX, false},
      {0, INT_MAX, INT_MAX, INT_MIN, INT_MIN, true},
      {0, 2000000001, 1, 2000000000, -1, false},
  };
  for (const Przypadek &p : tabela) {
    SCOPED_TRACE("kills " + std::to_string(p.kills) + ", clock " + std::to_string(p.czas) + ", best combo " +
                 std::to_string(p.combo_max) + ", bonus " + std::to_string(p.bonus));
    tg::mecz(1, 12);
    wrogowie_daleko();
    kills = p.kills;
    czas = p.czas;
    combo_max = p.combo_max;
    bonus_points = p.bonus;
    klatka_meczu(b);
    EXPECT_EQ(punkty, p.punkty);
    EXPECT_TRUE(mecz_trwa());  // the first pass tested the reset's count, 0
    klatka_meczu(b);
    EXPECT_EQ(punkty, p.punkty);
    EXPECT_EQ(mecz_trwa(), !p.koniec);
    EXPECT_EQ(zor_zyje, p.koniec ? 0 : 1);
  }
}

// The spawn-rate ramp: one enemy a second up to clock 9, czas / 5 a second
// from the first pass at each multiple of 5.
TEST_F(match_frames, SpawnRateRamp) {
  tg::mecz(1, 13);
  wrogowie_daleko();
  // Enough bonus points that the coin count never ends this match.
  bonus_points = 1000000;
  const long long t0 = vt::now();
  struct Prog {
    int czas;
    int ktory;    // at the first pass of this clock value
    long okres;   // the spawn period after that pass
  };
  // Slot 1 from the start, one a second for 18 s, then 10 s each at 2, 3
  // and 4 a second: 19, 39, 69, 109. A re-timing keeps the time elapsed
  // since the last spawn, so the rhythm carries across the clock steps.
  const Prog progi[] = {{1, 1, 1193181},  {2, 3, 1193181},   {5, 9, 1193181},   {9, 17, 1193181},
                        {10, 19, 596590}, {15, 39, 397727}, {20, 69, 298295}, {25, 109, 238636}};
  std::size_t nastepny = 0;
  int poprzedni_czas = 0;
  while (vt::now() - t0 < 25 * kZegar) {
    const long okres_przed = vt::period(tupt_dodaj);
    const int c = czas;
    const int n = ktory;
    const int instalacji = vt::count("install_int_ex", h(tupt_dodaj));
    klatka_meczu(b);
    ASSERT_TRUE(mecz_trwa());
    // Re-timed only while the clock is a multiple of 5, once per such pass.
    ASSERT_EQ(vt::count("install_int_ex", h(tupt_dodaj)) - instalacji, c % 5 == 0 ? 1 : 0) << "clock " << c;
    // Period after every pass: 1,193,181 / (czas / 5), one a second below 5.
    const long okres = vt::period(tupt_dodaj);
    ASSERT_EQ(okres, 1193181 / (c < 5 ? 1 : c / 5)) << "clock " << c;
    if (c != poprzedni_czas) {
      // The re-timing comes with the first pass of the new clock value, not before.
      if (c % 5 == 0 && c >= 10) {
        EXPECT_EQ(okres_przed, 1193181 / (c / 5 - 1)) << "clock " << c;
      }
      if (nastepny < std::size(progi) && progi[nastepny].czas == c) {
        EXPECT_EQ(n, progi[nastepny].ktory) << "clock " << c;
        EXPECT_EQ(okres, progi[nastepny].okres) << "clock " << c;
        nastepny++;
      }
      poprzedni_czas = c;
    }
    vt::advance(2 * kKlatka);  // a slower machine: 100 frames a second
  }
  EXPECT_EQ(nastepny, std::size(progi));
}

// Esc ends the match at the next loop test, during a jump too; the frame
// loop then makes no pass at all.
TEST_F(match_frames, EscEndsTheMatchAtTheNextLoopTest) {
  tg::mecz(1, 14);
  wrogowie_daleko();
  vt::advance(kSekunda / 10);  // player one is still in the air
  klatka_meczu(b);
  ASSERT_EQ(gora, 1);
  ASSERT_TRUE(mecz_trwa());
  tg::klawisz(KEY_ESC, true);
  EXPECT_FALSE(mecz_trwa());
  EXPECT_EQ(zor_zyje, 1);
  clear_to_color(b, makecol(1, 2, 3));
  const long long t = vt::now();
  mecz(b);
  EXPECT_EQ(getpixel(b, 320, 240), makecol(1, 2, 3));
  EXPECT_EQ(vt::now(), t);
  tg::klawisz(KEY_ESC, false);
  EXPECT_TRUE(mecz_trwa());
}

// Each pass lowers the trampoline countdowns by one, never below 0, and
// raises the best combo to the combo; a restart between passes holds.
TEST_F(match_frames, TrampolineCountdownsAndBestComboInAPass) {
  tg::mecz(1, 15);
  wrogowie_daleko();
  tramp = 10;
  tramp2 = 1;
  klatka_meczu(b);
  EXPECT_EQ(tramp, 9);
  EXPECT_EQ(tramp2, 0);
  klatka_meczu(b);
  EXPECT_EQ(tramp2, 0);
  tramp_nacisnij(tramp2);
  klatka_meczu(b);
  EXPECT_EQ(tramp, 7);
  EXPECT_EQ(tramp2, 9);

  struct Przypadek {
    int combo_max, combo, po;
  };
  for (Przypadek p : {Przypadek{1, 0, 1}, Przypadek{4, 2, 4}, Przypadek{2, 5, 5}}) {
    combo_max = p.combo_max;
    combo = p.combo;
    klatka_meczu(b);
    EXPECT_EQ(combo_max, p.po);
    // The coin count of the same pass already uses the raised best combo.
    EXPECT_EQ(punkty, (kills - czas) * p.po + bonus_points);
  }
}

// The game-over screen writes over the frozen last frame: the buffer is not
// cleared, only the two texts change it, and a second pass changes nothing.
TEST_F(match_frames, GameOverOverTheFrozenLastFrame) {
  tg::mecz(2, 16);
  vt::advance(3 * kSekunda);
  klatka_meczu(b);
  koniec_meczu();
  BITMAP *zamrozona = create_bitmap_ex(16, 640, 480);
  blit(b, zamrozona, 0, 0, 0, 0, 640, 480);

  game_over_krok(b);

  struct Prostokat {
    int x, y, w, h;
    bool zawiera(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  };
  const Prostokat napis{200, 130, text_length(font2, "GAME OVER!"), text_height(font2)};
  const Prostokat wstecz{200, 380, text_length(font1, "Back"), text_height(font1)};
  int w_napisie = 0, w_wstecz = 0, poza = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      if (getpixel(b, x, y) == getpixel(zamrozona, x, y)) continue;
      if (napis.zawiera(x, y))
        w_napisie++;
      else if (wstecz.zawiera(x, y))
        w_wstecz++;
      else
        poza++;
    }
  EXPECT_GT(w_napisie, 0);
  EXPECT_GT(w_wstecz, 0);
  EXPECT_EQ(poza, 0);

  blit(b, zamrozona, 0, 0, 0, 0, 640, 480);
  game_over_krok(b);
  int zmienione = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) zmienione += getpixel(b, x, y) != getpixel(zamrozona, x, y);
  EXPECT_EQ(zmienione, 0);
  destroy_bitmap(zamrozona);
}

// Two matches in a row, the way the outer loop runs them, without restarting
// the timer: the second starts from a fresh reset with the same schedule.
TEST_F(match_frames, SecondMatchAfterTheFirst) {
  tg::dzwieki_na_niby();
  tg::mecz(1, 17);
  wrogowie_daleko();
  for (int n = 0; n < 200 && mecz_trwa(); n++) {
    klatka_meczu(b);
    vt::advance(kKlatka);
  }
  tg::klawisz(KEY_ESC, true);
  mecz(b);
  koniec_meczu();
  tg::klawisz(KEY_ESC, false);
  tg::klawisz(KEY_ENTER, true);
  game_over(b);
  tg::klawisz(KEY_ENTER, false);

  const std::size_t od = vt::calls().size();
  reset_meczu();
  EXPECT_EQ(vt::count("play_sample", go_s), 2);
  // The menu's choice of "1 Player": the player tick, the 200 ms pause.
  menu_poziom = 0;
  install_int_ex(zorko_go, 5965);
  rest(200);
  start_meczu();
  wrogowie_daleko();
  const long long t0 = vt::now();

  EXPECT_EQ(ktory, 1);
  EXPECT_EQ(czas, 1);
  EXPECT_EQ(zor_zyje, 1);
  EXPECT_TRUE(mecz_trwa());
  EXPECT_EQ(vt::period(go_tupta), 11931);
  EXPECT_EQ(vt::period(tupt_dodaj), 1193181);
  EXPECT_EQ(vt::period(czas_dodaj), 2386362);
  EXPECT_EQ(vt::period(chmur1_go), 119318);
  EXPECT_EQ(vt::period(chmur2_go), 59659);
  EXPECT_EQ(vt::period(chmur3_go), 39772);
  int muzyka = 0;
  for (std::size_t i = od; i < vt::calls().size(); i++)
    if (vt::calls()[i].what == "play_midi") {
      muzyka++;
      EXPECT_EQ(vt::calls()[i].handle, static_cast<const void *>(zorko_mid));
      EXPECT_EQ(vt::calls()[i].arg, -1);
    }
  EXPECT_EQ(muzyka, 1);

  bool pierwsza = true;
  while (vt::now() - t0 < 2 * kZegar) {
    klatka_meczu(b);
    if (pierwsza) {
      EXPECT_EQ(punkty, -1);
    }
    pierwsza = false;
    ASSERT_TRUE(mecz_trwa());
    ASSERT_EQ(czas, vt::now() - t0 < kZegar ? 1 : 2);
    ASSERT_EQ(ktory, 1 + (vt::now() - t0) / kSekunda);
    vt::advance(kKlatka);
  }
}

// The enemy drawing loop stays inside the pool when every slot is in play.
TEST_F(match_frames, WholePoolInPlay) {
  tg::mecz(1, 18);
  wrogowie_daleko();
  ktory = tupt_ile - 1;
  tupt_dodaj();
  tupt_dodaj();
  EXPECT_EQ(ktory, tupt_ile);
  klatka_meczu(b);
  vt::advance(kSekunda);
  EXPECT_EQ(ktory, tupt_ile);
  EXPECT_TRUE(mecz_trwa());
}

}  // namespace

// ---------------------------------------------------------------------------
// Long matches with seeded random held keys, a frame every 10 ms. This program
// is linked with --wrap for the two collision passes (tests/CMakeLists.txt):
// every pass the player and enemy ticks make runs, then the invariants are
// checked.

extern "C" void __real__Z13kolizje_zorkov();
extern "C" void __real__Z13kolizje_weskov();

namespace {

struct Dlugi;
Dlugi *sprawdzany = nullptr;  // the long match being played, if any

struct Dlugi {
  std::mt19937 los;
  int gracze;
  int combo_max_bylo = 1, ktory_bylo = 0;
  bool pula_pelna = false;
  long long ms = 0;         // match time played
  long long przebiegi = 0;  // collision passes checked

  Dlugi(int g, unsigned ziarno) : los(ziarno), gracze(g) { sprawdzany = this; }
  ~Dlugi() { sprawdzany = nullptr; }

  // New held keys for both players: each of the three of a player held with
  // one chance in two.
  void klawisze() {
    for (int k : {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_A, KEY_D, KEY_W}) tg::klawisz(k, los() % 2 == 0);
  }

  void niezmienniki() {
    przebiegi++;
    ASSERT_GE(zor_x, 0);
    ASSERT_LE(zor_x, 608);
    if (gracze == 2) {
      ASSERT_GE(wes_x, 0);
      ASSERT_LE(wes_x, 608);
    }
    ASSERT_GE(tramp, 0);
    ASSERT_GE(tramp2, 0);
    ASSERT_GE(combo_max, combo_max_bylo);
    combo_max_bylo = combo_max;
    ASSERT_GE(ktory, ktory_bylo);
    ASSERT_LE(ktory, tupt_ile);
    ktory_bylo = ktory;
    ASSERT_GE(bonus_points, 0);
    if (ktory == tupt_ile) pula_pelna = true;
  }

  // Plays until the match ends or `do_ms` of match time have passed. Returns
  // whether the match ended; checks that it ended by a death or the coin rule.
  bool graj(long long do_ms) {
    BITMAP *b = tg::bufor_testowy();
    long long nastepne_klawisze = 0;
    while (ms < do_ms) {
      if (ms >= nastepne_klawisze) {
        klawisze();
        nastepne_klawisze = ms + 100 + los() % 400;
      }
      // The coin rule: a frame that starts at -10 coins or fewer ends player one.
      const bool monety_stracone = punkty <= -10;
      const bool zyl = zor_zyje;
      klatka_meczu(b);
      if (zyl && monety_stracone) {
        EXPECT_EQ(zor_zyje, 0) << "at " << ms << " ms";
      }
      if (zyl && !zor_zyje && !monety_stracone) ADD_FAILURE() << "a frame ended player one at " << punkty << " coins";
      vt::advance_ms(10);
      if (::testing::Test::HasFatalFailure()) return true;
      ms += 10;
      if (!mecz_trwa()) {
        EXPECT_TRUE(!zor_zyje || !wes_zyje);
        return true;
      }
    }
    return false;
  }
};

// After a collision pass: the invariants, until the first that fails.
void po_przebiegu() {
  if (!sprawdzany) return;
  sprawdzany->niezmienniki();
  if (::testing::Test::HasFatalFailure()) sprawdzany = nullptr;
}

}  // namespace

extern "C" void __wrap__Z13kolizje_zorkov() {
  __real__Z13kolizje_zorkov();
  po_przebiegu();
}

extern "C" void __wrap__Z13kolizje_weskov() {
  __real__Z13kolizje_weskov();
  po_przebiegu();
}

// From the start: each match ends by itself, by an enemy or the coin rule.
TEST(match_long, RandomKeysFromTheStartEndByADeathOrTheCoins) {
  tg::dane();
  tg::dzwieki_na_niby();
  for (int gracze : {1, 2}) {
    for (unsigned ziarno = 1; ziarno <= 4; ziarno++) {
      SCOPED_TRACE(std::to_string(gracze) + " players, seed " + std::to_string(ziarno));
      tg::mecz(gracze, ziarno);
      Dlugi d(gracze, ziarno);
      EXPECT_TRUE(d.graj(600000)) << "the match did not end in 10 minutes";
      EXPECT_GT(d.przebiegi, 0) << "no collision pass was checked";
      koniec_meczu();
      std::printf("%d players, seed %u: %lld ms played, %lld collision passes checked\n", gracze, ziarno, d.ms,
                  d.przebiegi);
    }
  }
  tg::pusc_wszystkie();
}

// Late in a long match: the clock at 700 (1,400 s in, 140 new enemies a
// second; the ramp has released about 98,700 by then), all but the last 400
// slots of the pool released and squashed. Played on until every slot of the
// pool is in play and the match ends.
TEST(match_long, RandomKeysUntilTheWholePoolIsInPlay) {
  tg::dane();
  tg::dzwieki_na_niby();
  for (int gracze : {1, 2}) {
    int pelne = 0;
    for (unsigned ziarno = 1; ziarno <= 20 && !pelne; ziarno++) {
      SCOPED_TRACE(std::to_string(gracze) + " players, seed " + std::to_string(ziarno));
      tg::mecz(gracze, ziarno);
      const int juz = tupt_ile - 400;
      for (int i = 1; i <= juz; i++) tupt_zyje[i] = 0;
      ktory = juz;
      kills = juz;
      czas = 700;
      Dlugi d(gracze, ziarno);
      d.ktory_bylo = juz;
      EXPECT_TRUE(d.graj(600000)) << "the match did not end in 10 minutes";
      koniec_meczu();
      if (d.pula_pelna) pelne++;
      std::printf("%d players, seed %u: %lld ms played, %lld collision passes checked, %d of the pool in play\n",
                  gracze, ziarno, d.ms, d.przebiegi, static_cast<int>(ktory));
    }
    EXPECT_GT(pelne, 0) << "no match lasted until the whole pool was in play";
  }
  tg::pusc_wszystkie();
}
