// The front end: menu navigation and its range rules, what each screen
// draws, the display and sound switches, and loading the data files.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "game/players.h"
#include "platform/display.h"
#include "shell/shell.h"
#include "vtimer.h"

namespace {

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::menu_gotowe();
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
    alarm(120);  // a child that hangs (in open() on a FIFO, say) fails the case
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
  // The bytes with a 32-bit little-endian number written at an offset.
  static std::string z_liczba(std::string b, size_t o, uint32_t w) {
    for (int i = 0; i < 4; i++) b[o + i] = char(w >> 8 * i);
    return b;
  }
  // An 8-bit BMP image of 32x32 compressed with RLE8, whose runs of 255
  // pixels overrun its 32-pixel lines.
  static std::string bmp_rle() {
    std::string b = "BM" + std::string(52, '\0') + std::string(1024, '\0');
    for (int i = 0; i < 40; i++) b += '\xff', b += '\x07';
    b += std::string("\0\1", 2);
    b = z_liczba(b, 2, uint32_t(b.size()));
    b = z_liczba(b, 10, 54 + 1024);
    b = z_liczba(b, 14, 40);
    b = z_liczba(b, 18, 32);
    b = z_liczba(b, 22, 32);
    b[26] = 1, b[28] = 8;
    return z_liczba(b, 30, 1);  // BI_RLE8
  }
  // A standard MIDI file of one track (type 0) with this division.
  static std::string midi(const std::string &sciezka, unsigned podzial = 96) {
    std::string b("MThd\0\0\0\6\0\0\0\1", 12);
    b += char(podzial >> 8), b += char(podzial);
    b += "MTrk";
    for (int i = 3; i >= 0; i--) b += char(sciezka.size() >> 8 * i);
    return b + sciezka;
  }
  // The font sheet written again: as an 8-bit palette image whose separator
  // is palette index `sep` (the font loader's own rule wants 255), or (sep
  // -1) in truecolour with the yellow separator painted another colour.
  static void inny_arkusz(const std::filesystem::path &plik, int sep) {
    BITMAP *stary = load_bitmap(plik.c_str(), nullptr);
    ASSERT_NE(stary, nullptr);
    const int zolty = makecol(255, 255, 0);
    BITMAP *nowy = create_bitmap_ex(sep < 0 ? 24 : 8, stary->w, stary->h);
    PALETTE pal;
    for (int i = 0; i < 256; i++) pal[i] = RGB{63, 0, 63, 0};
    std::vector<int> kolory;
    for (int y = 0; y < stary->h; y++)
      for (int x = 0; x < stary->w; x++) {
        const int c = getpixel(stary, x, y);
        if (sep < 0) {
          putpixel(nowy, x, y, c == zolty ? makecol24(0, 200, 255) : makecol24(getr(c), getg(c), getb(c)));
          continue;
        }
        int i = sep;
        if (c != zolty) {
          auto k = std::find(kolory.begin(), kolory.end(), c);
          if (k == kolory.end()) k = kolory.insert(k, c);
          i = int(k - kolory.begin()) + 1;
          pal[i] = RGB{uint8_t(getr(c) / 4), uint8_t(getg(c) / 4), uint8_t(getb(c) / 4), 0};
        }
        putpixel(nowy, x, y, i);
      }
    ASSERT_LT(kolory.size(), 250u);
    ASSERT_EQ(save_pcx(plik.c_str(), nowy, pal), 0);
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
    std::string opis;
    std::string bajty;  // the file's new contents, when w is 0 and psuj is empty
    int w = 0, h = 0;   // else an image of this size
    bool tlo = false;   // of one colour, else the picture stretched
    std::function<void(const fs::path &)> psuj = {};  // else this done to the file
    bool odmowa = false;  // must be refused by name, with the reason
    std::string powod = {};  // and with this reason (a regular expression), all on one line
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
    // Not a file at all: each must be refused, and opening it must not block.
    szkody.push_back({"a FIFO", "", 0, 0, false, [](const fs::path &f) {
                        fs::remove(f);
                        ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
                      }, true});
    szkody.push_back({"a folder", "", 0, 0, false, [](const fs::path &f) {
                        fs::remove(f);
                        fs::create_directory(f);
                      }, true});
    szkody.push_back({"a device", "", 0, 0, false, [](const fs::path &f) {
                        fs::remove(f);
                        fs::create_symlink("/dev/zero", f);
                      }, true});
    if (nazwa == "tupta.bmp" || nazwa == "tlo.bmp") {
      szkody.push_back({"65536x65536", z_liczba(z_liczba(dobre, 18, 65536), 22, 65536), 0, 0, false, {}, true});
      szkody.push_back({"height INT_MIN", z_liczba(dobre, 22, uint32_t(INT_MIN)), 0, 0, false, {}, true});
      szkody.push_back({"20000x20000", z_liczba(z_liczba(dobre, 18, 20000), 22, 20000), 0, 0, false, {}, true});
      szkody.push_back({"width -32", z_liczba(dobre, 18, uint32_t(-32)), 0, 0, false, {}, true});
      // Found by fuzzing: the loader takes a negative height for a huge one.
      szkody.push_back({"height -1 (top-down)", z_liczba(dobre, 22, uint32_t(-1)), 0, 0, false, {}, true});
      // And a 1-bit image with two colours: converted through 256 palette entries.
      std::string mono = z_liczba(z_liczba(dobre.substr(0, 54 + 8 + 32 * 4), 10, 54 + 8), 28, 1);
      szkody.push_back({"1 bit a pixel, two colours", mono, 0, 0, false, {}, true});
      szkody.push_back({"RLE8 runs past the lines", bmp_rle(), 0, 0, false, {}, true});
    }
    if (plik.extension() == ".pcx") {
      szkody.push_back({"a palette image, separator index 1", "", 0, 0, false,
                        [](const fs::path &f) { inny_arkusz(f, 1); }, true});
      // The loader's own rule: this one is a font sheet.
      szkody.push_back({"a palette image, separator index 255", "", 0, 0, false,
                        [](const fs::path &f) { inny_arkusz(f, 255); }});
      szkody.push_back({"the separator recoloured", "", 0, 0, false,
                        [](const fs::path &f) { inny_arkusz(f, -1); }, true});
    }
    if (plik.extension() == ".wav") {
      // A chunk named with a zero byte and an escape sequence, shown escaped.
      std::string b("RIFF\0\0\0\0WAVE\0\x1b[2\xff\xff\xff\x7f", 20);
      szkody.push_back({"a chunk named NUL ESC [ 2", b, 0, 0, false, {}, true,
                        "the chunk '\\\\x00\\\\x1B\\[2' runs past the end of the file\n"});
      // Found by fuzzing: 16-bit sound chunks that are no whole number of
      // samples. The loader reads whole samples only: too short for one, it
      // makes a sample of none; else it reads the next chunk from inside this
      // one (a second sound chunk there, of no samples, stops the library).
      const struct {
        int kanaly, bajty;
      } krotkie[] = {{1, 1}, {2, 2}, {1, 9}, {2, 10}};
      for (const auto &k : krotkie) {
        std::string w("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
        w += char(k.kanaly), w += '\0';
        w += std::string("\x44\xac\0\0\0\0\0\0\x02\0\x10\0data", 16);
        w += char(k.bajty) + std::string(3, '\0');
        w += std::string(k.bajty, '\0');
        szkody.push_back({(k.kanaly == 1 ? "16-bit mono, " : "16-bit stereo, ") + std::to_string(k.bajty) +
                              " bytes of sound",
                          z_liczba(w, 4, uint32_t(w.size() - 8)), 0, 0, false, {}, true,
                          "a 16-bit sound chunk of " + std::to_string(k.bajty) +
                              " bytes, not a whole number of samples\n"});
      }
    }
    if (plik.extension() == ".mid") {
      const std::string koniec("\0\xff\x2f\0", 4);
      std::string podzial_0 = dobre;
      podzial_0[12] = podzial_0[13] = 0;
      szkody.push_back({"only an empty track", midi(koniec), 0, 0, false, {}, true});
      szkody.push_back({"division 0", podzial_0, 0, 0, false, {}, true});
      szkody.push_back({"an event of 0x0FFFFFFF bytes",
                        midi(std::string("\0\xff\x01\xff\xff\xff\x7f", 7) + "text" + koniec), 0, 0, false, {}, true});
      szkody.push_back({"no end of track", midi(std::string("\0\x90\x40\x40\x60\x80\x40\x40", 8)), 0, 0, false, {}, true});
      szkody.push_back({"a note above 127", midi(std::string("\0\x90\xc0\x40\x60\x80\x40\x40", 8) + koniec), 0, 0,
                        false, {}, true});
    }
    for (const Szkoda &s : szkody) {
      SCOPED_TRACE(nazwa + ": " + s.opis);
      if (s.psuj) {
        s.psuj(plik);
      } else if (s.w) {
        inny_rozmiar(plik, s.w, s.h, s.tlo);
      } else {
        std::ofstream(plik, std::ios::binary | std::ios::trunc) << s.bajty;
      }
      if (s.odmowa)
        EXPECT_EXIT(
            {
              std::filesystem::current_path(dir);
              zagraj();
            },
            ::testing::ExitedWithCode(3), "cannot load data/" + nazwa + ": " + s.powod);
      else
        EXPECT_EXIT(
            {
              std::filesystem::current_path(dir);
              zagraj();
            },
            dobry_koniec, "cannot load data/" + nazwa + "|played a match");
      fs::remove_all(plik);
      std::ofstream(plik, std::ios::binary | std::ios::trunc) << dobre;
    }
  }
}

}  // namespace
