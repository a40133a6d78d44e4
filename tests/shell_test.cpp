// The front end: menu navigation and its range rules, what each screen
// draws, the display and sound switches, and loading the data files.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game.h"
#include "match.h"
#include "players.h"
#include "shell.h"
#include "state.h"
#include "vtimer.h"

namespace {

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::dane();
    tg::reset(7);
    full_sc = 1;
    dzwiek = 1;
    dzwiek_gra = 1;
    vt::clear_calls();
  }
  void TearDown() override { tg::pusc_wszystkie(); }

  // One menu pass with these keys held.
  bool pass(const std::vector<int> &keys) {
    tg::pusc_wszystkie();
    for (int k : keys) tg::klawisz(k, true);
    bool r = menu_krok(tg::bufor_testowy());
    tg::pusc_wszystkie();
    return r;
  }
};

// Keys held during one pass, from a screen and highlight, and what follows.
struct Case {
  const char *name;
  int screen, item;
  std::vector<int> keys;
  int screen_after, item_after;
  bool goes_on;  // false: "Exit" was confirmed
};

TEST_F(Menu, KeysRangeRulesAndEnterActions) {
  const Case cases[] = {
      {"down on the main menu", 1, 1, {KEY_DOWN}, 1, 2, true},
      {"up from 1 Player wraps to Exit", 1, 1, {KEY_UP}, 1, 6, true},
      {"down from Exit wraps to 1 Player", 1, 6, {KEY_DOWN}, 1, 1, true},
      {"options: down from Back to the display item", 4, 7, {KEY_DOWN}, 4, 8, true},
      {"options: down from the sound item to Back", 4, 9, {KEY_DOWN}, 4, 7, true},
      {"options: up from Back to the sound item", 4, 7, {KEY_UP}, 4, 9, true},
      {"help: up keeps Back", 2, 7, {KEY_UP}, 2, 7, true},
      {"credits: down keeps Back", 3, 7, {KEY_DOWN}, 3, 7, true},
      {"Enter on Options highlights the sound item", 1, 3, {KEY_ENTER}, 4, 9, true},
      {"Enter on Help", 1, 4, {KEY_ENTER}, 2, 7, true},
      {"Enter on Credits", 1, 5, {KEY_ENTER}, 3, 7, true},
      {"Enter on Back returns with 1 Player highlighted", 2, 7, {KEY_ENTER}, 1, 1, true},
      {"Up then Enter on 1 Player is item 0: nothing, then the wrap", 1, 1, {KEY_UP, KEY_ENTER}, 1, 6, true},
      {"Up then Enter on Back confirms Exit", 2, 7, {KEY_UP, KEY_ENTER}, 2, 6, false},
      {"Down and Up together move nothing", 1, 3, {KEY_DOWN, KEY_UP}, 1, 3, true},
      {"Enter on Exit leaves at once", 1, 6, {KEY_ENTER}, 1, 6, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    menu_poziom = c.screen;
    menu_wybor = c.item;
    EXPECT_EQ(pass(c.keys), c.goes_on);
    EXPECT_EQ(menu_poziom, c.screen_after);
    EXPECT_EQ(menu_wybor, c.item_after);
  }
}

TEST_F(Menu, EveryKeyActionPausesTwoHundredMilliseconds) {
  menu_poziom = 1;
  menu_wybor = 2;
  pass({KEY_DOWN, KEY_UP, KEY_ENTER});  // item 2 again: a two-player match
  ASSERT_EQ(vt::count("rest"), 3);
  for (const vt::Call &c : vt::calls()) {
    if (c.what == "rest") {
      EXPECT_EQ(c.arg, 200);
    }
  }
  EXPECT_EQ(vt::now(), 3 * MSEC_TO_TIMER(200));
}

TEST_F(Menu, ChoosingAMatchInstallsThePlayerTickBeforeThePause) {
  for (int item : {1, 2}) {
    SCOPED_TRACE(item);
    tg::reset(7);
    vt::clear_calls();
    menu_wybor = item;
    pass({KEY_ENTER});
    EXPECT_EQ(menu_poziom, 0);
    EXPECT_EQ(player_1, item == 1 ? 1 : 0);
    EXPECT_EQ(vt::period(zorko_go), 5965);
    EXPECT_EQ(vt::count("install_int_ex", reinterpret_cast<const void *>(zorko_go)), 1);
    // The player tick already runs during the pause: 200 ms at 200 a second,
    // each call re-timing the jump arc.
    EXPECT_EQ(vt::count("install_int_ex", reinterpret_cast<const void *>(zor_jump)), 40);
  }
}

TEST_F(Menu, DownThenEnterOnHelpSwitchesTheDisplayAndKeepsBack) {
  vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, 0);
  menu_poziom = 2;
  menu_wybor = 7;
  pass({KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(full_sc, 0);
  EXPECT_EQ(menu_poziom, 2);
  EXPECT_EQ(menu_wybor, 7);
}

// The screen as the menu should draw it, composed here from the same pieces.
BITMAP *expected_screen(const std::vector<std::pair<int, const char *>> &items, int y0 = 130) {
  static BITMAP *b = create_bitmap_ex(16, 640, 480);
  blit(tlo, b, 0, 0, 0, 0, 640, 480);
  for (size_t i = 0; i < items.size(); i++)
    textprintf_ex(b, items[i].first == 1 ? font1 : font2, 200, y0 + 50 * int(i), -1, -1, "%s", items[i].second);
  textprintf_ex(b, font2, 225, 30, -1, -1, "Brantsoft");
  textprintf_ex(b, font1, 210, 70, -1, -1, "Zorko Vider");
  textprintf_ex(b, font, 390, 110, 1, -1, "v 0.8");
  return b;
}

int differing_pixels(BITMAP *a, BITMAP *b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (getpixel(a, x, y) != getpixel(b, x, y)) n++;
  return n;
}

TEST_F(Menu, MainMenuShowsTheHighlightInTheBigFont) {
  pass({});
  BITMAP *want = expected_screen(
      {{1, "1 Player"}, {2, "2 Players"}, {2, "Options"}, {2, "Help"}, {2, "Credits"}, {2, "Exit"}});
  // Everything but the maker's web-site line at the bottom right.
  EXPECT_EQ(differing_pixels(tg::bufor_testowy(), want, 0, 0, 640, 400), 0);
  menu_wybor = 6;
  pass({});
  want = expected_screen({{2, "1 Player"}, {2, "2 Players"}, {2, "Options"}, {2, "Help"}, {2, "Credits"}, {1, "Exit"}});
  EXPECT_EQ(differing_pixels(tg::bufor_testowy(), want, 0, 0, 640, 400), 0);
}

TEST_F(Menu, ThePassThatChoosesAMatchDrawsNoItems) {
  pass({KEY_ENTER});
  BITMAP *want = expected_screen({});
  EXPECT_EQ(differing_pixels(tg::bufor_testowy(), want, 0, 0, 640, 400), 0);
}

TEST_F(Menu, OptionsLabelsShowTheCurrentState) {
  vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, 0);
  vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
  menu_poziom = 4;
  menu_wybor = 8;
  pass({});
  BITMAP *full = create_bitmap_ex(16, 640, 480);
  blit(tg::bufor_testowy(), full, 0, 0, 0, 0, 640, 480);
  pass({KEY_ENTER});
  EXPECT_EQ(full_sc, 0);
  EXPECT_GT(differing_pixels(tg::bufor_testowy(), full, 200, 230, 640, 275), 0);
  BITMAP *want = create_bitmap_ex(16, 640, 480);
  blit(tlo, want, 0, 0, 0, 0, 640, 480);
  textprintf_ex(want, font1, 200, 230, -1, -1, "Windowed");
  EXPECT_EQ(differing_pixels(tg::bufor_testowy(), want, 200, 230, 640, 275), 0);
  pass({KEY_ENTER});
  EXPECT_EQ(full_sc, 1);
  EXPECT_EQ(differing_pixels(tg::bufor_testowy(), full, 0, 0, 640, 480), 0);
  destroy_bitmap(full);
  destroy_bitmap(want);
}

TEST_F(Menu, AFailedDisplaySwitchPutsBackTheModeThatWorked) {
  // A window cannot be had: fullscreen is set again and the label stays.
  vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, -1);
  vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
  full_sc = 1;
  przelacz_ekran();
  EXPECT_EQ(full_sc, 1);
  std::vector<long long> cards;
  for (const vt::Call &c : vt::calls())
    if (c.what == "set_gfx_mode") cards.push_back(c.arg);
  EXPECT_EQ(cards, (std::vector<long long>{GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_FULLSCREEN}));
  // And the other way round: fullscreen refused, the window comes back.
  vt::clear_calls();
  vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, 0);
  vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, -1);
  full_sc = 0;
  przelacz_ekran();
  EXPECT_EQ(full_sc, 0);
}

