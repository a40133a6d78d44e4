// The player tick (walking, facing, walk frames, jump start, re-timing of the
// arcs, deaths) and the jump arcs of both characters, in virtual time.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "game/players.h"
#include "vtimer.h"

namespace {

constexpr long kGracz = 5965;          // one player tick: 200 a second
constexpr double kSekunda = 1193181.0;  // timer ticks per second

const void *uchwyt(vt::Routine r) { return reinterpret_cast<const void *>(r); }

// One character as the tests see it: its keys, its variables, its arc and the
// match it plays in.
struct Gracz {
  const char *nazwa;
  int prawo_k, lewo_k, skok_k;
  int_v &x, &y, &skok;
  flag_v &gora, &lewo, &klatka, &zyje;
  short_v &licz;
  vt::Routine luk;
  int gracze;  // 1: a one-player match will do; 2: player two needs two players
};

const Gracz zorko{"player one", KEY_RIGHT, KEY_LEFT, KEY_UP, zor_x, zor_y, skocz_y,
                  gora, lewo, klatka, zor_zyje, licz, zor_jump, 1};
const Gracz wesko{"player two", KEY_D, KEY_A, KEY_W, wes_x, wes_y, skocz_y_wes,
                  gora_wes, lewo_wes, klatka_wes, wes_zyje, licz_wes, wes_jump, 2};
const Gracz *const oba[] = {&zorko, &wesko};

class players : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::biblioteka();
    tg::dzwieki_na_niby();
  }
  void TearDown() override { tg::pusc_wszystkie(); }

  // A fresh match for `gracze` players with no enemy in play and both
  // characters standing on the floor far apart: player one at x 100, player
  // two at x 400. Nothing installed, nothing recorded.
  static void na_podlodze(int gracze) {
    tg::reset();
    vt::clear_calls();
    ktory = 0;
    player_1 = gracze == 1 ? 1 : 0;
    zor_x = 100;
    wes_x = 400;
    zor_y = 385;
    wes_y = 385;
  }

  // One timer tick at a time, until `dalej` returns false or `limit` ticks pass.
  template <class F>
  static void tykaj(long long limit, F dalej) {
    for (long long i = 0; i < limit; i++) {
      vt::advance(1);
      if (!dalej()) return;
    }
  }
};

// ---------------------------------------------------------------------------
// Re-timing of the arcs

TEST_F(players, PlayerTickRetimesTheArcFromThePhase) {
  struct Przypadek {
    int faza;
    long okres;  // timer ticks
  };
  const Przypadek tabela[] = {{-100, 2386}, {0, 3977},    {25, 4772},  {50, 5965}, {99, 11697},
                              {100, 5965},  {150, 3977}, {199, 2997}, {517, 1153}};
  for (const Gracz *g : oba) {
    for (const Przypadek &c : tabela) {
      SCOPED_TRACE(std::string(g->nazwa) + ", phase " + std::to_string(c.faza));
      na_podlodze(2);
      g->skok = c.faza;  // standing: the arc tick would move nothing
      install_int_ex(g->luk, 1000);  // already running, as in a match
      vt::clear_calls();
      zorko_go();
      EXPECT_EQ(vt::period(g->luk), c.okres);
      // Re-timed in place, once, never removed and started again.
      EXPECT_EQ(vt::count("install_int_ex", uchwyt(g->luk)), 1);
      EXPECT_EQ(vt::count("remove_int", uchwyt(g->luk)), 0);
      EXPECT_EQ(g->skok, c.faza);
    }
  }
}

TEST_F(players, PlayerTickStartsAMissingArcWithAFullPeriod) {
  // The arc removed itself on landing: the next player tick starts it again.
  na_podlodze(2);
  zorko_go();
  EXPECT_EQ(vt::period(zor_jump), 3977);
  EXPECT_EQ(vt::period(wes_jump), 3977);
}

// ---------------------------------------------------------------------------
// Jumps

