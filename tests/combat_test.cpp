// Tests of the collision passes and the kill-streak rules: direct calls on a
// prepared arena, the message countdowns and a trampoline in virtual time, and
// a scripted two-player match through the real reset, start, frames and end.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/combat.h"
#include "game/enemies.h"
#include "game/match.h"
#include "game/players.h"
#include "vtimer.h"

namespace {

constexpr long kSekunda = 1193181;  // timer ticks in one second

// A quiet arena after a match reset: no enemy in play, player one standing at
// (100, 385), player two standing at (500, 385), the per-pass stomp count at 0
// as any pass leaves it, and no recorded calls.
void arena(int gracze) {
  tg::dzwieki_na_niby();
  tg::reset(7);
  player_1 = gracze == 1 ? 1 : 0;
  tupt_zyje[1] = 0;
  ktory = 0;
  zor_x = 100;
  zor_y = 385;
  wes_x = 500;
  wes_y = 385;
  multikill = 0;
  vt::clear_calls();
}

// Brings the next pool slot into play at (x, y); returns its number.
int wrog(int x, int y, int lewo = 0) {
  const int i = ktory + 1;
  tupt_x[i] = x;
  tupt_y[i] = y;
  tupt_lewo[i] = lewo;
  tupt_zyje[i] = 1;
  ktory = i;
  return i;
}

int dzwieki(SAMPLE *s) { return vt::count("play_sample", s); }

// Player one's pass with its feet row on the top row of `ile` enemies at y ey.
void stomp_gracza_1(int ey, int ile = 1) {
  zor_x = 200;
  zor_y = ey - 32;
  for (int j = 0; j < ile; j++) wrog(200 + 10 * j, ey);
  kolizje_zorko();
}

// Virtual time of the recorded calls of `what` for `handle`.
std::vector<long long> czasy(const std::string &what, const void *handle) {
  std::vector<long long> t;
  for (const vt::Call &c : vt::calls())
    if (c.what == what && c.handle == handle) t.push_back(c.time);
  return t;
}

// ---------------------------------------------------------------------------
// Stomps and deaths

struct Geometria {
  const char *opis;
  int ex, ey;  // the enemy, with player one at (200, 200)
  int lewo;    // player one's facing
  bool zgniata, ginie;
};

TEST(combat, StompAndDeathEdges) {
  const int px = 200, py = 200;
  const Geometria przypadki[] = {
      {"feet row on the enemy's top row", px, py + 32, 0, true, false},
      {"feet row 18 rows into the top band", px, py + 14, 0, true, false},
      {"feet row on the first row of the lower band", px, py + 13, 0, false, true},
      {"feet row one above the enemy", px, py + 33, 0, false, false},
      {"stomp, enemy 32 columns right", px + 32, py + 32, 0, true, false},
      {"stomp, enemy 32 columns left", px - 32, py + 32, 1, true, false},
      {"no stomp 33 columns right", px + 33, py + 32, 0, false, false},
      {"no stomp 33 columns left", px - 33, py + 32, 1, false, false},
      {"body hit 32 columns right", px + 32, py + 13, 1, false, true},
      {"body hit 32 columns left", px - 32, py + 13, 0, false, true},
      {"no body hit 33 columns right", px + 33, py + 13, 0, false, false},
      {"no body hit 33 columns left", px - 33, py + 13, 1, false, false},
      {"body box reaches up to the lower band at ey = py - 16", px - 32, py - 16, 0, false, true},
      {"enemy entirely below the character", px, py + 51, 0, false, false},
      // The lower band over the head (ey from py - 32 to py - 17): the head box only.
      {"head, facing right, ex = px - 24", px - 24, py - 20, 0, false, true},
      {"head, facing right, ex = px - 25", px - 25, py - 20, 0, false, false},
      {"head, facing right, ex = px + 32", px + 32, py - 20, 0, false, true},
      {"head, facing right, ex = px + 33", px + 33, py - 20, 0, false, false},
      {"head, facing left, ex = px + 23", px + 23, py - 20, 1, false, true},
      {"head, facing left, ex = px + 24", px + 24, py - 20, 1, false, false},
      {"head, facing left, ex = px - 32", px - 32, py - 20, 1, false, true},
      {"head, facing left, ex = px - 33", px - 33, py - 20, 1, false, false},
      {"head, lower band ends on the top row", px, py - 32, 0, false, true},
      {"head, lower band one row above", px, py - 33, 1, false, false},
      {"only the head box at ey = py - 17", px - 32, py - 17, 0, false, false},
  };
  for (const Geometria &g : przypadki) {
    SCOPED_TRACE(g.opis);
    arena(1);
    zor_x = px;
    zor_y = py;
    lewo = g.lewo;
    const int i = wrog(g.ex, g.ey);
    kolizje_zorko();
    EXPECT_EQ(tupt_zyje[i], g.zgniata ? 0 : 1);
    EXPECT_EQ(kills, g.zgniata ? 1 : 0);
    EXPECT_EQ(zor_zyje, g.ginie ? 0 : 1);
    EXPECT_EQ(dzwieki(kill_s), g.zgniata ? 1 : 0);
  }
}

TEST(combat, StompSquashesBouncesAndCounts) {
  arena(1);
  zor_x = 200;
  zor_y = 200;
  skocz_y = 150;
  combo = 2;
  const int i = wrog(215, 225);
  kolizje_zorko();
  EXPECT_EQ(tupt_zyje[i], 0);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(skocz_y, 25);
  EXPECT_EQ(combo, 3);
  EXPECT_EQ(tupt_die_x, 215);
  EXPECT_EQ(tupt_die_y, 225);
  EXPECT_EQ(multikill, 0);  // closed at the end of the pass
  EXPECT_EQ(zor_x, 200);    // a stomp moves nobody
  EXPECT_EQ(zor_y, 200);
  // Once, at full volume, centre pan, its own pitch, no loop.
  ASSERT_EQ(dzwieki(kill_s), 1);
  for (const vt::Call &c : vt::calls()) {
    if (c.what == "play_sample") {
      EXPECT_EQ(c.arg, ((255 * 1000LL + 128) * 10000LL + 1000) * 10 + 0);
    }
  }
}

// Killed by slot 3, player one goes on through the slots: it squashes slots 5
// and 7 (a multikill with its bonus), then the walls still hold it. Its next
// pass does nothing at all.
TEST(combat, DeathDoesNotStopTheSlotLoopAndLeavesAnInertPass) {
  arena(1);
  zor_x = 620;  // pushed past the right wall, over enemies on the floor
  zor_y = 353;
  skocz_y = 150;
  ktory = 2;                       // slots 1 and 2 squashed earlier
  const int morderca = wrog(652, 353);  // slot 3, at its right side
  ktory = 4;
  const int a = wrog(600, 385);  // slot 5
  ktory = 6;
  const int b = wrog(630, 385);  // slot 7
  ASSERT_EQ(morderca, 3);
  ASSERT_EQ(b, 7);
  kolizje_zorko();
  EXPECT_EQ(zor_zyje, 0);
  EXPECT_EQ(tupt_zyje[morderca], 1);
  EXPECT_EQ(tupt_zyje[a], 0);
  EXPECT_EQ(tupt_zyje[b], 0);
  EXPECT_EQ(kills, 2);
  EXPECT_EQ(skocz_y, 25);
  EXPECT_EQ(bonus_points, 20);  // two floor stomps in one pass
  EXPECT_EQ(multik_t, 3);
  EXPECT_EQ(multikill_tekst, 2);
  EXPECT_EQ(multikill_max, 2);
  EXPECT_TRUE(vt::installed(multik_tim));
  EXPECT_EQ(zor_x, 608);  // the wall clamp ran after the death
  EXPECT_EQ(dzwieki(kill_s), 2);
  EXPECT_EQ(dzwieki(die_s), 0);  // the death sound is not the pass's

  // Dead: squashes nothing, launches nothing, clamps nothing.
  vt::clear_calls();
  const int c = wrog(700, 385);
  zor_x = 700;
  zor_y = 353;
  kolizje_zorko();
  EXPECT_EQ(tupt_zyje[c], 1);
  EXPECT_EQ(kills, 2);
  EXPECT_EQ(zor_x, 700);
  zor_x = 0;
  zor_y = 337;
  kolizje_zorko();
  EXPECT_EQ(skocz_y, 25);
  EXPECT_EQ(tramp, 0);
  EXPECT_EQ(zor_zyje, 0);
  EXPECT_TRUE(vt::calls().empty());
}

// ---------------------------------------------------------------------------
// Bonus points and records

struct Seria {
  const char *opis;
  int lancuch;                           // multijumpkill before the first pass
  std::vector<std::vector<int>> przebiegi;  // per pass: the y of every enemy stomped in it
  int bonus, lancuch_po;
  int jumpk_t_po, multijumpk_t_po, multik_t_po;
  int jumpkill_max_po, multijumpkill_max_po, multikill_max_po;
};

TEST(combat, BonusTableAndRecords) {
  const Seria serie[] = {
      {"a jumpkill at y 300", 0, {{300}}, 85, 1, 3, 0, 0, 300, 1, 1},
      {"a second jumpkill of the chain at y 250", 0, {{300}, {250}}, 85 + 335, 2, 3, 3, 0, 250, 2, 1},
      {"a chain of three", 0, {{300}, {300}, {300}}, 3 * 85 + 200 + 300, 3, 3, 3, 0, 300, 3, 1},
      {"the first jumpkill of a match is the second of a chain", 1, {{300}}, 85 + 200, 2, 3, 3, 0, 300, 2, 1},
      {"two floor enemies in one pass", 0, {{385, 385}}, 20, 0, 0, 0, 3, 385, 1, 2},
      {"two falling enemies at y 200 in one pass", 0, {{200, 200}}, 590, 2, 3, 3, 3, 200, 2, 2},
      {"three floor enemies in one pass", 0, {{385, 385, 385}}, 30, 0, 0, 0, 3, 385, 1, 3},
      {"y 384 is a jumpkill worth 1", 0, {{384}}, 1, 1, 3, 0, 0, 384, 1, 1},
      {"y 385 is a floor stomp that breaks the chain", 3, {{385}}, 0, 0, 0, 0, 0, 385, 1, 1},
      {"a floor stomp between jumpkills restarts the chain", 0, {{300}, {385}, {300}}, 85 + 85, 1, 3, 0, 0, 300, 1, 1},
      {"a jumpkill above the top edge", 0, {{-40}}, 425, 1, 3, 0, 0, -40, 1, 1},
  };
  for (const Seria &s : serie) {
    SCOPED_TRACE(s.opis);
    arena(1);
    multijumpkill = s.lancuch;
    int stompy = 0;
    for (const std::vector<int> &p : s.przebiegi) {
      zor_x = 200;
      zor_y = p[0] - 32;
      for (size_t j = 0; j < p.size(); j++) wrog(200 + 10 * static_cast<int>(j), p[j]);
      kolizje_zorko();
      stompy += static_cast<int>(p.size());
    }
    EXPECT_EQ(kills, stompy);
    EXPECT_EQ(combo, stompy);
    EXPECT_EQ(bonus_points, s.bonus);
    EXPECT_EQ(multijumpkill, s.lancuch_po);
    EXPECT_EQ(jumpk_t, s.jumpk_t_po);
    EXPECT_EQ(multijumpk_t, s.multijumpk_t_po);
    EXPECT_EQ(multik_t, s.multik_t_po);
    EXPECT_EQ(jumpkill_max, s.jumpkill_max_po);
    EXPECT_EQ(multijumpkill_max, s.multijumpkill_max_po);
    EXPECT_EQ(multikill_max, s.multikill_max_po);
    if (s.multijumpk_t_po) {
      EXPECT_EQ(multijumpkill_tekst, s.multijumpkill_max_po);
    }
    if (s.multik_t_po) {
      EXPECT_EQ(multikill_tekst, s.multikill_max_po);
    }
    EXPECT_EQ(vt::period(jumpk_tim), s.jumpk_t_po ? kSekunda : 0);
    EXPECT_EQ(vt::period(multijumpk_tim), s.multijumpk_t_po ? kSekunda : 0);
    EXPECT_EQ(vt::period(multik_tim), s.multik_t_po ? kSekunda : 0);
    EXPECT_EQ(dzwieki(kill_s), stompy);
  }
}

// The bonus points stop at the int limit, whichever addition reaches it, and
// the head-up display then shows the limit.
TEST(combat, BonusPointsStopAtTheIntLimit) {
  struct Krawedz {
    const char *opis;
    int bonus, lancuch;  // bonus points and multijumpkill before the pass
    std::vector<int> y;  // the enemies stomped in the pass
    int bonus_po;
  };
  constexpr int kMax = 2147483647;
  const Krawedz krawedzie[] = {
      {"a jumpkill just fits", kMax - 85, 0, {300}, kMax},
      {"a jumpkill one over", kMax - 84, 0, {300}, kMax},
      {"the chain's 100 x n past the limit", kMax - 1000, 6550, {300}, kMax},
      {"a chain so long that 100 x n alone overflows", 5, 30000000, {300}, kMax},
      {"a multikill's 10 each past the limit", kMax - 5, 0, {385, 385}, kMax},
      {"at the limit already", kMax, 10, {300, 300}, kMax},
      {"below the limit the sum is exact", kMax - 1000, 2, {300}, kMax - 1000 + 85 + 300},
  };
  BITMAP *b = nullptr;
  for (const Krawedz &k : krawedzie) {
    SCOPED_TRACE(k.opis);
    arena(1);
    bonus_points = k.bonus;
    multijumpkill = k.lancuch;
    zor_x = 200;
    zor_y = k.y[0] - 32;
    for (size_t j = 0; j < k.y.size(); j++) wrog(200 + 10 * static_cast<int>(j), k.y[j]);
    kolizje_zorko();
    EXPECT_EQ(bonus_points, k.bonus_po);
    if (!b) {
      tg::dane();
      b = tg::bufor_testowy();
    }
    klatka_meczu(b);
    EXPECT_EQ(bonus_points, k.bonus_po);
    EXPECT_EQ(punkty, k.bonus_po);  // the coin count holds at the limit too
  }
}

// Player two's multikill earns its bonus and message, but only player one's
// pass folds records, and the close of player two's own pass clears it first.
TEST(combat, PlayerTwosStreaksReachOnlySomeRecords) {
  arena(2);
  wes_x = 500;
  wes_y = 353;
  wrog(500, 385);
  wrog(520, 385);
  kolizje_wesko();
  EXPECT_EQ(kills, 2);
  EXPECT_EQ(skocz_y_wes, 25);
  EXPECT_EQ(bonus_points, 20);
  EXPECT_EQ(multik_t, 3);
  EXPECT_EQ(multikill_tekst, 2);
  EXPECT_EQ(multikill_max, 1);
  kolizje_zorko();
  EXPECT_EQ(multikill_max, 1);

  // A jumpkill of player two, second of a chain: the height and the chain
  // reach their records at player one's next pass.
  multijumpkill = 1;
  wes_y = 300 - 32;
  wrog(500, 300);
  kolizje_wesko();
  EXPECT_EQ(jumpkill, 300);
  EXPECT_EQ(multijumpkill, 2);
  EXPECT_EQ(jumpkill_max, 385);
  EXPECT_EQ(multijumpkill_max, 1);
  EXPECT_EQ(bonus_points, 20 + 85 + 200);
  kolizje_zorko();
  EXPECT_EQ(jumpkill_max, 300);
  EXPECT_EQ(multijumpkill_max, 2);
}

// The enemy tick runs player one's pass, then player two's: one stomp each in
// the same tick is no multikill, but both jumpkills count in one chain.
TEST(combat, StompsOfBothPlayersInOneTickAreNoMultikill) {
  arena(2);
  multijumpkill = 0;
  zor_x = 100;
  zor_y = 200;
  wes_x = 500;
  wes_y = 200;
  const int a = wrog(100, 231);  // falls to 232 in the tick
  const int b = wrog(500, 231);
  go_tupta();
  EXPECT_EQ(tupt_zyje[a], 0);
  EXPECT_EQ(tupt_zyje[b], 0);
  EXPECT_EQ(kills, 2);
  EXPECT_EQ(combo, 2);
  EXPECT_EQ(multik_t, 0);
  EXPECT_FALSE(vt::installed(multik_tim));
  EXPECT_EQ(multijumpkill, 2);
  EXPECT_EQ(bonus_points, 153 + 153 + 200);
  EXPECT_EQ(skocz_y, 25);
  EXPECT_EQ(skocz_y_wes, 25);
}

// ---------------------------------------------------------------------------
// Message countdowns

struct Odliczanie {
  const char *nazwa;
  int_v &t;
  vt::Routine routine;
  void (*wyzwol)();  // one stomp pass that starts this message
};

const Odliczanie odliczania[] = {
    {"jumpkill", jumpk_t, jumpk_tim, [] { multijumpkill = 0; stomp_gracza_1(300); }},
    {"multijumpkill", multijumpk_t, multijumpk_tim, [] { multijumpkill = 1; stomp_gracza_1(300); }},
    {"multikill", multik_t, multik_tim, [] { stomp_gracza_1(385, 2); }},
};

TEST(combat, MessageShowsThreeSecondsWhenArmedFresh) {
  for (const Odliczanie &o : odliczania) {
    SCOPED_TRACE(o.nazwa);
    arena(1);
    o.wyzwol();
    ASSERT_EQ(o.t, 3);
    ASSERT_EQ(vt::period(o.routine), kSekunda);
    vt::advance(kSekunda - 1);
    EXPECT_EQ(o.t, 3);
    vt::advance(1);
    EXPECT_EQ(o.t, 2);
    vt::advance(kSekunda);
    EXPECT_EQ(o.t, 1);
    vt::advance(kSekunda - 1);
    EXPECT_EQ(o.t, 1);
    EXPECT_TRUE(vt::installed(o.routine));
    vt::advance(1);
    EXPECT_EQ(o.t, 0);
    EXPECT_FALSE(vt::installed(o.routine));
    EXPECT_EQ(czasy("remove_int", reinterpret_cast<const void *>(o.routine)),
              std::vector<long long>{3 * kSekunda});
    vt::advance(5 * kSekunda);
    EXPECT_EQ(o.t, 0);
  }
}

// Armed again half way through its second second: back to 3, but the routine
// keeps its rhythm, so the message ends four seconds after the first arming.
TEST(combat, MessageReArmedKeepsItsRhythm) {
  for (const Odliczanie &o : odliczania) {
    SCOPED_TRACE(o.nazwa);
    arena(1);
    o.wyzwol();
    vt::advance(kSekunda + kSekunda / 2);
    ASSERT_EQ(o.t, 2);
    o.wyzwol();
    EXPECT_EQ(o.t, 3);
    EXPECT_EQ(vt::period(o.routine), kSekunda);
    vt::advance(kSekunda / 2);  // 2 s after the first arming, less one tick
    EXPECT_EQ(o.t, 3);
    vt::advance(1);
    EXPECT_EQ(o.t, 2);
    vt::advance(kSekunda);
    EXPECT_EQ(o.t, 1);
    vt::advance(kSekunda);
    EXPECT_EQ(o.t, 0);
    EXPECT_EQ(czasy("remove_int", reinterpret_cast<const void *>(o.routine)),
              std::vector<long long>{4 * kSekunda});
  }
}

// A match reset while a message runs: the countdown reads 0 at once, and the
// routine removes itself at its next call without showing anything.
TEST(combat, ResetLeavesARunningCountdownToRemoveItself) {
  for (const Odliczanie &o : odliczania) {
    SCOPED_TRACE(o.nazwa);
    arena(1);
    o.wyzwol();
    vt::advance(kSekunda);
    ASSERT_EQ(o.t, 2);
    reset_meczu();
    EXPECT_EQ(o.t, 0);
    EXPECT_TRUE(vt::installed(o.routine));
    vt::advance(kSekunda - 1);
    EXPECT_EQ(o.t, 0);
    vt::advance(1);
    EXPECT_EQ(o.t, 0);
    EXPECT_FALSE(vt::installed(o.routine));
    EXPECT_EQ(czasy("remove_int", reinterpret_cast<const void *>(o.routine)),
              std::vector<long long>{2 * kSekunda});
  }
}

// ---------------------------------------------------------------------------
// Between the two characters

struct Para {
  const char *opis;
  int zx, zy, wx, wy;
  int skok_po, skok_wes_po;  // phases after both passes (150 before)
  int zx_po, wx_po;
  int skoki;  // jump sounds
  int lancuch_po;
};

// Both passes, in the order the ticks run them.
void oba_przebiegi() {
  kolizje_zorko();
  kolizje_wesko();
}

// Both passes on two characters placed as the case says, then what the case expects.
void sprawdz_pare(const Para &p) {
  SCOPED_TRACE(p.opis);
  arena(2);
  zor_x = p.zx;
  zor_y = p.zy;
  wes_x = p.wx;
  wes_y = p.wy;
  skocz_y = 150;
  skocz_y_wes = 150;
  multijumpkill = 3;
  oba_przebiegi();
  EXPECT_EQ(skocz_y, p.skok_po);
  EXPECT_EQ(skocz_y_wes, p.skok_wes_po);
  EXPECT_EQ(zor_x, p.zx_po);
  EXPECT_EQ(wes_x, p.wx_po);
  EXPECT_EQ(zor_y, p.zy);
  EXPECT_EQ(wes_y, p.wy);
  EXPECT_EQ(dzwieki(jump_s), p.skoki);
  EXPECT_EQ(multijumpkill, p.lancuch_po);
}

TEST(combat, HeadBounces) {
  const Para pary[] = {
      // Player one on player two's head: both passes bounce, nobody is pushed.
      {"one on two, same column", 100, 300, 100, 332, 0, 101, 100, 100, 2, 0},
      {"one on two, 32 columns right", 132, 300, 100, 332, 0, 101, 132, 100, 2, 0},
      {"one on two, 32 columns left", 68, 300, 100, 332, 0, 101, 68, 100, 2, 0},
      {"one on two, 33 columns right", 133, 300, 100, 332, 150, 150, 133, 100, 0, 3},
      {"one on two, 33 columns left", 67, 300, 100, 332, 150, 150, 67, 100, 0, 3},
      {"one a row above two", 100, 299, 100, 332, 150, 150, 100, 100, 0, 3},
      // Player two on player one's head.
      {"two on one, same column", 100, 332, 100, 300, 101, 0, 100, 100, 2, 0},
      {"two on one, 33 columns", 133, 332, 100, 300, 150, 150, 133, 100, 0, 3},
      // At 32 columns the side push also holds: the first pass bounces and
      // pushes them 34 apart, so the second pass does not bounce again.
      {"two on one, one 32 columns right", 132, 332, 100, 300, 101, 0, 133, 99, 1, 0},
      {"two on one, one 32 columns left", 100, 332, 132, 300, 101, 0, 99, 133, 1, 0},
  };
  for (const Para &p : pary) sprawdz_pare(p);
}

TEST(combat, SidePushes) {
  const Para pary[] = {
      {"one against two's left side", 100, 385, 132, 385, 150, 150, 99, 133, 0, 3},
      {"two against one's left side", 132, 385, 100, 385, 150, 150, 133, 99, 0, 3},
      {"31 apart: no push", 100, 385, 131, 385, 150, 150, 100, 131, 0, 3},
      {"already 34 apart", 100, 385, 134, 385, 150, 150, 100, 134, 0, 3},
      // Player two from 32 rows above player one to 31 rows below.
      {"two 31 rows lower", 100, 300, 132, 331, 150, 150, 99, 133, 0, 3},
      {"two 32 rows lower", 100, 300, 132, 332, 0, 101, 100, 132, 2, 0},  // a head bounce instead
      {"two 32 rows higher", 100, 300, 132, 268, 101, 0, 99, 133, 1, 0},
      {"two 33 rows higher", 100, 300, 132, 267, 150, 150, 100, 132, 0, 3},
      {"two 31 rows lower, on the right", 132, 300, 100, 331, 150, 150, 133, 99, 0, 3},
      {"two 33 rows higher, on the right", 132, 300, 100, 267, 150, 150, 132, 100, 0, 3},
  };
  for (const Para &p : pary) sprawdz_pare(p);
}

// A push near a wall: the pushed character stands outside until its own pass.
TEST(combat, WallClampAfterAPush) {
  struct Przypadek {
    const char *opis;
    bool najpierw_gracz_1;
    int zx, wx;
    int zx_po_1, wx_po_1;  // after the first pass
    int zx_po_2, wx_po_2;  // after the other one
  };
  const Przypadek przypadki[] = {
      {"player one pushes two past the left wall", true, 32, 0, 33, -1, 33, 0},
      {"player one pushes two past the right wall", true, 576, 608, 575, 609, 575, 608},
      {"player two pushes one past the left wall", false, 0, 32, -1, 33, 0, 33},
      {"player two pushes one past the right wall", false, 608, 576, 609, 575, 608, 575},
      {"the pusher is clamped by its own pass", true, 0, 32, 0, 33, 0, 33},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.opis);
    arena(2);
    zor_x = p.zx;
    wes_x = p.wx;
    p.najpierw_gracz_1 ? kolizje_zorko() : kolizje_wesko();
    EXPECT_EQ(zor_x, p.zx_po_1);
    EXPECT_EQ(wes_x, p.wx_po_1);
    p.najpierw_gracz_1 ? kolizje_wesko() : kolizje_zorko();
    EXPECT_EQ(zor_x, p.zx_po_2);
    EXPECT_EQ(wes_x, p.wx_po_2);
  }
}