TEST_F(Menu, StartUpFallsBackToAWindow) {
  struct {
    int fullscreen, windowed;
    bool opened;
    int full_sc_after;
  } cases[] = {{0, 0, true, 1}, {-1, 0, true, 0}, {-1, -1, false, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fullscreen * 10 + c.windowed);
    vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, c.fullscreen);
    vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, c.windowed);
    full_sc = 1;
    EXPECT_EQ(otworz_ekran(), c.opened);
    if (c.opened) {
      EXPECT_EQ(full_sc, c.full_sc_after);
    }
  }
}

TEST_F(Menu, NoDisplayLeftEndsTheGameWithAMessage) {
  vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, -1);
  vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, -1);
  full_sc = 1;
  EXPECT_EXIT(przelacz_ekran(), ::testing::ExitedWithCode(1), "cannot open the display");
}

TEST_F(Menu, SoundOffIsSilentAndSwitchesAnyNumberOfTimes) {
  tg::dzwieki_na_niby();
  vt::set_sound_result(DIGI_AUTODETECT, MIDI_AUTODETECT, 0);
  for (int i = 0; i < 50; i++) {
    przelacz_dzwiek();
    ASSERT_EQ(dzwiek, 0);
    ASSERT_EQ(dzwiek_gra, 0);
    przelacz_dzwiek();
    ASSERT_EQ(dzwiek, 1);
    ASSERT_EQ(dzwiek_gra, 1);
  }
  EXPECT_EQ(vt::count("remove_sound"), 50);
  EXPECT_EQ(vt::count("install_sound"), 50);

  // A match played with sound off makes no sample or music call at all.
  przelacz_dzwiek();
  vt::clear_calls();
  tg::mecz(1, 3);
  tg::klawisz(KEY_UP, true);
  vt::advance_ms(2000);
  koniec_meczu();
  reset_meczu();
  EXPECT_EQ(vt::count("play_sample"), 0);
  EXPECT_EQ(vt::count("play_midi"), 0);
  EXPECT_EQ(vt::count("stop_midi"), 0);
  przelacz_dzwiek();
}