TEST_F(players, JumpFromTheFloorPeaksAt285AndLandsAt385After200ArcTicks) {
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    g->gora = 1;  // as the jump key leaves it
    int najwyzej = g->y;
    for (int i = 1; i <= 199; i++) {
      g->luk();
      najwyzej = std::min<int>(najwyzej, g->y);
      ASSERT_EQ(g->y, i <= 100 ? 385 - i : 285 + (i - 100)) << "after arc tick " << i;
      ASSERT_EQ(g->gora, 1) << "after arc tick " << i;
      ASSERT_EQ(g->skok, i);
    }
    EXPECT_EQ(najwyzej, 285);
    EXPECT_EQ(g->y, 384);
    EXPECT_EQ(vt::count("remove_int", uchwyt(g->luk)), 0);

    g->luk();  // the 200th lands
    EXPECT_EQ(g->y, 385);
    EXPECT_EQ(g->gora, 0);
    EXPECT_EQ(g->skok, 0);
    EXPECT_EQ(vt::count("remove_int", uchwyt(g->luk)), 1);

    g->luk();  // standing: nothing moves
    EXPECT_EQ(g->y, 385);
    EXPECT_EQ(g->skok, 0);
    EXPECT_EQ(g->gora, 0);
  }
}

TEST_F(players, JumpRisesInAbout055SecondsAndFallsInAbout035) {
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    install_int_ex(zorko_go, kGracz);
    vt::advance(kGracz * 10);  // standing for a while: the arcs run
    ASSERT_TRUE(vt::installed(g->luk));
    tg::klawisz(g->skok_k, true);
    tykaj(kGracz, [&] { return g->gora == 0; });
    ASSERT_EQ(g->gora, 1);
    const long long start = vt::now();
    EXPECT_EQ(start % kGracz, 0) << "a jump starts on a player tick";
    tg::klawisz(g->skok_k, false);
    EXPECT_EQ(vt::count("play_sample", jump_s), 1);

    tykaj(static_cast<long long>(kSekunda), [&] { return g->y != 285; });
    const long long szczyt = vt::now();
    tykaj(static_cast<long long>(kSekunda), [&] { return g->gora == 1; });
    const long long ladowanie = vt::now();
    EXPECT_EQ(g->y, 385);
    EXPECT_EQ(g->gora, 0);

    const double w_gore = (szczyt - start) / kSekunda, w_dol = (ladowanie - szczyt) / kSekunda;
    EXPECT_NEAR(w_gore, 0.55, 0.02);
    EXPECT_NEAR(w_dol, 0.35, 0.02);
    EXPECT_EQ(vt::count("play_sample", jump_s), 1);
  }
}

TEST_F(players, HeldJumpKeyJumpsAgainOnTheFirstPlayerTickAfterEachLanding) {
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    install_int_ex(zorko_go, kGracz);
    tg::klawisz(g->skok_k, true);

    std::vector<long long> starty, ladowania;
    int najwyzej = 385, poprzednia_gora = 0;
    bool zly_ksztalt = false;
    tykaj(static_cast<long long>(3.5 * kSekunda), [&] {
      if (g->gora != poprzednia_gora) {
        (g->gora ? starty : ladowania).push_back(vt::now());
        if (!g->gora) {
          // Every jump of the held key is a whole jump from the floor.
          zly_ksztalt |= najwyzej != 285 || g->y != 385;
          najwyzej = 385;
        }
        poprzednia_gora = g->gora;
      }
      najwyzej = std::min<int>(najwyzej, g->y);
      return true;
    });
    EXPECT_FALSE(zly_ksztalt);
    ASSERT_GE(ladowania.size(), 3u);
    ASSERT_GE(starty.size(), ladowania.size());
    for (size_t i = 0; i < ladowania.size(); i++) {
      EXPECT_LT(starty[i], ladowania[i]);
      if (i + 1 < starty.size()) {
        // The next player tick after the landing, at most 5 ms later.
        EXPECT_EQ(starty[i + 1] % kGracz, 0);
        EXPECT_GT(starty[i + 1], ladowania[i]);
        EXPECT_LE(starty[i + 1] - ladowania[i], kGracz);
      }
    }
    // One jump sound per take-off; the key held in the air plays nothing.
    EXPECT_EQ(vt::count("play_sample", jump_s), static_cast<int>(starty.size()));
    for (const vt::Call &c : vt::calls())
      if (c.what == "play_sample" && c.handle == jump_s) {
        EXPECT_TRUE(std::find(starty.begin(), starty.end(), c.time) != starty.end()) << "at " << c.time;
      }
  }
}

