// A match frame composed from a fixed state and compared with a golden image,
// so that a change in drawing order, position, font or mirroring shows. After
// a deliberate change of the art or the frame, write a new golden image with
//   ZORKO_UPDATE_GOLDEN=1 tests/draw_test
// in the build folder, look at it, and commit it.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "shell/shell.h"
#include "vtimer.h"

#ifndef ZORKO_GOLDEN_DIR
#error "ZORKO_GOLDEN_DIR names the folder of the golden images"
#endif

namespace {

// Two players, four enemies (one squashed), every streak message in one of its
// forms, the record line half way up, a pressed trampoline and the HUD.
void fixed_state() {
  tg::reset(5);
  player_1 = 0;
  chmur_x[1] = 40, chmur_y[1] = 20;
  chmur_x[2] = 300, chmur_y[2] = 60;
  chmur_x[3] = 600, chmur_y[3] = 95;  // cut by the right edge
  tramp = 4;                           // left trampoline pressed
  tramp2 = 0;
  czas = 7;
  kills = 12;
  combo = 3;
  combo_max = 3;  // a running record combo: "Combo 3!" in the big font
  bonus_points = 590;
  multik_t = 2, multikill_tekst = 2, multikill_max = 3;                 // plain: "Multikill: 20"
  multijumpk_t = 1, multijumpkill_tekst = 4, multijumpkill_max = 4;     // record: "Multijumpkill 400!"
  jumpk_t = 3, jumpkill = 265, jumpkill_max = 200;                       // plain: "Jumpkill: 120"
  jumpkill_pokaz = 251;  // the frame lifts it to 250: "135" at y 282
  tupt_die_x = 150, tupt_die_y = 385;
  klatka_g = 7;  // enemies mirrored
  ktory = 4;
  const int x[] = {0, 60, 480, 250, 560}, y[] = {0, 385, 385, 120, 385}, alive[] = {0, 1, 1, 1, 0};
  for (int i = 1; i <= 4; i++) {
    tupt_x[i] = x[i];
    tupt_y[i] = y[i];
    tupt_zyje[i] = alive[i];
  }
  zor_x = 300, zor_y = 385, gora = 0, lewo = 1, klatka = 1;  // striding, facing left
  wes_x = 400, wes_y = 300, gora_wes = 1, lewo_wes = 0;      // in the air, facing right
}

// The golden image, loaded once.
BITMAP *zloty() {
  static BITMAP *b = load_pcx((std::string(ZORKO_GOLDEN_DIR) + "/match_frame.pcx").c_str(), nullptr);
  return b;
}

TEST(Draw, MatchFrameMatchesTheGoldenImage) {
  tg::dane();
  fixed_state();
  BITMAP *b = tg::bufor_testowy();
  klatka_meczu(b);

  const std::string golden = std::string(ZORKO_GOLDEN_DIR) + "/match_frame.pcx";
  if (std::getenv("ZORKO_UPDATE_GOLDEN")) {
    ASSERT_EQ(save_pcx(golden.c_str(), b, nullptr), 0);
    GTEST_SKIP() << "wrote " << golden;
  }
  BITMAP *want = zloty();
  ASSERT_NE(want, nullptr) << golden;
  int differ = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      if (getpixel(b, x, y) != getpixel(want, x, y) && differ++ == 0) first_x = x, first_y = y;
  if (differ) save_pcx("draw_test_match_frame.pcx", b, nullptr);
  EXPECT_EQ(differ, 0) << "first at (" << first_x << ", " << first_y
                       << "); the frame drawn is in draw_test_match_frame.pcx";

  // The frame's own bookkeeping.
  EXPECT_EQ(jumpkill_pokaz, 250);
  EXPECT_EQ(punkty, (12 - 7) * 3 + 590);
  EXPECT_EQ(tramp, 3);
  EXPECT_EQ(tramp2, 0);
  EXPECT_EQ(xyz, 4);
}

// The background is copied plainly only when that draws what its masked draw
// over the cleared buffer does: it covers the whole frame and has no pixel of
// the mask colour there. Otherwise the mask-colour pixels show the cleared
// buffer, black, where nothing else is drawn.
TEST(Draw, TheBackgroundIsDrawnMaskedWhenItHasMaskColourPixels) {
  tg::dane();
  BITMAP *const wlasne = tlo;
  BITMAP *want = zloty();
  ASSERT_NE(want, nullptr);
  const int maska = bitmap_mask_color(wlasne);
  // A block of sky with nothing drawn over it in the fixed state.
  const int bx = 500, by = 200, bw = 40, bh = 30;
  for (int y = by; y < by + bh; y++)
    for (int x = bx; x < bx + bw; x++) ASSERT_EQ(getpixel(want, x, y), getpixel(wlasne, x, y)) << x << ", " << y;

  const struct {
    const char *name;
    int w, h;
    int mx, my, mw, mh;  // a block in the mask colour; none when mw is 0
    bool plain;          // copied plainly
  } cases[] = {
      {"the game's background", 640, 480, 0, 0, 0, 0, true},
      {"a block in the mask colour", 640, 480, bx, by, bw, bh, false},
      {"one pixel in the mask colour, bottom right", 640, 480, 639, 479, 1, 1, false},
      {"one pixel in the mask colour, top left", 640, 480, 0, 0, 1, 1, false},
      {"mask colour only beyond the frame", 700, 500, 640, 480, 60, 20, true},
      {"smaller than the frame", 639, 480, 0, 0, 0, 0, false},
  };
  BITMAP *b = tg::bufor_testowy();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BITMAP *t = create_bitmap_ex(bitmap_color_depth(wlasne), c.w, c.h);
    clear_to_color(t, getpixel(wlasne, 5, 5));
    blit(wlasne, t, 0, 0, 0, 0, 640, 480);
    if (c.mw) rectfill(t, c.mx, c.my, c.mx + c.mw - 1, c.my + c.mh - 1, maska);
    tlo = t;
    EXPECT_EQ(zbadaj_tlo(), c.plain);
    fixed_state();
    clear_to_color(b, makecol(1, 2, 3));  // the last frame's leftovers
    klatka_meczu(b);
    if (c.w >= 640 && c.h >= 480) {
      // The golden frame, but black where the mask-colour block lies in it.
      int differ = 0;
      for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
          const bool w_bloku = x >= c.mx && x < c.mx + c.mw && y >= c.my && y < c.my + c.mh;
          const bool czarny = w_bloku && getpixel(want, x, y) == getpixel(wlasne, x, y);
          differ += getpixel(b, x, y) != (czarny ? 0 : getpixel(want, x, y));
        }
      EXPECT_EQ(differ, 0);
    } else {
      EXPECT_EQ(getpixel(b, 639, 200), 0) << "the cleared buffer beside a narrow background";
    }
    tlo = wlasne;
    destroy_bitmap(t);
  }
  EXPECT_TRUE(zbadaj_tlo());
}

}  // namespace