TEST_F(Menu, SoundWithoutMusicStillPlaysSamplesAndNoSoundStaysSilent) {
  tg::dzwieki_na_niby();
  // No voices for the music synthesiser: samples alone.
  vt::set_sound_result(DIGI_AUTODETECT, MIDI_AUTODETECT, -1);
  vt::set_sound_result(DIGI_AUTODETECT, MIDI_NONE, 0);
  dzwiek = 0;
  dzwiek_gra = 0;
  przelacz_dzwiek();
  EXPECT_EQ(dzwiek, 1);
  EXPECT_EQ(dzwiek_gra, 1);
  // No sound card at all: "Sound On" shows, nothing is played, nothing removed.
  vt::set_sound_result(DIGI_AUTODETECT, MIDI_NONE, -1);
  przelacz_dzwiek();
  przelacz_dzwiek();
  EXPECT_EQ(dzwiek, 1);
  EXPECT_EQ(dzwiek_gra, 0);
  vt::clear_calls();
  graj(jump_s);
  graj_midi(zorko_mid, -1);
  stop_muzyki();
  EXPECT_TRUE(vt::calls().empty());
  przelacz_dzwiek();
  EXPECT_EQ(vt::count("remove_sound"), 0);
}

// Copies data/ into a fresh folder without some files and loads from there.
class Loading : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    tg::biblioteka();
    dir = std::filesystem::temp_directory_path() / ("zorko-data-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy("data", dir / "data", std::filesystem::copy_options::recursive);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void without(const char *file) { std::filesystem::remove(dir / "data" / file); }
  bool load_there() {
    std::filesystem::current_path(dir);
    return zaladuj();
  }
};

TEST_F(Loading, AMissingFileStopsTheGameNamingIt) {
  for (const char *file : {"tupta.bmp", "zorko.mid", "kill.wav", "font2.pcx"}) {
    SCOPED_TRACE(file);
    without(file);
    EXPECT_EXIT(std::exit(load_there() ? 0 : 3), ::testing::ExitedWithCode(3),
                std::string("cannot load data/") + file);
    std::filesystem::copy_file(std::filesystem::path("data") / file, dir / "data" / file);
  }
}