// ---------------------------------------------------------------------------
// Trampolines

TEST(combat, TrampolineRanges) {
  struct Przypadek {
    int x, y;
    int lewa, prawa;  // which countdown the launch sets
  };
  const Przypadek przypadki[] = {
      {-10, 337, 1, 0}, {32, 337, 1, 0}, {-11, 337, 0, 0}, {33, 337, 0, 0},
      {576, 337, 0, 1}, {650, 337, 0, 1}, {575, 337, 0, 0}, {651, 337, 0, 0},
      {0, 336, 0, 0},   {0, 338, 0, 0},  {600, 336, 0, 0}, {600, 338, 0, 0},
  };
  for (int gracz = 1; gracz <= 2; gracz++) {
    for (const Przypadek &p : przypadki) {
      SCOPED_TRACE("player " + std::to_string(gracz) + " at (" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ")");
      arena(2);
      int_v &x = gracz == 1 ? zor_x : wes_x;
      int_v &y = gracz == 1 ? zor_y : wes_y;
      int_v &skok = gracz == 1 ? skocz_y : skocz_y_wes;
      int_v &inny_skok = gracz == 1 ? skocz_y_wes : skocz_y;
      // The other character stands in the middle of the arena.
      (gracz == 1 ? wes_x : zor_x) = 300;
      x = p.x;
      y = p.y;
      skok = 150;
      inny_skok = 150;
      combo = 4;
      combo_max = 2;
      multijumpkill = 3;
      gracz == 1 ? kolizje_zorko() : kolizje_wesko();
      const bool start = p.lewa || p.prawa;
      EXPECT_EQ(skok, start ? -100 : 150);
      EXPECT_EQ(inny_skok, 150);
      EXPECT_EQ(tramp, p.lewa ? 10 : 0);
      EXPECT_EQ(tramp2, p.prawa ? 10 : 0);
      EXPECT_EQ(dzwieki(tramp_s), start ? 1 : 0);
      EXPECT_EQ(multijumpkill, start ? 0 : 3);
      EXPECT_EQ(combo, start ? 0 : 4);
      EXPECT_EQ(combo_max, start ? 4 : 2);
      EXPECT_EQ(x, std::clamp(p.x, 0, 608));  // the walls come after the launch
    }
  }
  // A launch with a combo below the record leaves the record.
  arena(1);
  zor_x = 0;
  zor_y = 337;
  combo = 1;
  combo_max = 2;
  kolizje_zorko();
  EXPECT_EQ(combo, 0);
  EXPECT_EQ(combo_max, 2);
}

