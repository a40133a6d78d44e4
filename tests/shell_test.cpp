// The front end: menu navigation and its range rules, what each screen
// draws, the display and sound switches, and loading the data files.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

TEST_F(Loading, AFolderThatCannotBeReadIsNamed) {
  namespace fs = std::filesystem;
  struct Folder {
    const char *opis;
    void (*psuj)(const fs::path &data);
  };
  const Folder przypadki[] = {
      {"data/ is missing", [](const fs::path &d) { fs::remove_all(d); }},
      {"data/ is a file", [](const fs::path &d) {
         fs::remove_all(d);
         std::ofstream(d) << "not a folder";
       }},
      {"data/ is a link to itself", [](const fs::path &d) {
         fs::remove_all(d);
         fs::create_symlink("data", d);
       }},
      // Root reads any folder whatever its mode: then the folder goes instead.
      {"data/ may not be read", [](const fs::path &d) {
         if (geteuid() == 0)
           fs::remove_all(d);
         else
           fs::permissions(d, fs::perms::none);
       }},
  };
  for (const Folder &f : przypadki) {
    SCOPED_TRACE(f.opis);
    f.psuj(dir / "data");
    EXPECT_EXIT(std::exit(load_there() ? 0 : 3), ::testing::ExitedWithCode(3), "cannot read the folder data: ");
    std::error_code e;
    fs::permissions(dir / "data", fs::perms::owner_all, e);
    fs::remove_all(dir / "data");
    fs::copy("data", dir / "data", fs::copy_options::recursive);
  }
}

// Damaged data files, one at a time: the game either refuses the file by name
// or loads it and plays through every screen and a match. A child that crashes,
// or that a sanitizer stops, fails the case.
class Damaged : public Loading {
 protected:
  // In the child: load from the damaged copy, then the menus and a match.
  [[noreturn]] static void zagraj() {
    if (!zaladuj()) std::exit(3);
    BITMAP *b = tg::bufor_testowy();
    for (int poziom = 1; poziom <= 4; poziom++) {
      tg::reset(5);
      menu_poziom = poziom;
      menu_krok(b);
    }
    for (int gracze = 1; gracze <= 2; gracze++) {
      tg::mecz(gracze, 5);
      for (int ms = 0; ms < 3000 && mecz_trwa(); ms += 10) {
        klatka_meczu(b);
        vt::advance_ms(10);
      }
      koniec_meczu();
      game_over_krok(b);
    }
    std::fprintf(stderr, "played a match\n");
    std::exit(0);
  }
  static bool dobry_koniec(int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  }
  // The file as an image of another size: the picture stretched onto it, or
  // (tlo) only its top-left pixel's colour.
  static void inny_rozmiar(const std::filesystem::path &plik, int w, int h, bool tlo) {
    BITMAP *stary = load_bitmap(plik.c_str(), nullptr);
    ASSERT_NE(stary, nullptr);
    BITMAP *nowy = create_bitmap(w, h);
    ASSERT_NE(nowy, nullptr);
    if (tlo)
      clear_to_color(nowy, getpixel(stary, 0, 0));
    else
      stretch_blit(stary, nowy, 0, 0, stary->w, stary->h, 0, 0, w, h);
    ASSERT_EQ(save_bitmap(plik.c_str(), nowy, nullptr), 0);
    destroy_bitmap(nowy);
    destroy_bitmap(stary);
  }
};

