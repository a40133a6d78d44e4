// The players' controls in virtual time: virtual pads (the library's joy[],
// found and polled through wrapped joystick calls) walk, jump, stomp and move
// through the menus tick for tick as the keys do; keys and pads together; the
// dead zone; which player a pad steers; keys bound by a settings file.
#include <allegro.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "controls.h"
#include "game.h"
#include "match.h"
#include "settings.h"
#include "shell.h"
#include "state.h"
#include "vtimer.h"

namespace {

constexpr int kPoludnie = 0;  // the south face button: jump, Enter
constexpr int kStart = 7;
constexpr int kKrzyzak = 3;   // the d-pad of an 8-axis pad

// What the player tick, the arcs and the collisions leave, once a millisecond.
using Stan = std::array<int, 17>;
using Slad = std::vector<Stan>;

Stan stan() {
  return {zor_x, zor_y, gora, lewo, klatka, skocz_y, zor_zyje, wes_x, wes_y, gora_wes, lewo_wes,
          klatka_wes, skocz_y_wes, wes_zyje, kills, combo, bonus_points};
}

// A match of `gracze` players chosen from the menu; then `ustaw` holds keys,
// attaches pads and points them; then `ms` milliseconds, the pads polled once
// each as the frame loop polls them.
Slad graj(int gracze, unsigned ziarno, const std::function<void()> &ustaw, int ms) {
  tg::mecz(gracze, ziarno);
  ustaw();
  Slad s;
  for (int i = 0; i < ms; i++) {
    czytaj_pady();
    vt::advance_ms(1);
    s.push_back(stan());
  }
  tg::pusc_wszystkie();
  return s;
}

std::function<void()> klawisze(std::vector<int> k) {
  return [k] {
    for (int x : k) tg::klawisz(x, true);
  };
}

class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::biblioteka();
    tg::dzwieki_na_niby();
  }
  void TearDown() override {
    tg::reset();
    vt::reset();
  }
};

// A pad input and the keys it stands for, in a match from its first tick.
struct Para {
  const char *nazwa;
  int gracze;
  std::vector<int> klawisze;
  std::function<void()> pad;
};

TEST_F(Pad, WalksJumpsAndStompsTickForTickAsTheKeysDo) {
  const Para pary[] = {
      {"left stick right and the south button: player one", 1, {KEY_RIGHT, KEY_UP},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::przycisk(0, kPoludnie, true);
       }},
      {"d-pad left and the south button", 1, {KEY_LEFT, KEY_UP},
       [] {
         tg::pady(1);
         tg::drazek(0, kKrzyzak, -128, 0);
         tg::przycisk(0, kPoludnie, true);
       }},
      {"the stick down and right walks right", 1, {KEY_RIGHT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 100, 100);
       }},
      {"player two on the second pad", 2, {KEY_A, KEY_W},
       [] {
         tg::pady(2);
         tg::drazek(1, 0, -128, 0);
         tg::przycisk(1, kPoludnie, true);
       }},
      {"both players on pads", 2, {KEY_RIGHT, KEY_UP, KEY_D, KEY_W},
       [] {
         tg::pady(2);
         tg::drazek(0, kKrzyzak, 127, 0);
         tg::przycisk(0, kPoludnie, true);
         tg::drazek(1, 0, 127, -20);
         tg::przycisk(1, kPoludnie, true);
       }},
  };
  int zgniecione = 0;
  for (const Para &p : pary) {
    for (unsigned ziarno : {1u, 5u}) {
      SCOPED_TRACE(std::string(p.nazwa) + ", seed " + std::to_string(ziarno));
      const Slad z_klawiszy = graj(p.gracze, ziarno, klawisze(p.klawisze), 8000);
      const Slad z_pada = graj(p.gracze, ziarno, p.pad, 8000);
      ASSERT_EQ(z_pada.size(), z_klawiszy.size());
      for (std::size_t i = 0; i < z_pada.size(); i++) ASSERT_EQ(z_pada[i], z_klawiszy[i]) << "at " << i << " ms";
      EXPECT_NE(z_klawiszy.front(), z_klawiszy.back());
      zgniecione += z_klawiszy.back()[14];
    }
  }
  EXPECT_GT(zgniecione, 0) << "no stomp in any of the matches compared";
}