TEST_F(players, JumpKeyInTheAirChangesNothing) {
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    g->gora = 1;
    g->skok = 120;
    g->y = 300;
    tg::klawisz(g->skok_k, true);
    zorko_go();
    EXPECT_EQ(g->gora, 1);
    EXPECT_EQ(g->skok, 120);
    EXPECT_EQ(g->y, 300);
    EXPECT_EQ(vt::count("play_sample", jump_s), 0);
  }
}

TEST_F(players, StandingWithAPhaseAbove100LandsOnePixelLowThenHopsBack) {
  // A head bounce leaves 101 in the phase of a character that stands.
  // Landing is any arc step that ends below y 384, up or down.
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    g->skok = 101;
    // Each jump: the key for one player tick, then arc ticks until it lands.
    auto skok = [&](int &najwyzej) {
      tg::klawisz(g->skok_k, true);
      zorko_go();
      tg::klawisz(g->skok_k, false);
      EXPECT_EQ(g->gora, 1);
      najwyzej = g->y;
      int tykniecia = 0;
      while (g->gora && tykniecia < 1000) {
        g->luk();
        tykniecia++;
        najwyzej = std::min<int>(najwyzej, g->y);
      }
      EXPECT_EQ(g->skok, 0);
      return tykniecia;
    };
    int najwyzej = 0;
    // Down one pixel on the first arc tick, and landed there.
    EXPECT_EQ(skok(najwyzej), 1);
    EXPECT_EQ(g->y, 386);
    // From 386 the first step up reaches 385, which is below 384: landed again.
    EXPECT_EQ(skok(najwyzej), 1);
    EXPECT_EQ(g->y, 385);
    // Back on the floor line: a whole jump.
    EXPECT_EQ(skok(najwyzej), 200);
    EXPECT_EQ(najwyzej, 285);
    EXPECT_EQ(g->y, 385);
    EXPECT_EQ(vt::count("play_sample", jump_s), 3);
  }
}

// ---------------------------------------------------------------------------
// The fall into the arena at the match start

TEST_F(players, BothCharactersFallIntoTheArenaAtTheMatchStart) {
  for (int gracze : {1, 2}) {
    SCOPED_TRACE(std::to_string(gracze) + " players");
    tg::mecz(gracze);
    const long long start = vt::now();

    // The menu's player ticks saw the reset state: standing above the screen,
    // arcs already running at 300 a second from the first player tick.
    for (const Gracz *g : oba) {
      if (g->gracze > gracze) continue;
      SCOPED_TRACE(g->nazwa);
      EXPECT_EQ(g->y, -32);
      bool pierwsze = true;
      for (const vt::Call &c : vt::calls())
        if (c.what == "install_int_ex" && c.handle == uchwyt(g->luk) && pierwsze) {
          EXPECT_EQ(c.time, kGracz);
          EXPECT_EQ(c.arg, 3977);
          pierwsze = false;
        }
      EXPECT_FALSE(pierwsze);
    }
    EXPECT_EQ(skocz_y, 99);
    EXPECT_EQ(skocz_y_wes, 101);

    struct Lot {
      int pierwszy_y = 0, najwyzej = 1000, faza_max = 0;
      long long ladowanie = -1;
    } lot[2];
    int poprzedni_y[2] = {zor_y, wes_y};
    tykaj(static_cast<long long>(kSekunda), [&] {
      for (int i = 0; i < 2; i++) {
        const Gracz &g = *oba[i];
        if (g.gracze > gracze || lot[i].ladowanie >= 0) continue;
        const int y = g.y;
        if (y != poprzedni_y[i] && lot[i].pierwszy_y == 0) lot[i].pierwszy_y = y;
        poprzedni_y[i] = y;
        lot[i].najwyzej = std::min(lot[i].najwyzej, y);
        if (g.gora)
          lot[i].faza_max = std::max<int>(lot[i].faza_max, g.skok);
        else
          lot[i].ladowanie = vt::now();
      }
      return true;
    });

    // Player one: one pixel up, then 418 down, landing at phase 518.
    EXPECT_EQ(lot[0].pierwszy_y, -33);
    EXPECT_EQ(lot[0].najwyzej, -33);
    EXPECT_EQ(zor_y, 385);
    EXPECT_EQ(skocz_y, 0);
    EXPECT_GE(lot[0].faza_max, 515);
    EXPECT_LE(lot[0].faza_max, 517);
    ASSERT_GE(lot[0].ladowanie, 0);
    EXPECT_NEAR((lot[0].ladowanie - start) / kSekunda, 0.84, 0.02);
    EXPECT_EQ(zor_x, 256);

    if (gracze == 2) {
      // Player two: straight down 417 pixels, landing at phase 518.
      EXPECT_EQ(lot[1].pierwszy_y, -31);
      EXPECT_EQ(lot[1].najwyzej, -32);
      EXPECT_EQ(wes_y, 385);
      EXPECT_EQ(skocz_y_wes, 0);
      EXPECT_GE(lot[1].faza_max, 515);
      EXPECT_LE(lot[1].faza_max, 517);
      ASSERT_GE(lot[1].ladowanie, 0);
      EXPECT_NEAR((lot[1].ladowanie - start) / kSekunda, 0.83, 0.02);
      EXPECT_LT(lot[1].ladowanie, lot[0].ladowanie);
      EXPECT_EQ(wes_x, 352);
    }
    EXPECT_EQ(zor_zyje, 1);
    EXPECT_EQ(wes_zyje, 1);
    koniec_meczu();
  }
}