// Player one jumps on the left trampoline and stays over it: the real arcs in
// virtual time carry it between y 337 and y 137, and every launch plays the
// trampoline sound, clears the chain and ends the combo.
TEST(combat, TrampolineBouncesBetween337And137) {
  arena(1);
  zor_x = 10;
  install_int_ex(zorko_go, 5965);
  tg::klawisz(KEY_UP, true);
  vt::advance_ms(20);
  tg::klawisz(KEY_UP, false);

  int najnizej = -1000, najwyzej = 1000;  // lowest and highest y after the first launch
  int startow = 0;
  long long ostatni = -1;
  std::vector<long long> starty;
  bool uzbroj = false;
  for (int krok = 0; krok < 6 * 1000 * 10; krok++) {  // 6 seconds in steps of 0.1 ms
    vt::advance(119);
    const std::vector<long long> t = czasy("play_sample", tramp_s);
    if (static_cast<int>(t.size()) > startow) {
      // A pass that runs again before the next arc step launches again from
      // the same place: count the launches, not the sounds.
      for (size_t j = startow; j < t.size(); j++)
        if (ostatni < 0 || t[j] - ostatni > kSekunda / 10) starty.push_back(t[j]);
      ostatni = t.back();
      startow = static_cast<int>(t.size());
      EXPECT_EQ(combo, 0);
      EXPECT_EQ(multijumpkill, 0);
      uzbroj = true;
    }
    if (uzbroj && zor_y < 250) {
      // Well clear of the trampoline: a combo and a chain for the next launch to end.
      combo = static_cast<int>(starty.size()) + 1;
      multijumpkill = 2;
      uzbroj = false;
    }
    if (!starty.empty()) {
      najnizej = std::max<int>(najnizej, zor_y);
      najwyzej = std::min<int>(najwyzej, zor_y);
    }
    ASSERT_EQ(gora, 1);
  }
  EXPECT_EQ(najnizej, 337);
  EXPECT_EQ(najwyzej, 137);
  ASSERT_GE(starty.size(), 4u);
  // The first launch on the way up from the floor, then one every bounce
  // (200 pixels up at 500 down to 100 a second, 200 down from 200 to 600).
  for (size_t j = 1; j < starty.size(); j++) {
    EXPECT_GT(starty[j] - starty[j - 1], kSekunda * 13 / 10);
    EXPECT_LT(starty[j] - starty[j - 1], kSekunda * 14 / 10);
  }
  EXPECT_EQ(combo_max, static_cast<int>(starty.size()));
  EXPECT_EQ(zor_x, 10);
}