TEST_F(Pad, KeysAndPadsTogether) {
  const Para pary[] = {
      {"pad right with the Left key: both held, he stands facing left", 1, {KEY_RIGHT, KEY_LEFT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::klawisz(KEY_LEFT, true);
       }},
      {"the pad jumps while the keys walk", 1, {KEY_RIGHT, KEY_UP},
       [] {
         tg::pady(1);
         tg::przycisk(0, kPoludnie, true);
         tg::klawisz(KEY_RIGHT, true);
       }},
      {"player one on the pad, player two on the keys", 2, {KEY_RIGHT, KEY_UP, KEY_A, KEY_W},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
         tg::przycisk(0, kPoludnie, true);
         tg::klawisz(KEY_A, true);
         tg::klawisz(KEY_W, true);
       }},
  };
  for (const Para &p : pary) {
    SCOPED_TRACE(p.nazwa);
    EXPECT_EQ(graj(p.gracze, 3, p.pad, 3000), graj(p.gracze, 3, klawisze(p.klawisze), 3000));
  }
}

TEST_F(Pad, AStickInsideTheDeadZoneDoesNothing) {
  struct Przypadek {
    int martwa;  // percent; the threshold is martwa x 127 / 100
    int x;
    bool idzie;
  };
  const Przypadek przypadki[] = {
      {25, 12, false},  {25, 31, false}, {25, -31, false}, {25, 32, true}, {25, -32, true},
      {0, 1, true},     {0, 0, false},   {90, 114, false}, {90, 115, true}, {10, -13, true},
  };
  const Slad stoi = graj(1, 2, [] {}, 1000);
  const Slad w_prawo = graj(1, 2, klawisze({KEY_RIGHT}), 1000);
  const Slad w_lewo = graj(1, 2, klawisze({KEY_LEFT}), 1000);
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE("dead zone " + std::to_string(p.martwa) + " %, stick at " + std::to_string(p.x));
    const Slad s = graj(1, 2,
                        [&] {
                          Gracz g[2] = {gracz_domyslny(0), gracz_domyslny(1)};
                          g[0].martwa = p.martwa;
                          ustaw_graczy(g);
                          tg::pady(1);
                          tg::drazek(0, 0, p.x, p.x);  // and as far down or up: no menu here
                        },
                        1000);
    EXPECT_EQ(s, !p.idzie ? stoi : p.x > 0 ? w_prawo : w_lewo);
  }
}

TEST_F(Pad, WhichPlayerAPadSteers) {
  auto zamienione = [] {
    Gracz g[2] = {gracz_domyslny(0), gracz_domyslny(1)};
    g[0].pad = 2;
    g[1].pad = 1;
    ustaw_graczy(g);
  };
  const Para pary[] = {
      {"one pad in a two-player match: player one's", 2, {KEY_RIGHT},
       [] {
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
       }},
      {"one pad, the other way round by the settings: player two's", 2, {KEY_D},
       [&] {
         zamienione();
         tg::pady(1);
         tg::drazek(0, 0, 127, 0);
       }},
      {"two pads the other way round", 2, {KEY_D, KEY_LEFT},
       [&] {
         zamienione();
         tg::pady(2);
         tg::drazek(0, 0, 127, 0);
         tg::drazek(1, 0, -128, 0);
       }},
      {"a pad no player uses walks nobody", 2, {},
       [] {
         tg::pady(3);
         tg::drazek(2, 0, 127, 0);
         tg::przycisk(2, kPoludnie, true);
       }},
  };
  for (const Para &p : pary) {
    SCOPED_TRACE(p.nazwa);
    EXPECT_EQ(graj(p.gracze, 4, p.pad, 2000), graj(p.gracze, 4, klawisze(p.klawisze), 2000));
  }
}

TEST_F(Pad, KeysBoundByTheSettingsFileActAsTheDefaultKeys) {
  testing::internal::CaptureStderr();
  const Ustawienia u = ustawienia_z_tekstu(
      "[player1]\nleft = J\nright = l\njump = I\n[player2]\nleft = 4 PAD\nright = 6 pad\njump = 8 PAD\n",
      "zorkovider.cfg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto wlasne = [&](std::vector<int> k) {
    return [&u, k] {
      ustaw_graczy(u.gracze);
      for (int x : k) tg::klawisz(x, true);
    };
  };
  for (unsigned ziarno : {1u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(ziarno));
    EXPECT_EQ(graj(2, ziarno, wlasne({KEY_L, KEY_I, KEY_4_PAD, KEY_8_PAD}), 6000),
              graj(2, ziarno, klawisze({KEY_RIGHT, KEY_UP, KEY_A, KEY_W}), 6000));
    // The keys they replace do nothing now.
    EXPECT_EQ(graj(2, ziarno, wlasne({KEY_RIGHT, KEY_UP, KEY_A, KEY_W}), 2000), graj(2, ziarno, [] {}, 2000));
  }
}

// Menus, the match's end and the game-over screen.
class PadMenu : public Pad {
 protected:
  void SetUp() override {
    tg::menu_gotowe();
  }