TEST_F(Damaged, EveryFileRefusedByNameOrPlayed) {
  namespace fs = std::filesystem;
  std::vector<std::string> pliki;
  for (const fs::directory_entry &e : fs::directory_iterator("data")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".bmp" || ext == ".pcx" || ext == ".wav" || ext == ".mid") pliki.push_back(e.path().filename());
  }
  std::sort(pliki.begin(), pliki.end());
  ASSERT_EQ(pliki.size(), 31u);
  std::mt19937 los(11);
  struct Szkoda {
    const char *opis;
    std::string bajty;  // the file's new contents, when w is 0
    int w = 0, h = 0;   // else an image of this size
    bool tlo = false;   // of one colour, else the picture stretched
  };
  for (const std::string &nazwa : pliki) {
    const fs::path plik = dir / "data" / nazwa;
    std::ifstream we(plik, std::ios::binary);
    const std::string dobre((std::istreambuf_iterator<char>(we)), std::istreambuf_iterator<char>());
    we.close();
    std::string losowe(dobre.size(), '\0');
    for (char &c : losowe) c = static_cast<char>(los());
    std::vector<Szkoda> szkody = {
        {"empty", ""}, {"truncated", dobre.substr(0, dobre.size() / 2)}, {"random bytes", losowe}};
    if (plik.extension() == ".bmp") szkody.push_back({"64x48", "", 64, 48});
    if (plik.extension() == ".bmp" || plik.extension() == ".pcx") szkody.push_back({"1x1", "", 1, 1});
    if (plik.extension() == ".pcx") {
      szkody.push_back({"4000x4000", "", 4000, 4000});
      szkody.push_back({"4000x4000 of the separator colour", "", 4000, 4000, true});
    }
    for (const Szkoda &s : szkody) {
      SCOPED_TRACE(nazwa + ": " + s.opis);
      if (s.w)
        inny_rozmiar(plik, s.w, s.h, s.tlo);
      else
        std::ofstream(plik, std::ios::binary | std::ios::trunc) << s.bajty;
      EXPECT_EXIT(
          {
            std::filesystem::current_path(dir);
            zagraj();
          },
          dobry_koniec, "cannot load data/" + nazwa + "|played a match");
      std::ofstream(plik, std::ios::binary | std::ios::trunc) << dobre;
    }
  }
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

// ---------------------------------------------------------------------------
// The scaled display and the frame cap.