// ---------------------------------------------------------------------------
// Who takes part

// In a one-player match player two stands wherever the reset or the start
// left it and nothing touches it: no bounce, no push, no stomp, no death, no
// trampoline and no wall.
TEST(combat, PlayerTwoTakesNoPartInAOnePlayerMatch) {
  struct Przypadek {
    const char *opis;
    int zx, zy, wx, wy;
    int ex, ey;  // an enemy, or ex < -1000 for none
  };
  const Przypadek przypadki[] = {
      {"two under one's feet", 100, 300, 100, 332, -5000, 0},
      {"two on one's head", 100, 332, 100, 300, -5000, 0},
      {"two at one's right side", 100, 385, 132, 385, -5000, 0},
      {"two at one's left side", 132, 385, 100, 385, -5000, 0},
      {"two over an enemy", 400, 385, 100, 200, 100, 232},
      {"an enemy at two's side", 400, 385, 100, 200, 132, 200},
      {"an enemy on two's head", 400, 385, 100, 200, 100, 180},
      {"two over the left trampoline, past the wall", 400, 385, -5, 337, -5000, 0},
      {"two over the right trampoline, past the wall", 100, 385, 640, 337, -5000, 0},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.opis);
    arena(1);
    zor_x = p.zx;
    zor_y = p.zy;
    wes_x = p.wx;
    wes_y = p.wy;
    skocz_y = 150;
    skocz_y_wes = 150;
    const int i = p.ex > -1000 ? wrog(p.ex, p.ey) : 0;
    kolizje_zorko();
    kolizje_wesko();
    go_tupta();
    zorko_go();
    EXPECT_EQ(wes_x, p.wx);
    EXPECT_EQ(wes_y, p.wy);
    EXPECT_EQ(skocz_y_wes, 150);
    EXPECT_EQ(wes_zyje, 1);
    EXPECT_EQ(zor_zyje, 1);
    EXPECT_EQ(zor_x, p.zx);
    EXPECT_EQ(skocz_y, 150);
    EXPECT_EQ(kills, 0);
    if (i) {
      EXPECT_EQ(tupt_zyje[i], 1);
    }
    EXPECT_EQ(tramp, 0);
    EXPECT_EQ(tramp2, 0);
    EXPECT_EQ(dzwieki(jump_s), 0);
  }
}