  // The menu from the main menu on, one pass per step, with what each step
  // holds; after each pass: the screen, the highlight and the time.
  std::vector<std::array<long long, 3>> menu(const std::vector<std::function<void()>> &kroki) {
    tg::reset(7);
    tg::pady(2);
    std::vector<std::array<long long, 3>> w;
    for (const auto &k : kroki) {
      tg::pusc_wszystkie();
      for (int p = 0; p < 2; p++) {
        tg::drazek(p, 0, 0, 0);
        tg::drazek(p, kKrzyzak, 0, 0);
        tg::przycisk(p, kPoludnie, false);
      }
      k();
      menu_krok(tg::bufor_testowy());
      w.push_back({menu_poziom, menu_wybor, vt::now()});
    }
    return w;
  }
};

TEST_F(PadMenu, AnyPadMovesTheHighlightAndChoosesAsTheKeysDo) {
  auto k = [](int x) -> std::function<void()> { return [x] { tg::klawisz(x, true); }; };
  auto os = [](int p, int s, int y) -> std::function<void()> { return [=] { tg::drazek(p, s, 0, y); }; };
  auto wybor = [](int p) -> std::function<void()> { return [p] { tg::przycisk(p, kPoludnie, true); }; };
  // Down twice to Options, into it, round its items, Back, Up to Exit.
  const auto klawiszami = menu({k(KEY_DOWN), k(KEY_DOWN), k(KEY_ENTER), k(KEY_DOWN), k(KEY_DOWN), k(KEY_UP),
                                k(KEY_ENTER), k(KEY_UP), [] {}});
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(p == 0 ? "the first pad, its left stick" : "the second pad, its d-pad");
    const int s = p == 0 ? 0 : kKrzyzak;
    EXPECT_EQ(menu({os(p, s, 127), os(p, s, 127), wybor(p), os(p, s, 127), os(p, s, 127), os(p, s, -128),
                    wybor(p), os(p, s, -128), [] {}}),
              klawiszami);
  }
  EXPECT_EQ(klawiszami.back()[0], 1);
  EXPECT_EQ(klawiszami.back()[1], 6);
}

TEST_F(PadMenu, StartEndsAMatchAndTheSouthButtonLeavesTheGameOverScreen) {
  tg::mecz(2, 3);
  tg::pady(2);
  czytaj_pady();
  EXPECT_TRUE(mecz_trwa());
  tg::przycisk(1, kStart, true);
  klatka_meczu(tg::bufor_testowy());
  EXPECT_FALSE(mecz_trwa()) << "Start on either pad ends a match, as Esc does";
  tg::przycisk(1, kStart, false);
  koniec_meczu();

  // On the game-over screen, Start does nothing; the south button is Enter.
  pady_po_meczu();
  tg::przycisk(0, kStart, true);
  game_over_krok(tg::bufor_testowy());
  EXPECT_FALSE(wcisniety(A_WYBOR));
  tg::przycisk(0, kPoludnie, true);
  game_over_krok(tg::bufor_testowy());
  EXPECT_TRUE(wcisniety(A_WYBOR));
}

TEST_F(PadMenu, AButtonHeldAsTheMatchEndsCountsOnlyOnceLetGo) {
  // The jump button held through a death does not skip the game-over screen.
  tg::mecz(1, 3);
  tg::pady(1);
  tg::przycisk(0, kPoludnie, true);
  klatka_meczu(tg::bufor_testowy());
  EXPECT_TRUE(wcisniety(A_SKOK1));
  koniec_meczu();
  // The game-over screen: held on its first pass, let go on the second,
  // pressed on the third, which is its last.
  static int przed;
  przed = vt::polls();
  vt::on_poll([](int n) {
    if (n == przed + 2) tg::przycisk(0, kPoludnie, false);
    if (n == przed + 3) tg::przycisk(0, kPoludnie, true);
  });
  game_over(tg::bufor_testowy());
  EXPECT_EQ(vt::polls() - przed, 3) << "the game-over screen's passes";
  vt::on_poll(nullptr);
  // A key is no pad: Enter held as a match ends leaves the screen at once.
  tg::reset(3);
  tg::klawisz(KEY_ENTER, true);
  pady_po_meczu();
  EXPECT_TRUE(wcisniety(A_WYBOR));
}

TEST_F(PadMenu, PadsArePolledOncePerPassOnTheMainThreadOnly) {
  tg::mecz(2, 3);
  tg::pady(2);
  tg::drazek(0, 0, 127, 0);
  const int przed = vt::polls();
  klatka_meczu(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 1);
  // Two seconds of every tick routine: the player tick reads what the frame stored.
  const int x = zor_x;
  vt::advance_ms(2000);
  EXPECT_EQ(vt::polls(), przed + 1);
  EXPECT_GT(zor_x, x);
  game_over_krok(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 2);
  menu_poziom = 1;
  menu_krok(tg::bufor_testowy());
  EXPECT_EQ(vt::polls(), przed + 3);
}

}  // namespace