// ---------------------------------------------------------------------------
// Walking

TEST_F(players, OneKeyWalksAPixelATickAndStridesWithAForcedResetEvery11thTick) {
  struct Przypadek {
    const Gracz *g;
    bool w_prawo;
  };
  const Przypadek tabela[] = {{&zorko, true}, {&zorko, false}, {&wesko, true}, {&wesko, false}};
  // Frame after each tick: toggled on every tick, and every 11th tick is
  // first forced to 0, so it always shows the stride frame 1.
  const std::string klatki = "10101010101" "01010101011" "01010101011";
  for (const Przypadek &c : tabela) {
    const Gracz &g = *c.g;
    const Gracz &inny = &g == &zorko ? wesko : zorko;
    SCOPED_TRACE(std::string(g.nazwa) + (c.w_prawo ? " right" : " left"));
    na_podlodze(2);
    g.x = 300;
    g.lewo = c.w_prawo ? 1 : 0;
    const int inny_x = inny.x;
    tg::klawisz(c.w_prawo ? g.prawo_k : g.lewo_k, true);
    std::string widac;
    for (int i = 1; i <= 33; i++) {
      zorko_go();
      widac += char('0' + g.klatka);
      EXPECT_EQ(g.x, c.w_prawo ? 300 + i : 300 - i);
      EXPECT_EQ(g.lewo, c.w_prawo ? 0 : 1);
      EXPECT_EQ(g.licz, i % 11);
    }
    EXPECT_EQ(widac, klatki);
    EXPECT_EQ(inny.x, inny_x);
    EXPECT_EQ(inny.klatka, 0);
    tg::pusc_wszystkie();
  }
}

TEST_F(players, BothDirectionKeysStandStillFacingLeft) {
  for (const Gracz *g : oba) {
    SCOPED_TRACE(g->nazwa);
    na_podlodze(2);
    g->x = 300;
    g->lewo = 0;
    g->klatka = 1;  // left showing a stride: only the forced reset clears it
    tg::klawisz(g->prawo_k, true);
    tg::klawisz(g->lewo_k, true);
    for (int i = 1; i <= 33; i++) {
      zorko_go();
      EXPECT_EQ(g->x, 300);
      EXPECT_EQ(g->lewo, 1);
      EXPECT_EQ(g->klatka, i < 11 ? 1 : 0) << "tick " << i;
    }
    tg::pusc_wszystkie();
  }
}