// Player two's pass stops with player one's death, not with its own.
TEST(combat, PlayerTwosPassFollowsPlayerOnesLife) {
  // Player one dead: player two's pass does nothing.
  arena(2);
  zor_zyje = 0;
  wes_x = 620;
  wes_y = 353;
  const int a = wrog(600, 385);
  kolizje_wesko();
  EXPECT_EQ(tupt_zyje[a], 1);
  EXPECT_EQ(wes_x, 620);

  // Player two dead: its pass still squashes, launches and clamps, and
  // neither pass bounces or pushes the characters.
  arena(2);
  wes_zyje = 0;
  wes_x = 620;
  wes_y = 353;
  const int b = wrog(600, 385);
  kolizje_wesko();
  EXPECT_EQ(tupt_zyje[b], 0);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(wes_x, 608);
  wes_x = 650;
  wes_y = 337;
  kolizje_wesko();
  EXPECT_EQ(skocz_y_wes, -100);
  EXPECT_EQ(tramp2, 10);
  EXPECT_EQ(wes_x, 608);
  zor_x = 300;
  zor_y = 300;
  wes_x = 300;
  wes_y = 332;
  skocz_y = 150;
  oba_przebiegi();
  wes_x = 332;
  wes_y = 300;
  oba_przebiegi();
  EXPECT_EQ(skocz_y, 150);
  EXPECT_EQ(zor_x, 300);
  EXPECT_EQ(wes_x, 332);
  EXPECT_EQ(dzwieki(jump_s), 0);
  EXPECT_EQ(wes_zyje, 0);
}

}  // namespace


