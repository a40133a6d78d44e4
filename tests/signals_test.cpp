// Signals: SIGINT, SIGTERM and SIGHUP held back while the library starts, then
// noted; a noted one ends the menu, match and game-over loops at their next
// pass, with no end tune and no pause.
#include <allegro.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "enemies.h"
#include "game.h"
#include "match.h"
#include "shell.h"
#include "signals.h"
#include "state.h"
#include "vtimer.h"

TEST(Signals, EachEndsEveryLoopAtItsNextPass) {
  tg::biblioteka();
  tg::dane();
  tg::dzwieki_na_niby();
  // Held back while the library starts: noted once the game's handler is in.
  zapomnij_sygnal();
  wstrzymaj_sygnaly();
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(sygnal(), 0);
  lap_sygnaly();
  EXPECT_EQ(sygnal(), SIGHUP);
  BITMAP *b = tg::bufor_testowy();
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    zapomnij_sygnal();
    tg::reset();
    ASSERT_EQ(raise(s), 0);  // the default action would end this test program
    EXPECT_EQ(sygnal(), s);
    raise(s == SIGINT ? SIGTERM : SIGINT);
    EXPECT_EQ(sygnal(), s) << "the first signal counts";

    // The main menu: left before its first pass, nothing drawn, no match chosen.
    vt::clear_calls();
    EXPECT_FALSE(menu(b));
    EXPECT_EQ(menu_poziom, 1);
    EXPECT_EQ(vt::count("rest"), 0);

    // A match: no frame; its end removes the ticks and stops the music, with no end tune.
    tg::mecz(1);
    vt::clear_calls();
    punkty = 12345;  // a frame would recompute it
    mecz(b);
    EXPECT_EQ(punkty, 12345);
    koniec_meczu();
    EXPECT_EQ(vt::count("play_midi"), 0);
    EXPECT_EQ(vt::count("stop_midi"), 1);
    EXPECT_FALSE(vt::installed(go_tupta));

    // The game-over screen: left at once, without the 200 ms pause.
    game_over(b);
    EXPECT_EQ(vt::count("rest"), 0);
  }
  zapomnij_sygnal();
  EXPECT_EQ(sygnal(), 0);
}