TEST_F(players, ReleasedKeysShowTheStandingFrameWithin11Ticks) {
  for (const Gracz *g : oba) {
    for (int kroki = 1; kroki <= 22; kroki++) {
      SCOPED_TRACE(std::string(g->nazwa) + ", released after " + std::to_string(kroki) + " ticks");
      na_podlodze(2);
      tg::klawisz(g->prawo_k, true);
      for (int i = 0; i < kroki; i++) zorko_go();
      tg::klawisz(g->prawo_k, false);
      const int x = g->x;
      int do_zera = 0;
      while (g->klatka != 0 && do_zera < 100) {
        zorko_go();
        do_zera++;
      }
      EXPECT_LE(do_zera, 11);
      for (int i = 0; i < 30; i++) {
        zorko_go();
        ASSERT_EQ(g->klatka, 0);
      }
      EXPECT_EQ(g->x, x);
    }
  }
}

TEST_F(players, WalkingIs200PixelsASecond) {
  for (const Gracz *g : oba) {
    for (bool w_prawo : {true, false}) {
      SCOPED_TRACE(std::string(g->nazwa) + (w_prawo ? " right" : " left"));
      na_podlodze(2);
      const Gracz &inny = g == &zorko ? wesko : zorko;
      inny.y = 100;  // out of the way: no side push
      g->x = w_prawo ? 0 : 608;
      install_int_ex(zorko_go, kGracz);
      tg::klawisz(w_prawo ? g->prawo_k : g->lewo_k, true);
      vt::advance_ms(1000);
      EXPECT_EQ(g->x, w_prawo ? 200 : 408);
      vt::advance_ms(2000);
      EXPECT_EQ(g->x, w_prawo ? 600 : 8);
      tg::pusc_wszystkie();
    }
  }
}

TEST_F(players, OnePlayerMatchIgnoresPlayerTwo) {
  tg::mecz(1);
  const int x = wes_x, y = wes_y, faza = skocz_y_wes, g = gora_wes, l = lewo_wes, k = klatka_wes, n = licz_wes,
            z = wes_zyje;
  for (int klucz : {KEY_A, KEY_D, KEY_W}) tg::klawisz(klucz, true);
  vt::advance_ms(1000);
  EXPECT_EQ(wes_x, x);
  EXPECT_EQ(wes_y, y);
  EXPECT_EQ(skocz_y_wes, faza);
  EXPECT_EQ(gora_wes, g);
  EXPECT_EQ(lewo_wes, l);
  EXPECT_EQ(klatka_wes, k);
  EXPECT_EQ(licz_wes, n);
  EXPECT_EQ(wes_zyje, z);
  EXPECT_EQ(x, 352);
  EXPECT_EQ(y, -32);
  EXPECT_EQ(faza, 101);
  EXPECT_EQ(vt::count("install_int_ex", uchwyt(wes_jump)), 0);  // since the menu's choice
  EXPECT_EQ(vt::count("play_sample", jump_s), 0);
  EXPECT_EQ(zor_x, 256);  // nor do they move player one
  koniec_meczu();
}

// ---------------------------------------------------------------------------
// Collision passes