// ---------------------------------------------------------------------------
// A scripted two-player match: the real reset, start, frame passes, ticks and
// end, with held keys like a recorded demo. The regression test of the rules:
// every number compared at the end is worked out below from the rules alone.
//
// Times are virtual milliseconds since the match was chosen in the menu; the
// match starts at 200 (the menu's pause), and from there the clock steps at
// 2200, 4200, ... and slot k + 1 of the pool enters at 200 + 1000 k (slot 1 at
// the start). Between two entries the enemy tick runs exactly 100 times, so a
// floor enemy walks 100 pixels a second. After the reset of seed 2024 the
// slots that enter during the match are overwritten:
//
//   slot 1  the reset's own: the floor at x 50, walking right
//   slot 2  D: the floor at x 700, walking left      (enters at 1200)
//   slot 3  E: the floor at x 620, walking left      (enters at 2200, 20 pixels behind D)
//   slot 6  C: the floor at x -85, walking right     (enters at 5200)
//   slot 7  A: in the air at (10, 169)               (enters at 6200)
//   slot 8  B: in the air at (352, 317)              (enters at 7200)
//   slot 9  F: the floor at x -400, walking right    (enters at 8200)
//   slots 4, 5 and 10 on: parked on the floor at x 5000, walking left (24 s away)
//
// Both characters fall in from y -32 and stand on the floor by 1100, player
// one at x 256, player two at x 352.
//
// 1. 1350 player one jumps. Slot 1 walks under it and its feet come down on
//    it: a floor stomp. kills 1, combo 1, bonus 0, chain 0. It bounces and
//    lands (combo_max stays 1: a combo of 1 is not above it).
// 2. 3300-4530 player one walks left 246 pixels to x 10, over the left
//    trampoline. 3920 player two jumps; D and E walk under it side by side and
//    it comes down on both in one pass: two floor stomps and a multikill of
//    2. kills 3, combo 2 (the frame loop makes combo_max 2), bonus 20. It is
//    player two's multikill: its own pass clears it, so multikill_max stays 1.
//    Player two lands: combo 0.
// 3. 5240 player one jumps on the trampoline; at y 337 it is launched (combo
//    0, chain 0) and rises to y 137. A enters at 6200 with its top band round
//    player one's feet near the top: the first pass after it entered, before
//    any enemy tick moves it, squashes it at y 169. A jumpkill, first of the
//    chain: 385 - 169 = 216. kills 4, combo 1, chain 1, bonus 236.
// 4. 6300-6900 player one walks right 120 pixels to x 130, off the trampoline,
//    still high in the air after the stomp's bounce. 6690 player two jumps;
//    B enters at 7200 round its feet near the top of its jump: a jumpkill at
//    y 317, second of the chain: 385 - 317 + 100 x 2 = 268. kills 5, combo 2,
//    chain 2, bonus 504.
// 5. Player one comes down on C, which has walked to under x 130: a floor
//    stomp. kills 6, combo 3, chain 0. Both land around 8150: combo_max 3.
// 6. F walks into player one, standing at x 130: its x reaches 98 (the body
//    boxes 32 columns apart) 498 enemy ticks after it entered, at 13180.
//    Player one dies and the match ends there.
//
// At the end: kills 6, combo_max 3, bonus_points 216 + 268 + 20 = 504, the
// clock 7 (six steps, the last at 12200), and the coin count of the last
// frame (6 - 7) x 3 + 504 = 501. The records: the highest jumpkill at y 169,
// the longest chain 2, the best multikill still 1.