TEST(Display, LargestWholeScaleThatFits) {
  const struct {
    int w, h, scale;
  } cases[] = {{1920, 1080, 2}, {1280, 960, 2}, {1279, 960, 1}, {1280, 959, 1}, {640, 480, 1}, {639, 480, 0},
               {640, 479, 0},   {3840, 2160, 4}, {2560, 1440, 3}, {5120, 3840, 8}, {20000, 20000, 8}, {0, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(najwieksza_skala(c.w, c.h), c.scale);
  }
}

TEST(Display, EveryPixelBecomesAnExactBlock) {
  tg::biblioteka();
  std::srand(3);
  for (int depth : {16, 32}) {
    BITMAP *z = create_bitmap_ex(depth, 37, 23);
    for (int y = 0; y < z->h; y++)
      for (int x = 0; x < z->w; x++) putpixel(z, x, y, makecol_depth(depth, std::rand() % 256, std::rand() % 256, std::rand() % 256));
    for (int n = 1; n <= 8; n++) {
      SCOPED_TRACE("depth " + std::to_string(depth) + ", scale " + std::to_string(n));
      BITMAP *cel = create_bitmap_ex(depth, z->w * n, z->h * n);
      clear_to_color(cel, makecol_depth(depth, 1, 2, 3));
      powieksz(z, cel, n);
      int wrong = 0;
      for (int y = 0; y < cel->h; y++)
        for (int x = 0; x < cel->w; x++) wrong += getpixel(cel, x, y) != getpixel(z, x / n, y / n);
      EXPECT_EQ(wrong, 0);
      destroy_bitmap(cel);
    }
    destroy_bitmap(z);
  }
}

// A scaled mode that cannot be had falls back to 640x480 and says so once,
// however many times the display is set. (Run first: the message is said
// once per process.)
TEST(Display, AFailedScaledModeIsSaidOnce) {
  tg::biblioteka();
  auto run = [] {
    vt::reset();
    vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
    vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, -1);
    opcje.skala = 2;
    opcje.ekran = 2;
    // stderr into a file of this child's own
    std::FILE *plik = std::tmpfile();
    dup2(fileno(plik), 2);
    otworz_ekran();
    przelacz_ekran();
    przelacz_ekran();
    std::string err(4096, '\0');
    std::rewind(plik);
    err.resize(std::fread(err.data(), 1, err.size(), plik));
    int said = 0;
    for (std::size_t at = err.find("cannot be set"); at != std::string::npos; at = err.find("cannot be set", at + 1))
      said++;
    std::exit(full_sc == 1 && said == 1 && err.find("showing the picture at 640x480") != std::string::npos ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Which modes start-up asks for, in order, after --window or --scale, and
// what it ends with. The tests have no desktop: a scaled fullscreen cannot be
// had, and --scale auto in a window stays at 640x480.
TEST(Display, StartUpOrderAndScaledSizes) {
  constexpr int F = GFX_AUTODETECT_FULLSCREEN, W = GFX_AUTODETECT_WINDOWED;
  struct Proba {
    int card, w, h;
    bool operator==(const Proba &) const = default;
  };
  const struct {
    const char *name;
    int ekran, skala;
    int full_ok, window_ok;
    std::vector<Proba> tries;
    int full_sc;  // -1: no display at all
  } cases[] = {
      {"no options", 0, 1, 0, 0, {{F, 640, 480}}, 1},
      {"--window", 2, 1, 0, 0, {{W, 640, 480}}, 0},
      {"--window where no window can be had", 2, 1, 0, -1, {{W, 640, 480}, {F, 640, 480}}, 1},
      {"--fullscreen where it cannot be had", 1, 1, -1, 0, {{F, 640, 480}, {W, 640, 480}}, 0},
      {"--scale 2 --window", 2, 2, 0, 0, {{W, 1280, 960}}, 0},
      {"--scale 8 --window", 2, 8, 0, 0, {{W, 5120, 3840}}, 0},
      {"--scale auto --window, no desktop size", 2, 0, 0, 0, {{W, 640, 480}}, 0},
      {"--scale 3 fullscreen, no desktop size", 0, 3, 0, 0, {{F, 640, 480}}, 1},
      {"--scale 2 --window, none to be had", 2, 2, -1, -1, {{W, 1280, 960}, {W, 640, 480}, {F, 640, 480}}, -1},
  };
  tg::biblioteka();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vt::reset();
    vt::set_gfx_result(F, c.full_ok);
    vt::set_gfx_result(W, c.window_ok);
    opcje.ekran = c.ekran;
    opcje.skala = c.skala;
    full_sc = 7;
    EXPECT_EQ(otworz_ekran(), c.full_sc >= 0);
    std::vector<Proba> tries;
    for (const vt::Call &k : vt::calls())
      if (k.what == "set_gfx_mode") tries.push_back({int(k.arg), k.w, k.h});
    EXPECT_TRUE(tries == c.tries);
    if (c.full_sc >= 0) {
      EXPECT_EQ(full_sc, c.full_sc);
    }
  }
  opcje = Opcje{};
}

namespace {

// Keys a scripted player holds, from and until a time after the script starts.
struct Trzymany {
  int key;
  long long from_ms, until_ms;
};
std::vector<Trzymany> skrypt;
long long skrypt_od = 0;

// A timer routine, 1000 calls a second: holds the script's keys at their times.
void graj_skrypt() {
  const long long ms = (vt::now() - skrypt_od) / 1193;
  for (const Trzymany &t : skrypt) key[t.key] = 0;
  for (const Trzymany &t : skrypt)
    if (t.from_ms <= ms && ms < t.until_ms) key[t.key] = 1;
}

void zacznij_skrypt(std::vector<Trzymany> s) {
  skrypt = std::move(s);
  skrypt_od = vt::now();
  install_int_ex(graj_skrypt, 1193);
}

// Everything the ticks move in a one-player match.
std::vector<int> stan_tickow() {
  std::vector<int> s = {zor_x, zor_y, skocz_y, gora, lewo, klatka, zor_zyje, licz, kills, czas, combo, ktory,
                        klatka_g, tupt_die_x, tupt_die_y, bonus_points, jumpkill, jumpkill_max, multikill,
                        multikill_max, multijumpkill, multijumpkill_max, jumpk_t, multik_t, multijumpk_t,
                        chmur_x[1], chmur_x[2], chmur_x[3]};
  for (int i = 1; i <= tupt_ile; i++) s.insert(s.end(), {tupt_x[i], tupt_y[i], tupt_zyje[i], tupt_lewo[i]});
  return s;
}

// The recorded calls that the ticks and the loop's tests make: all but the clock's.
std::vector<std::string> wywolania_tickow() {
  std::vector<std::string> out;
  for (const vt::Call &c : vt::calls())
    if (c.what != "clock_gettime" && c.what != "clock_nanosleep")
      out.push_back(c.what + " " + std::to_string(reinterpret_cast<std::uintptr_t>(c.handle)) + " " +
                    std::to_string(c.arg) + " @" + std::to_string(c.time));
  return out;
}

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::dane();
    tg::dzwieki_na_niby();
    b = tg::bufor_testowy();
  }
  void TearDown() override {
    opcje = Opcje{};
    skrypt.clear();
    tg::pusc_wszystkie();
  }
  BITMAP *b = nullptr;
};

}  // namespace