TEST_F(Loading, TheImagesNeverDrawnMayBeAbsent) {
  for (const char *file : {"zorko_die.bmp", "wesko_die.bmp", "p_jumpk.bmp", "p_multijumpk.bmp", "p_multik.bmp"})
    without(file);
  EXPECT_EXIT(std::exit(load_there() ? 0 : 3), ::testing::ExitedWithCode(0), "");
}

TEST_F(Loading, AnUnreadableFileIsLikeAMissingOne) {
  std::filesystem::resize_file(dir / "data" / "tlo.bmp", 10);
  EXPECT_EXIT(std::exit(load_there() ? 0 : 3), ::testing::ExitedWithCode(3), "cannot load data/tlo.bmp");
}

}  // namespace

// A command line, what it leaves in opcje, and the status it ends with (-1: the
// game starts), with a piece of what it prints on stdout or stderr.
struct Line {
  std::vector<const char *> args;
  int status;
  const char *out, *err;
  Opcje want;
};

TEST(CommandLine, GoodAndBadLinesAndTheirOutcomes) {
  const Opcje def{};
  auto with = [](auto f) {
    Opcje o{};
    f(o);
    return o;
  };
  const Line lines[] = {
      {{}, -1, "", "", def},
      {{"--help"}, 0, "--scale N|auto", "", def},
      {{"-h"}, 0, "Controls:", "", def},
      {{"--version"}, 0, "zorkovider 0.8\n", "", def},
      {{"--data", "/some/where"}, -1, "", "", with([](Opcje &o) { o.dane = "/some/where"; })},
      {{"--data=/x"}, -1, "", "", with([](Opcje &o) { o.dane = "/x"; })},
      {{"--scale", "3", "--window", "--mute", "--fps", "60"}, -1, "", "",
       with([](Opcje &o) { o.skala = 3, o.ekran = 2, o.cisza = true, o.fps = 60; })},
      {{"--scale=auto", "--window", "--fullscreen"}, -1, "", "",
       with([](Opcje &o) { o.skala = 0, o.ekran = 1; })},
      {{"--fps=1000", "--scale", "8"}, -1, "", "", with([](Opcje &o) { o.fps = 1000, o.skala = 8; })},
      {{"--bogus"}, 2, "", "unknown option '--bogus'", def},
      {{"play"}, 2, "", "unexpected argument 'play'", def},
      {{"--data"}, 2, "", "option '--data' needs an argument", def},
      {{"--data="}, 2, "", "--data needs a folder", def},
      {{"--fps"}, 2, "", "option '--fps' needs an argument", def},
      {{"--scale", "0"}, 2, "", "--scale takes a whole number from 1 to 8", def},
      {{"--scale", "9"}, 2, "", "not '9'", def},
      {{"--scale", "2x"}, 2, "", "not '2x'", def},
      {{"--scale", "-1"}, 2, "", "not '-1'", def},
      {{"--fps", "29"}, 2, "", "--fps takes a whole number from 30 to 1000", def},
      {{"--fps", "1001"}, 2, "", "not '1001'", def},
      {{"--fps", "99999999999999999999"}, 2, "", "not '99999999999999999999'", def},
      {{"--fps", " 60"}, 2, "", "not ' 60'", def},
      {{"--mute=yes"}, 2, "", "option '--mute=yes' takes no argument", def},
      {{"--help=1"}, 2, "", "takes no argument", def},
  };
  for (const Line &l : lines) {
    std::vector<char *> argv{const_cast<char *>("zorkovider")};
    std::string said;
    for (const char *a : l.args) {
      argv.push_back(const_cast<char *>(a));
      said += std::string(" ") + a;
    }
    SCOPED_TRACE("zorkovider" + said);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = czytaj_opcje(static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, l.status);
    EXPECT_NE(out.find(l.out), std::string::npos) << out;
    EXPECT_NE(err.find(l.err), std::string::npos) << err;
    if (status == 2) {
      EXPECT_NE(err.find("Usage: zorkovider"), std::string::npos) << "usage on stderr";
    } else {
      EXPECT_EQ(err, "");
    }
    if (status != 0) {
      EXPECT_EQ(out, "");
    }
    if (status == -1) {
      EXPECT_EQ(opcje.dane ? std::string(opcje.dane) : "", l.want.dane ? std::string(l.want.dane) : "");
      EXPECT_EQ(opcje.skala, l.want.skala);
      EXPECT_EQ(opcje.ekran, l.want.ekran);
      EXPECT_EQ(opcje.cisza, l.want.cisza);
      EXPECT_EQ(opcje.fps, l.want.fps);
    }
  }
  opcje = Opcje{};
}