namespace {

struct Ruch {
  int ms;
  int klawisz;
  bool wcisniety;
};

long long ms_teraz() { return vt::now() * 1000 / kSekunda; }

// A stomp as the frames saw it: how many enemies and what they earned.
struct Zdarzenie {
  int kills, bonus;
  bool operator==(const Zdarzenie &) const = default;
};

TEST(combat_match, ScriptedTwoPlayerMatch) {
  tg::dane();
  tg::dzwieki_na_niby();
  tg::mecz(2, 2024);
  auto ustaw = [](int i, int x, int y, int lewo) {
    tupt_x[i] = x;
    tupt_y[i] = y;
    tupt_lewo[i] = lewo;
  };
  ustaw(2, 700, 385, 1);   // D
  ustaw(3, 620, 385, 1);   // E
  ustaw(6, -85, 385, 0);   // C
  ustaw(7, 10, 169, 0);    // A
  ustaw(8, 352, 317, 0);   // B
  ustaw(9, -400, 385, 0);  // F
  for (int i : {4, 5}) ustaw(i, 5000, 385, 1);
  for (int i = 10; i <= 40; i++) ustaw(i, 5000, 385, 1);

  const std::vector<Ruch> skrypt = {
      {1350, KEY_UP, true},    {1400, KEY_UP, false},     // 1: over slot 1
      {3300, KEY_LEFT, true},  {4530, KEY_LEFT, false},   // 2: to the trampoline
      {3920, KEY_W, true},     {3970, KEY_W, false},      // 2: onto D and E
      {5240, KEY_UP, true},    {5290, KEY_UP, false},     // 3: the trampoline, A
      {6300, KEY_RIGHT, true}, {6900, KEY_RIGHT, false},  // 4: off it, over C
      {6690, KEY_W, true},     {6740, KEY_W, false},      // 4: B
  };

  BITMAP *b = tg::bufor_testowy();
  std::vector<Ruch> kolejka = skrypt;
  std::sort(kolejka.begin(), kolejka.end(), [](const Ruch &x, const Ruch &y) { return x.ms < y.ms; });
  size_t nastepny = 0;
  std::vector<Zdarzenie> zdarzenia;
  int kills_przed = 0, bonus_przed = 0;
  while (mecz_trwa() && ms_teraz() < 20000) {
    while (nastepny < kolejka.size() && kolejka[nastepny].ms <= ms_teraz()) {
      tg::klawisz(kolejka[nastepny].klawisz, kolejka[nastepny].wcisniety);
      nastepny++;
    }
    klatka_meczu(b);
    vt::advance_ms(5);
    if (kills != kills_przed) {
      zdarzenia.push_back({kills - kills_przed, bonus_points - bonus_przed});
      kills_przed = kills;
      bonus_przed = bonus_points;
    }
  }
  const long long koniec = ms_teraz();
  koniec_meczu();

  const std::vector<Zdarzenie> oczekiwane = {
      {1, 0},    // 1: slot 1, a floor stomp
      {2, 20},   // 2: D and E, player two's multikill
      {1, 216},  // 3: A, a jumpkill at y 169
      {1, 268},  // 4: B, a jumpkill at y 317, second of the chain
      {1, 0},    // 5: C, a floor stomp
  };
  EXPECT_EQ(zdarzenia, oczekiwane);

  EXPECT_EQ(zor_zyje, 0);
  EXPECT_EQ(wes_zyje, 1);
  EXPECT_GE(koniec, 13180);
  EXPECT_LE(koniec, 13190);
  EXPECT_EQ(kills, 6);
  EXPECT_EQ(combo_max, 3);
  EXPECT_EQ(bonus_points, 504);
  EXPECT_EQ(czas, 7);
  EXPECT_EQ(punkty, 501);

  EXPECT_EQ(jumpkill, 317);
  EXPECT_EQ(jumpkill_max, 169);
  EXPECT_EQ(jumpkill_pokaz, 169);
  EXPECT_EQ(multijumpkill_max, 2);
  EXPECT_EQ(multijumpkill_tekst, 2);
  EXPECT_EQ(multikill_max, 1);
  EXPECT_EQ(multikill_tekst, 2);
  // Every message ran out and its countdown removed itself.
  EXPECT_EQ(jumpk_t, 0);
  EXPECT_EQ(multijumpk_t, 0);
  EXPECT_EQ(multik_t, 0);
  EXPECT_FALSE(vt::installed(jumpk_tim));
  EXPECT_FALSE(vt::installed(multijumpk_tim));
  EXPECT_FALSE(vt::installed(multik_tim));

  for (int i : {1, 2, 3, 6, 7, 8}) EXPECT_EQ(tupt_zyje[i], 0) << "slot " << i;
  for (int i : {4, 5, 9}) EXPECT_EQ(tupt_zyje[i], 1) << "slot " << i;
  EXPECT_EQ(tupt_x[9], 98);  // F, 32 columns left of player one
  EXPECT_EQ(zor_x, 130);
  EXPECT_EQ(wes_x, 352);
  EXPECT_EQ(tupt_die_y, 385);  // C, the last one squashed
  EXPECT_GE(tupt_die_x, 130 - 32);
  EXPECT_LE(tupt_die_x, 130 + 32);

  EXPECT_EQ(dzwieki(kill_s), 6);
  EXPECT_EQ(dzwieki(jump_s), 4);  // four jumps from the floor, no head bounce
  const std::vector<long long> trampolina = czasy("play_sample", tramp_s);
  ASSERT_FALSE(trampolina.empty());
  EXPECT_LT(trampolina.back() - trampolina.front(), kSekunda / 100);  // one launch
  EXPECT_GT(trampolina.front(), 5240LL * kSekunda / 1000);
  EXPECT_LT(trampolina.front(), 5500LL * kSekunda / 1000);
}

}  // namespace
