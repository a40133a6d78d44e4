// The display: the largest scale that fits, the enlargement, the modes
// start-up asks for, and the frame cap of --fps in every loop.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "game/players.h"
#include "platform/display.h"
#include "shell/shell.h"
#include "vtimer.h"

#ifndef _WIN32
// Why there is no display, as start-up says it when the library cannot start:
// asked in a child process, some with every file descriptor taken, where no
// X server can even be tried.
TEST(Display, WhyThereIsNoXServer) {
  const struct {
    const char *display;
    bool bez_deskryptora;
    std::string want;
  } cases[] = {
      {"", false, "DISPLAY is not set"},
      {":4242", false, "no X server answers at :4242"},
      {":4242", true, "no file descriptor left to reach the X server at :4242 (Too many open files)"},
      {"localhost:4242", true, "no file descriptor left to reach the X server at localhost:4242 (Too many open files)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.display) + (c.bez_deskryptora ? ", no descriptor left" : ""));
    int rura[2];
    ASSERT_EQ(pipe(rura), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(rura[0]);
      if (c.bez_deskryptora) {
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &r);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
      }
      const std::string s = czemu_bez_x(c.display, nullptr);
      _exit(write(rura[1], s.data(), s.size()) == static_cast<ssize_t>(s.size()) ? 0 : 1);
    }
    close(rura[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(rura[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(rura[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, c.want);
  }
}
#endif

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

// An XPM picture as _NET_WM_ICON cardinals: width, height, then 0xAARRGGBB
// pixels, None transparent; nothing for a picture it cannot read.
TEST(Display, IconPixelsForTheNetWmIconProperty) {
  using V = std::vector<unsigned long>;
  const char *const dwa[] = {"2 2 2 1", "  c None", "a c #102030", " a", "a "};
  const char *const dwuznakowe[] = {"3 1 3 2", ".. c #FFFFFF", ".a c None", "a. c #000001", "...aa."};
  const char *const szersze_kolory[] = {"1 1 1 1", "x  c    #0A0B0C", "x"};
  const char *const nazwany_kolor[] = {"1 1 1 1", "x c red", "x"};
  const char *const nieznany_znak[] = {"2 1 1 1", "x c #000000", "xy"};
  const char *const krotki_wiersz[] = {"2 1 1 1", "x c #000000", "x"};
  const char *const zly_naglowek[] = {"2 1 x 1", "x c #000000", "xx"};
  const char *const bez_koloru[] = {"1 1 1 1", "x c ", "x"};
  const struct {
    const char *name;
    const char *const *xpm;
    V want;
  } cases[] = {
      {"2x2, one pixel colour", dwa, {2, 2, 0, 0xFF102030, 0xFF102030, 0}},
      {"two characters a pixel", dwuznakowe, {3, 1, 0xFFFFFFFF, 0, 0xFF000001}},
      {"more spaces", szersze_kolory, {1, 1, 0xFF0A0B0C}},
      {"a colour by name", nazwany_kolor, {}},
      {"a pixel of no colour", nieznany_znak, {}},
      {"a short row", krotki_wiersz, {}},
      {"a bad header", zly_naglowek, {}},
      {"a colour line without its colour", bez_koloru, {}},
      {"no picture", nullptr, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ikona_net(c.xpm), c.want);
  }
}

// Each pixel becomes an exact n x n block of its colour; between bitmaps of
// different colour depths, of its colour converted as a plain copy converts it.
TEST(Display, EveryPixelBecomesAnExactBlock) {
  tg::biblioteka();
  std::srand(3);
  for (const auto &[from, to] : {std::pair{16, 16}, std::pair{32, 32}, std::pair{16, 32}, std::pair{32, 16},
                                 std::pair{16, 24}, std::pair{15, 16}}) {
    BITMAP *z = create_bitmap_ex(from, 37, 23);
    for (int y = 0; y < z->h; y++)
      for (int x = 0; x < z->w; x++) putpixel(z, x, y, makecol_depth(from, std::rand() % 256, std::rand() % 256, std::rand() % 256));
    BITMAP *kopia = create_bitmap_ex(to, z->w, z->h);  // z itself when the depths are the same
    blit(z, kopia, 0, 0, 0, 0, z->w, z->h);
    for (int n = 1; n <= 8; n++) {
      SCOPED_TRACE("depth " + std::to_string(from) + " to " + std::to_string(to) + ", scale " + std::to_string(n));
      BITMAP *cel = create_bitmap_ex(to, z->w * n, z->h * n);
      clear_to_color(cel, makecol_depth(to, 1, 2, 3));
      powieksz(z, cel, n);
      int wrong = 0;
      for (int y = 0; y < cel->h; y++)
        for (int x = 0; x < cel->w; x++) wrong += getpixel(cel, x, y) != getpixel(kopia, x / n, y / n);
      EXPECT_EQ(wrong, 0);
      destroy_bitmap(cel);
    }
    destroy_bitmap(kopia);
    destroy_bitmap(z);
  }
}

// The copy to a display of another colour depth gives the pixels that a copy
// of the 16-bit enlargement gives, with every 16-bit colour in the picture:
// the colours converted before the enlargement as they would be after it.
// The enlargement's bitmap is made anew in the display's depth.
TEST(Display, ConvertingBeforeEnlargingGivesTheSamePixels) {
  tg::biblioteka();
  BITMAP *b = create_bitmap_ex(16, 640, 480);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) reinterpret_cast<std::uint16_t *>(b->line[y])[x] = std::uint16_t(y * 640 + x);
  for (const int glebia : {32, 24, 16}) {
    for (const int n : {1, 2, 3, 5}) {
      SCOPED_TRACE("depth " + std::to_string(glebia) + ", scale " + std::to_string(n));
      // The picture centred in a display a little larger than it.
      const int x0 = 3, y0 = 2, w = 640 * n + 7, h = 480 * n + 4;
      BITMAP *przed = create_bitmap_ex(glebia, w, h), *po = create_bitmap_ex(glebia, w, h);
      clear_to_color(przed, makecol_depth(glebia, 9, 8, 7));
      clear_to_color(po, makecol_depth(glebia, 9, 8, 7));
      BITMAP *duzy16 = create_bitmap_ex(16, 640 * n, 480 * n);
      powieksz(b, duzy16, n);
      blit(duzy16, przed, 0, 0, x0, y0, 640 * n, 480 * n);
      BITMAP *duzy = create_bitmap_ex(16, 640 * n, 480 * n);
      przenies(b, po, n, x0, y0, duzy);
      przenies(b, po, n, x0, y0, duzy);  // and again with the bitmap made the first time
      if (n > 1) {
        EXPECT_EQ(bitmap_color_depth(duzy), glebia);
        EXPECT_EQ(duzy->w, 640 * n);
        EXPECT_EQ(duzy->h, 480 * n);
      }
      int wrong = 0;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) wrong += getpixel(przed, x, y) != getpixel(po, x, y);
      EXPECT_EQ(wrong, 0);
      for (BITMAP *x : {przed, po, duzy16, duzy}) destroy_bitmap(x);
    }
  }
  destroy_bitmap(b);
}

namespace {

// In a child process: start-up's display, then the options screen's switch
// twice. What it said on stderr, and how many times it said `co`.
std::string otworz_i_przelacz(const char *co, int &razy) {
  // stderr into a file of this child's own
  std::FILE *plik = std::tmpfile();
  dup2(fileno(plik), 2);
  otworz_ekran();
  przelacz_ekran();
  przelacz_ekran();
  std::string err(4096, '\0');
  std::rewind(plik);
  err.resize(std::fread(err.data(), 1, err.size(), plik));
  razy = 0;
  for (std::size_t at = err.find(co); at != std::string::npos; at = err.find(co, at + 1)) razy++;
  return err;
}

}  // namespace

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
    int said = 0;
    const std::string err = otworz_i_przelacz("cannot be set", said);
    std::exit(full_sc == 1 && said == 1 && err.find("showing the picture at 640x480") != std::string::npos ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// A window of --scale 4 on a 1920x1080 desktop is shown at scale 2, said once
// as a notice, not an error: window, fullscreen, window again.
TEST(Display, AWindowLargerThanTheDesktopIsReducedSaidOnce) {
  tg::biblioteka();
  auto run = [] {
    vt::reset();
    vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
    vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, 0);
    vt::set_desktop(1920, 1080);
    opcje.skala = 4;
    opcje.ekran = 2;
    int said = 0;
    const std::string err = otworz_i_przelacz("is larger than", said);
    const std::string line =
        "zorkovider: the 2560x1920 window of --scale 4 is larger than the 1920x1080 desktop; showing the picture at "
        "scale 2\n";
    std::vector<std::pair<int, int>> windows;
    for (const vt::Call &k : vt::calls())
      if (k.what == "set_gfx_mode" && k.arg == GFX_AUTODETECT_WINDOWED) windows.push_back({k.w, k.h});
    const std::vector<std::pair<int, int>> want = {{1280, 960}, {1280, 960}};
    std::exit(full_sc == 0 && said == 1 && err == line && windows == want ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The same given by the settings file: the message names the file's line,
// not an option the player never typed.
TEST(Display, AWindowLargerThanTheDesktopIsNamedAsThePlayerGaveIt) {
  tg::biblioteka();
  auto run = [] {
    vt::reset();
    vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
    vt::set_gfx_result(GFX_AUTODETECT_WINDOWED, 0);
    vt::set_desktop(1920, 1080);
    opcje.skala = 4;
    opcje.skala_z = "/home/me/.config/zorkovider/zorkovider.cfg:7";
    opcje.ekran = 2;
    int said = 0;
    const std::string err = otworz_i_przelacz("is larger than", said);
    const std::string line =
        "zorkovider: the 2560x1920 window of scale = 4 (/home/me/.config/zorkovider/zorkovider.cfg:7) is larger "
        "than the 1920x1080 desktop; showing the picture at scale 2\n";
    std::exit(said == 1 && err == line ? 0 : 1);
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
    int dw = 0, dh = 0;  // the desktop's size; 0: unknown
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
      // With the desktop's size: fullscreen at that size, the picture at the
      // largest scale that fits (at most the one asked for); a window no
      // larger than the desktop.
      {"--scale auto on 1920x1080", 0, 0, 0, 0, {{F, 1920, 1080}}, 1, 1920, 1080},
      {"--scale 8 on 1920x1080", 0, 8, 0, 0, {{F, 1920, 1080}}, 1, 1920, 1080},
      {"--scale auto --window on 1920x1080", 2, 0, 0, 0, {{W, 1280, 960}}, 0, 1920, 1080},
      {"--scale 4 --window on 1920x1080", 2, 4, 0, 0, {{W, 1280, 960}}, 0, 1920, 1080},
      {"--scale 2 --window on 1280x960", 2, 2, 0, 0, {{W, 1280, 960}}, 0, 1280, 960},
      {"--scale 3 --window on 1280x959", 2, 3, 0, 0, {{W, 640, 480}}, 0, 1280, 959},
      {"--scale 3 --window on 3840x2160", 2, 3, 0, 0, {{W, 1920, 1440}}, 0, 3840, 2160},
      {"--scale 2 --window on 600x400", 2, 2, 0, 0, {{W, 640, 480}}, 0, 600, 400},
      {"--scale 2 fullscreen on 600x400", 0, 2, 0, 0, {{F, 640, 480}}, 1, 600, 400},
  };
  tg::biblioteka();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vt::reset();
    vt::set_gfx_result(F, c.full_ok);
    vt::set_gfx_result(W, c.window_ok);
    if (c.dw) vt::set_desktop(c.dw, c.dh);
    opcje.ekran = c.ekran;
    opcje.skala = c.skala;
    full_sc = 7;
    EXPECT_EQ(otworz_ekran(), c.full_sc >= 0);
    std::vector<Proba> tries;
    for (const vt::Call &k : vt::calls())
      if (k.what == "set_gfx_mode") tries.push_back({int(k.arg), k.w, k.h});
    EXPECT_TRUE(tries == c.tries) << [&] {
      std::string t;
      for (const Proba &p : tries) t += std::to_string(p.w) + "x" + std::to_string(p.h) + " ";
      return t;
    }();
    if (c.full_sc >= 0) {
      EXPECT_EQ(full_sc, c.full_sc);
    }
  }
  opcje = Opcje{};
}

// Under --fps at scale 2 what differs from the frame last shown reaches the
// screen enlarged, and the whole frame after every mode set; the same frame
// again is left as the screen holds it.
TEST(Display, UnderTheCapAScaledFrameIsCopiedWhenItChanges) {
  tg::biblioteka();
  vt::reset();
  vt::set_gfx_result(GFX_AUTODETECT_FULLSCREEN, 0);
  vt::set_desktop(1920, 1080);
  opcje.skala = 2;
  opcje.fps = 60;
  ASSERT_TRUE(otworz_ekran());
  BITMAP *const bylo = screen;
  screen = create_bitmap_ex(16, 1920, 1080);
  BITMAP *b = create_bitmap_ex(16, 640, 480);
  clear_to_color(b, makecol16(10, 20, 30));
  const int znak = makecol16(200, 0, 0), zmazany = makecol16(0, 0, 255);
  // Each step: a pixel drawn on the frame (or none), the mode set anew, and
  // whether the frame's changed pixel, and the rest of the frame, must then
  // reach the screen (wiped before each step).
  const struct {
    const char *name;
    bool rysuj, tryb, widac, cala;
  } steps[] = {{"the first frame", false, false, true, true},  {"the same frame", false, false, false, false},
               {"a changed frame", true, false, true, false},  {"the same again", false, false, false, false},
               {"after a mode set", false, true, true, true},  {"and once more", false, false, false, false}};
  int x = 0;
  for (const auto &k : steps) {
    SCOPED_TRACE(k.name);
    if (k.rysuj) putpixel(b, ++x, 7, znak);
    if (k.tryb) {
      ASSERT_TRUE(tryb_ekranu(true));
    }
    clear_to_color(screen, zmazany);
    pokaz(b);
    // The picture at (320, 60), each pixel a 2x2 block.
    EXPECT_EQ(getpixel(screen, 320 + 2 * x + 1, 60 + 2 * 7 + 1), k.widac ? (x ? znak : makecol16(10, 20, 30)) : zmazany);
    EXPECT_EQ(getpixel(screen, 320 + 1279, 60 + 959), k.cala ? makecol16(10, 20, 30) : zmazany);
    EXPECT_EQ(getpixel(screen, 319, 60), zmazany);
  }
  destroy_bitmap(b);
  destroy_bitmap(screen);
  screen = bylo;
  opcje = Opcje{};
  vt::advance_ms(1000);  // the cap's next deadline long past: the next test's first frame is a first one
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
    bez_tempa(false);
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

// Online play paces its own frames, 60 a second whatever --fps says: under
// bez_tempa the cap neither reads the clock nor sleeps, and --fps's pace
// comes back after it.
TEST_F(Pacing, ACallerThatPacesItsOwnFramesIsNotHeldBackByTheCap) {
  tg::reset(1);
  opcje.fps = 30;
  bez_tempa(true);
  vt::clear_calls();
  for (int i = 0; i < 3; i++) tempo();
  EXPECT_TRUE(vt::calls().empty());
  bez_tempa(false);
  tempo();
  vt::clear_calls();
  tempo();
  ASSERT_EQ(vt::calls().size(), 2u);
  EXPECT_EQ(vt::calls()[1].what, "clock_nanosleep");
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

namespace {

// How many pixels of the picture on the screen e, placed at (x0, y0) with each
// pixel of b an n x n block, differ from b; the lines just around it must keep
// the colour `poza`, or each of their pixels counts too.
long rozne(BITMAP *e, int x0, int y0, int n, BITMAP *b, int poza) {
  std::vector<std::uint16_t> wiersz(std::size_t(640 * n));
  long zle = 0;
  for (int y = 0; y < 480; y++) {
    const auto *z = reinterpret_cast<const std::uint16_t *>(b->line[y]);
    for (int x = 0; x < 640; x++)
      for (int k = 0; k < n; k++) wiersz[std::size_t(x * n + k)] = z[x];
    for (int k = 0; k < n; k++) {
      const auto *s = reinterpret_cast<const std::uint16_t *>(e->line[y0 + y * n + k]) + x0;
      if (std::memcmp(s, wiersz.data(), wiersz.size() * 2) != 0)
        for (int x = 0; x < 640 * n; x++) zle += s[x] != wiersz[std::size_t(x)];
    }
  }
  for (int x = x0 - 1; x <= x0 + 640 * n; x++)
    for (const int y : {y0 - 1, y0 + 480 * n}) zle += getpixel(e, x, y) != -1 && getpixel(e, x, y) != poza;
  for (int y = y0; y < y0 + 480 * n; y++)
    for (const int x : {x0 - 1, x0 + 640 * n}) zle += getpixel(e, x, y) != -1 && getpixel(e, x, y) != poza;
  return zle;
}

}  // namespace

// Under --fps, at scales 1 to 5, on a desktop larger than the picture (placed
// off the screen's corner): after every frame of a match the screen holds the
// frame enlarged, pixel for pixel, while the characters walk and jump, the
// enemies and clouds move, messages come and go and the head-up display's
// numbers change. A pixel spoilt where the frame does not change stays spoilt
// (only what changed is copied) until something is said to have touched the
// screen; after that, and after the screen is spoilt as another window or a
// switch away may leave it, the next frame puts everything right.
TEST_F(Pacing, EveryFrameOfAMatchReachesTheScreenPixelForPixel) {
  // Walks, jumps, turns, onto a trampoline and back, for 8 s; a death is
  // undone, so that the enemies keep coming.
  const std::vector<Trzymany> gra = {{KEY_RIGHT, 0, 1500},    {KEY_UP, 1000, 1250},    {KEY_LEFT, 2000, 3500},
                                     {KEY_UP, 3000, 3300},    {KEY_RIGHT, 4000, 6000}, {KEY_UP, 5200, 5600},
                                     {KEY_LEFT, 6000, 8000}};
  constexpr int F = GFX_AUTODETECT_FULLSCREEN;
  const int tlo_ekranu = makecol16(1, 2, 3), zmazany = makecol16(255, 0, 255);
  for (int n = 1; n <= 5; n++) {
    SCOPED_TRACE("scale " + std::to_string(n));
    tg::mecz(1, 5);
    vt::set_gfx_result(F, 0);
    vt::set_desktop(3840, 2400);
    opcje.skala = n;
    opcje.fps = 60;
    ASSERT_TRUE(otworz_ekran());
    const int x0 = n == 1 ? 0 : (3840 - 640 * n) / 2, y0 = n == 1 ? 0 : (2400 - 480 * n) / 2;
    BITMAP *const bylo = screen;
    screen = create_bitmap_ex(16, 3840, 2400);
    clear_to_color(screen, tlo_ekranu);
    zacznij_skrypt(gra);
    int klatka = 0, wiadomosci = 0;
    long zle = 0;
    while (klatka < 360 && !zle) {
      klatka++;
      zor_zyje = 1;
      // Messages that come and go: a jumpkill and a multikill shown for a second.
      if (klatka == 20 || klatka == 200) {
        jumpkill = 300;
        jumpk_t = 1;
        multikill_tekst = 2;
        multik_t = 1;
        wiadomosci++;
      }
      klatka_meczu(b);
      const int rog = getpixel(b, 639, 479);  // the background's corner, the same in every frame
      if (klatka == 90) {
        // A pixel of the screen spoilt where the frame stays the same: it stays so.
        rectfill(screen, x0 + 639 * n, y0 + 479 * n, x0 + 640 * n - 1, y0 + 480 * n - 1, zmazany);
        klatka_meczu(b);
        klatka++;
        ASSERT_EQ(getpixel(b, 639, 479), rog);
        zle = rozne(screen, x0, y0, n, b, tlo_ekranu);
        EXPECT_EQ(zle, long(n) * n) << "frame " << klatka << ": only what changed is copied";
        ekran_dotkniety();
        klatka_meczu(b);
        klatka++;
      } else if (klatka % 97 == 0) {
        // Covered by another window, or after a switch away: the picture spoilt.
        rectfill(screen, x0, y0, x0 + 200 * n, y0 + 300 * n, zmazany);
        ekran_dotkniety();
        klatka_meczu(b);
        klatka++;
      }
      zle = rozne(screen, x0, y0, n, b, tlo_ekranu);
      EXPECT_EQ(zle, 0) << "frame " << klatka;
    }
    remove_int(graj_skrypt);
    koniec_meczu();
    tg::pusc_wszystkie();
    EXPECT_EQ(wiadomosci, 2);
    destroy_bitmap(screen);
    screen = bylo;
    opcje = Opcje{};
  }
  vt::advance_ms(1000);  // the cap's next deadline long past: the next test's first frame is a first one
}