TEST_F(Pacing, EachPassSleepsFromTheClockToItsDeadlineALatePassMakesNoHurry) {
  tg::reset(1);
  opcje.fps = 50;
  const long long okres = 20000000;
  // How long each pass's own work takes, in timer ticks, and whether it ends before its deadline.
  const struct {
    long long work;
    bool in_time;
  } passes[] = {{0, false},      {3579, true},  {5965, true},    {35795, false}, {2386, true},
                {22670, true},   {1, true},     {23865, false},  {0, true},      {500000, false}};
  long long termin = 0;
  int n = 0;
  for (const auto &p : passes) {
    SCOPED_TRACE("pass " + std::to_string(++n));
    vt::advance(p.work);
    vt::clear_calls();
    tempo();
    const auto &c = vt::calls();
    ASSERT_GE(c.size(), 1u);
    ASSERT_EQ(c[0].what, "clock_gettime");
    const long long teraz = c[0].arg;
    if (n == 1 || !p.in_time) {
      // The first pass, or one past its deadline: no sleep, the next one is a whole period away.
      EXPECT_EQ(c.size(), 1u);
      if (n > 1) {
        EXPECT_GE(teraz, termin);
      }
      termin = teraz + okres;
    } else {
      ASSERT_EQ(c.size(), 2u);
      EXPECT_LT(teraz, termin);
      EXPECT_EQ(c[1].what, "clock_nanosleep");
      EXPECT_EQ(c[1].arg, termin) << "the sleep ends at the deadline, wherever in the period the work ended";
      EXPECT_GE(vt::clock_ns(), termin);
      EXPECT_LT(vt::clock_ns(), termin + 1000);
      termin += okres;
    }
  }
}