TEST_F(players, EveryTickEndsWithTheCharactersCollisionPass) {
  // The pass holds x within the walls: a character past the right wall is
  // back at 608 after any tick that moved it or not.
  enum Tick { gracza, luk_stoi, luk_w_locie, luk_laduje };
  const char *nazwy[] = {"player tick", "arc tick standing", "arc tick airborne", "landing arc tick"};
  for (const Gracz *g : oba) {
    for (Tick t : {gracza, luk_stoi, luk_w_locie, luk_laduje}) {
      SCOPED_TRACE(std::string(g->nazwa) + ", " + nazwy[t]);
      na_podlodze(2);
      g->x = 700;
      if (t == luk_w_locie || t == luk_laduje) {
        g->gora = 1;
        g->skok = 150;
        g->y = t == luk_laduje ? 384 : 300;
      }
      if (t == gracza)
        zorko_go();
      else
        g->luk();
      EXPECT_EQ(g->x, 608);
      EXPECT_EQ(g->gora, t == luk_w_locie ? 1 : 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Landings and the shared combo

TEST_F(players, EitherLandingEndsTheSharedComboAndChain) {
  struct Przypadek {
    int wysokosc;  // y before the arc tick; 384 lands
    int combo, combo_max;
    int combo_po, combo_max_po, chain_po;
  };
  const Przypadek tabela[] = {
      {384, 3, 2, 0, 3, 0},  // beaten: raised
      {384, 2, 2, 0, 2, 0},  // equal: unchanged
      {384, 1, 5, 0, 5, 0},  // smaller: unchanged
      {383, 3, 2, 3, 2, 2},  // not landed yet: nothing ends
  };
  for (const Gracz *g : oba) {
    const Gracz &inny = g == &zorko ? wesko : zorko;
    for (const Przypadek &c : tabela) {
      SCOPED_TRACE(std::string(g->nazwa) + " lands from y " + std::to_string(c.wysokosc) + ", combo " +
                   std::to_string(c.combo) + ", best " + std::to_string(c.combo_max));
      na_podlodze(2);
      g->gora = 1;
      g->skok = 150;
      g->y = c.wysokosc;
      inny.gora = 1;  // the other is building the combo in the air
      inny.skok = 40;
      inny.y = 200;
      combo = c.combo;
      combo_max = c.combo_max;
      multijumpkill = 2;
      g->luk();
      EXPECT_EQ(combo, c.combo_po);
      EXPECT_EQ(combo_max, c.combo_max_po);
      EXPECT_EQ(multijumpkill, c.chain_po);
      EXPECT_EQ(inny.gora, 1);
      EXPECT_EQ(inny.skok, 40);
      EXPECT_EQ(inny.y, 200);
    }
  }
}

// ---------------------------------------------------------------------------
// Deaths

TEST_F(players, PlayerOnesDeathEndsThePlayerTickAfterOneLastRun) {
  for (int gracze : {1, 2}) {
    SCOPED_TRACE(std::to_string(gracze) + " players");
    na_podlodze(gracze);
    install_int_ex(zorko_go, kGracz);
    tg::klawisz(KEY_RIGHT, true);
    tg::klawisz(KEY_D, true);
    vt::advance(10 * kGracz);
    ASSERT_EQ(zor_x, 110);
    zor_zyje = 0;
    vt::clear_calls();
    vt::advance_ms(1000);

    EXPECT_FALSE(vt::installed(zorko_go));
    EXPECT_EQ(vt::count("play_sample", die_s), 1);
    EXPECT_EQ(zor_x, 111);  // the last run still moved it
    EXPECT_EQ(wes_x, gracze == 2 ? 411 : 400);

    // Removed first, then the sound, then the rest of the tick.
    std::vector<std::string> kolejno;
    for (const vt::Call &c : vt::calls()) {
      if (c.what == "remove_int" && c.handle == uchwyt(zorko_go)) kolejno.push_back("remove tick");
      if (c.what == "play_sample" && c.handle == die_s) kolejno.push_back("death sound");
      if (c.what == "install_int_ex" && c.handle == uchwyt(zor_jump)) kolejno.push_back("retime 1");
      if (c.what == "install_int_ex" && c.handle == uchwyt(wes_jump)) kolejno.push_back("retime 2");
    }
    std::vector<std::string> oczekiwane = {"remove tick", "death sound", "retime 1"};
    if (gracze == 2) oczekiwane.push_back("retime 2");
    EXPECT_EQ(kolejno, oczekiwane);
    tg::pusc_wszystkie();
  }
}

TEST_F(players, PlayerTwosDeathSoundsOnEveryTickUntilTheMatchEnds) {
  na_podlodze(2);
  install_int_ex(zorko_go, kGracz);
  tg::klawisz(KEY_D, true);
  vt::advance(10 * kGracz);
  wes_zyje = 0;
  vt::clear_calls();
  vt::advance(50 * kGracz);
  EXPECT_EQ(vt::count("play_sample", die_s), 50);
  EXPECT_TRUE(vt::installed(zorko_go));
  EXPECT_EQ(wes_x, 460);  // its half still runs
  EXPECT_EQ(zor_x, 100);
  for (const vt::Call &c : vt::calls())
    if (c.what == "play_sample") {
      EXPECT_EQ(c.time % kGracz, 0) << "a sound off the player tick";
    }

  koniec_meczu();
  vt::clear_calls();
  vt::advance_ms(1000);
  EXPECT_EQ(vt::count("play_sample", die_s), 0);
}

}  // namespace
