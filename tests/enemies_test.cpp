// Enemy spawning and walking, and the cloud drift, in virtual time.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "base/state.h"
#include "game.h"
#include "game/enemies.h"
#include "vtimer.h"

namespace {

constexpr long kSekunda = 1193181;  // timer ticks per second

// A fresh match state with nothing in play. Player one is dead, so the
// collision passes that go_tupta runs after every move leave the enemies
// alone (kolizje_zorko does nothing without a living player one, and
// kolizje_wesko nothing in a one-player match).
void bez_graczy() {
  tg::reset(1);
  zor_zyje = 0;
  player_1 = 1;
}

// Puts slot i into play with the given position and direction.
void wrog(int i, int x, int y, int w_lewo) {
  tupt_x[i] = x;
  tupt_y[i] = y;
  tupt_lewo[i] = static_cast<std::uint8_t>(w_lewo);
  tupt_zyje[i] = 1;
}

// --------------------------------------------------------------------------
// Walking, turning and falling of one enemy.

struct Ruch {
  const char *opis;
  int x, y, lewo;  // start
  int wywolan;     // go_tupta calls
  int ex, ey, elewo;
};

void PrintTo(const Ruch &r, std::ostream *os) { *os << r.opis; }

class enemies_walk : public ::testing::TestWithParam<Ruch> {};

TEST_P(enemies_walk, AfterTicks) {
  const Ruch &r = GetParam();
  bez_graczy();
  wrog(1, r.x, r.y, r.lewo);
  ktory = 1;
  for (int n = 0; n < r.wywolan; n++) go_tupta();
  EXPECT_EQ(tupt_x[1], r.ex) << r.opis;
  EXPECT_EQ(tupt_y[1], r.ey) << r.opis;
  EXPECT_EQ(tupt_lewo[1], r.elewo) << r.opis;
  EXPECT_EQ(tupt_zyje[1], 1) << r.opis;
}

INSTANTIATE_TEST_SUITE_P(
    Table, enemies_walk,
    ::testing::Values(
        Ruch{"right from 608 steps to 609 and faces left after that same tick", 608, 385, 0, 1, 609, 385, 1},
        Ruch{"right from 608: back to 608 on the next tick", 608, 385, 0, 2, 608, 385, 1},
        Ruch{"right from 607 to 608 does not turn yet", 607, 385, 0, 1, 608, 385, 0},
        Ruch{"left from 0 steps to -1 and faces right", 0, 385, 1, 1, -1, 385, 0},
        Ruch{"left from 0: back to 0 on the next tick", 0, 385, 1, 2, 0, 385, 0},
        Ruch{"left from 1 to 0 does not turn yet", 1, 385, 1, 1, 0, 385, 1},
        Ruch{"paces between -1 and 609: back at -1 after 1220 ticks", -1, 385, 0, 1220, -1, 385, 0},
        Ruch{"the far turn comes after 610 ticks from -1", -1, 385, 0, 610, 609, 385, 1},
        Ruch{"beyond the left edge facing left: one step out, then turns", -500, 385, 1, 1, -501, 385, 0},
        Ruch{"beyond the left edge: walks in after turning", -500, 385, 1, 3, -499, 385, 0},
        Ruch{"beyond the right edge facing right: one step out, then turns", 1000, 385, 0, 1, 1001, 385, 1},
        Ruch{"beyond the right edge walking left", 1640, 385, 1, 100, 1540, 385, 1},
        Ruch{"falls from -100 to exactly 385 in 485 ticks, no sideways step", 608, -100, 0, 485, 608, 385, 0},
        Ruch{"one tick short of the floor", 608, -100, 0, 484, 608, 384, 0},
        Ruch{"walks only from the tick after landing", 608, -100, 0, 486, 609, 385, 1},
        Ruch{"falls from -32 in 417 ticks", 300, -32, 1, 417, 300, 385, 1},
        Ruch{"no turn while falling, even past the wall", 700, 384, 0, 1, 700, 385, 0},
        Ruch{"the turn past the wall comes with the first floor step", 700, 384, 0, 2, 701, 385, 1},
        Ruch{"no turn while falling, even past the left wall", -40, 300, 1, 85, -40, 385, 1}));

TEST(enemies, StompedAndWaitingSlotsStayPut) {
  bez_graczy();
  wrog(1, 100, 385, 0);
  wrog(2, 200, 385, 1);
  tupt_zyje[2] = 0;  // stomped: stays in its slot
  wrog(3, 300, 200, 0);
  tupt_zyje[3] = 0;  // stomped in the air: does not fall on
  wrog(4, 400, 385, 0);
  wrog(5, 500, 100, 0);  // alive but above ktory: not in play yet
  ktory = 4;
  for (int n = 0; n < 50; n++) go_tupta();
  EXPECT_EQ(tupt_x[1], 150);
  EXPECT_EQ(tupt_x[2], 200);
  EXPECT_EQ(tupt_y[3], 200);
  EXPECT_EQ(tupt_x[3], 300);
  EXPECT_EQ(tupt_zyje[2], 0);
  EXPECT_EQ(tupt_zyje[3], 0);
  EXPECT_EQ(tupt_x[4], 450);
  EXPECT_EQ(tupt_y[5], 100);
  EXPECT_EQ(tupt_x[5], 500);
}

TEST(enemies, SharedAnimationCounterHas11Steps) {
  bez_graczy();
  ktory = 0;
  ASSERT_EQ(klatka_g, 0);
  const int oczekiwane[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1};
  for (int v : oczekiwane) {
    go_tupta();
    EXPECT_EQ(klatka_g, v);
  }
}

// go_tupta ends with both collision passes, after the moves: an enemy that
// steps into a character kills it within the same tick.
TEST(enemies, CollisionPassesAfterTheMoves) {
  struct Przypadek {
    int gracze;
    bool wesko;  // the enemy walks into player two
  };
  for (Przypadek p : {Przypadek{1, false}, Przypadek{2, false}, Przypadek{2, true}}) {
    SCOPED_TRACE(std::to_string(p.gracze) + (p.wesko ? " players, into player two" : " players, into player one"));
    tg::reset(1);
    player_1 = p.gracze == 1 ? 1 : 0;
    zor_x = 300;
    zor_y = 385;
    wes_x = 500;
    wes_y = 385;
    // One pixel short of touching the character's body, walking at it.
    wrog(1, p.wesko ? 467 : 267, 385, 0);
    ktory = 1;
    go_tupta();
    EXPECT_EQ(zor_zyje, p.wesko ? 1 : 0);
    EXPECT_EQ(wes_zyje, p.wesko ? 0 : 1);
  }
}

// --------------------------------------------------------------------------
// Spawning.

TEST(enemies, ReleaseOnlySetsTheAliveFlag) {
  bez_graczy();
  wrog(7, 123, -45, 1);
  tupt_zyje[7] = 0;
  ktory = 6;
  tupt_dodaj();
  EXPECT_EQ(ktory, 7);
  EXPECT_EQ(tupt_zyje[7], 1);
  EXPECT_EQ(tupt_x[7], 123);
  EXPECT_EQ(tupt_y[7], -45);
  EXPECT_EQ(tupt_lewo[7], 1);
  EXPECT_EQ(tupt_zyje[8], 0);
}

TEST(enemies, SpawningStopsAtTheLastSlot) {
  bez_graczy();
  ktory = tupt_ile - 1;
  tupt_zyje[tupt_ile] = 0;
  tupt_dodaj();
  EXPECT_EQ(ktory, tupt_ile);
  EXPECT_EQ(tupt_zyje[tupt_ile], 1);
  for (int n = 0; n < 5; n++) tupt_dodaj();
  EXPECT_EQ(ktory, tupt_ile);

  // The same from the timer at a fast rate, with the whole pool moving.
  tg::reset(2);
  zor_zyje = 0;
  ktory = tupt_ile - 20;
  for (int i = 2; i <= tupt_ile; i++) tupt_zyje[i] = 0;
  install_int_ex(tupt_dodaj, 100);
  install_int_ex(go_tupta, 11931);
  vt::advance(100 * 200);
  EXPECT_EQ(ktory, tupt_ile);
  int zywe = 0;
  for (int i = tupt_ile - 19; i <= tupt_ile; i++) zywe += tupt_zyje[i];
  EXPECT_EQ(zywe, 20);
}

// The timer brings one enemy a second at the start's rate.
TEST(enemies, OneASecondFromInstallation) {
  bez_graczy();
  ktory = 1;
  install_int_ex(tupt_dodaj, kSekunda);
  vt::advance(kSekunda - 1);
  EXPECT_EQ(ktory, 1);
  vt::advance(1);
  EXPECT_EQ(ktory, 2);
  vt::advance(5 * kSekunda);
  EXPECT_EQ(ktory, 7);
}

// --------------------------------------------------------------------------
// Clouds.

struct Chmura {
  int k;
  void (*ruch)();
  long okres;      // timer ticks
  double sekundy;  // one crossing
};
const Chmura kChmury[] = {{1, chmur1_go, 119318, 70.5}, {2, chmur2_go, 59659, 35.25}, {3, chmur3_go, 39772, 23.5}};

TEST(enemies_clouds, WrapFrom640ToMinus64AtANewHeight) {
  for (const Chmura &c : kChmury) {
    SCOPED_TRACE("cloud " + std::to_string(c.k));
    tg::reset(1);
    for (int k = 1; k <= 3; k++) {
      chmur_x[k] = 100 * k;
      chmur_y[k] = 5 * k;
    }
    chmur_x[c.k] = 639;
    c.ruch();
    EXPECT_EQ(chmur_x[c.k], 640);
    EXPECT_EQ(chmur_y[c.k], 5 * c.k);  // the height changes only at the wrap

    // The wrap draws the new height through ran(10, 100), one draw.
    std::srand(77);
    const int y = 10 + std::rand() % 91;
    const int nastepny = std::rand();
    std::srand(77);
    c.ruch();
    EXPECT_EQ(chmur_x[c.k], -64);
    EXPECT_EQ(chmur_y[c.k], y);
    EXPECT_EQ(std::rand(), nastepny);
    c.ruch();
    EXPECT_EQ(chmur_x[c.k], -63);
    EXPECT_EQ(chmur_y[c.k], y);
    for (int k = 1; k <= 3; k++) {
      if (k == c.k) continue;
      EXPECT_EQ(chmur_x[k], 100 * k);
      EXPECT_EQ(chmur_y[k], 5 * k);
    }
  }
}

TEST(enemies_clouds, CrossingTakes705Calls) {
  for (const Chmura &c : kChmury) {
    SCOPED_TRACE("cloud " + std::to_string(c.k));
    tg::reset(3);
    chmur_x[c.k] = -64;
    install_int_ex(c.ruch, c.okres);
    vt::advance(705 * c.okres - 1);
    EXPECT_EQ(chmur_x[c.k], 640);
    vt::advance(1);
    EXPECT_EQ(chmur_x[c.k], -64);
    // 70.5 s, 35.25 s and 23.5 s, to within a millisecond.
    EXPECT_NEAR(static_cast<double>(vt::now()), c.sekundy * kSekunda, kSekunda / 1000.0);

    // Many crossings: x runs -64..640 and never stays at 641, the wrap comes
    // every 705 calls, and every new height lies in 10..100.
    int zawiniecia = 0;
    for (int n = 1; n <= 3 * 705; n++) {
      c.ruch();
      ASSERT_GE(chmur_x[c.k], -64);
      ASSERT_LE(chmur_x[c.k], 640);
      if (chmur_x[c.k] == -64) {
        zawiniecia++;
        EXPECT_EQ(n % 705, 0);
        EXPECT_GE(chmur_y[c.k], 10);
        EXPECT_LE(chmur_y[c.k], 100);
      }
    }
    EXPECT_EQ(zawiniecia, 3);
  }
}

}  // namespace