TEST_F(Pacing, AMatchUnderTheCapPlaysTheSameOnlyDrawnFewerTimes) {
  // Walks into the first enemy's way, jumps, turns, jumps again, ends with Esc
  // after 7 s: before the spawn ramp, which a frame pass sets.
  const std::vector<Trzymany> gra = {{KEY_RIGHT, 0, 1500},    {KEY_UP, 1000, 1250}, {KEY_LEFT, 2000, 3500},
                                     {KEY_UP, 3000, 3300},    {KEY_RIGHT, 4000, 6000}, {KEY_UP, 5200, 5600},
                                     {KEY_ESC, 7000, 100000}};
  const long long koniec = 7500 * 1193;
  struct Wynik {
    std::vector<std::string> calls;
    std::vector<int> state;
    int frames;
  };
  auto zagraj = [&](int fps) {
    tg::mecz(1, 5);
    opcje.fps = fps;
    const long long t0 = vt::now();
    vt::clear_calls();
    zacznij_skrypt(gra);
    int frames = 0;
    if (fps) {
      mecz(b);
      frames = vt::count("clock_gettime");
    } else {
      // Unthrottled: a pass every millisecond.
      while (mecz_trwa()) {
        klatka_meczu(b);
        frames++;
        vt::advance(1193);
      }
    }
    vt::advance(t0 + koniec - vt::now());
    remove_int(graj_skrypt);
    Wynik w{wywolania_tickow(), stan_tickow(), frames};
    koniec_meczu();
    tg::pusc_wszystkie();
    return w;
  };
  const Wynik wolny = zagraj(0);
  const Wynik z_limitem = zagraj(60);
  EXPECT_GT(vt::count("play_sample", jump_s), 0) << "the script plays no jump: it proves little";
  EXPECT_EQ(wolny.state, z_limitem.state);
  ASSERT_EQ(wolny.calls.size(), z_limitem.calls.size());
  for (std::size_t i = 0; i < wolny.calls.size(); i++) ASSERT_EQ(wolny.calls[i], z_limitem.calls[i]) << "call " << i;
  // As many passes as 60 a second make in the match's time (the unthrottled
  // loop's count of milliseconds).
  EXPECT_GT(wolny.frames, 2000);
  EXPECT_NEAR(z_limitem.frames, wolny.frames * 60 / 1000, 2);
}

TEST_F(Pacing, TheMenuAndTheGameOverScreenArePacedToo) {
  const struct {
    const char *name;
    void (*loop)(BITMAP *);
  } loops[] = {{"main menu", [](BITMAP *bm) { menu(bm); }}, {"game over", game_over}};
  for (const auto &l : loops) {
    SCOPED_TRACE(l.name);
    tg::reset(2);
    opcje.fps = 50;
    vt::clear_calls();
    zacznij_skrypt({{KEY_ENTER, 1000, 100000}});  // Enter: "1 Player", or back to the menu
    l.loop(b);
    // Passes every 20 ms for the first second; the one that sees Enter ends the loop.
    EXPECT_GE(vt::count("clock_nanosleep"), 49);
    EXPECT_LE(vt::count("clock_nanosleep"), 51);
    remove_int(graj_skrypt);
    remove_int(zorko_go);
    tg::pusc_wszystkie();
    opcje = Opcje{};
  }
}

// Where data/ is looked for: --data alone; else the working directory, the
// install folder beside PREFIX/games or PREFIX/bin, the compiled-in folder, none twice.
TEST(DataFolder, PlacesTriedInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(miejsca_danych("/some/where", "/opt/zv/games/zorkovider"), V{"/some/where/"});
  EXPECT_EQ(miejsca_danych("rel/", "/opt/zv/games/zorkovider"), V{"rel/"});
  const V build = miejsca_danych(nullptr, "/home/build/zorkovider");
  ASSERT_EQ(build.size(), 2u);
  EXPECT_EQ(build[0], "");
  const std::string compiled = build[1];
  const std::string tail = "share/games/zorkovider/";
  ASSERT_GT(compiled.size(), tail.size());
  ASSERT_EQ(compiled.substr(compiled.size() - tail.size()), tail);
  EXPECT_EQ(miejsca_danych(nullptr, "/opt/zv/games/zorkovider"), (V{"", "/opt/zv/share/games/zorkovider/", compiled}));
  EXPECT_EQ(miejsca_danych(nullptr, "/opt/zv/bin/zorkovider"), (V{"", "/opt/zv/share/games/zorkovider/", compiled}));
  // Installed where it was built for: the two install places are one.
  const std::string prefix = compiled.substr(0, compiled.size() - tail.size());
  EXPECT_EQ(miejsca_danych(nullptr, prefix + "games/zorkovider"), (V{"", compiled}));
}
