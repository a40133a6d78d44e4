// The settings file: good and bad files, the settings they leave and the
// lines said about them; where the file is looked for; files that are no
// settings file at all; the command line over the file.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/options.h"
#include "game.h"
#include "platform/controls.h"
#include "shell/settings.h"

namespace {

namespace fs = std::filesystem;

// A file's text, what it changes from the built-in settings, and what is said.
struct Plik {
  // Shown in the trace when a case fails. The loop below also looks at its start: a case whose
  // name begins with "the example" takes its text from the example file instead of from tekst.
  const char *nazwa;
  std::string tekst;
  // Applied to a freshly built Ustawienia to give the expected result, so a case states only what
  // differs from the defaults.
  std::function<void(Ustawienia &)> zmiana;
  // Compared with the whole of stderr, so an empty string means that nothing at all may be
  // printed.
  std::string said;  // "FILE" stands for the file's path
};

// Uses EXPECT, not ASSERT, so one run shows every field that differs. The [online] values are not
// compared here; the tests of that section check them directly. A field added to the settings goes
// unnoticed by the table tests until it has a line here.
void rowne(const Ustawienia &a, const Ustawienia &b) {
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE("player " + std::to_string(n + 1));
    const Gracz &x = a.gracze[n], &y = b.gracze[n];
    EXPECT_EQ(x.lewo, y.lewo);
    EXPECT_EQ(x.prawo, y.prawo);
    EXPECT_EQ(x.skok, y.skok);
    EXPECT_EQ(x.pad, y.pad);
    EXPECT_EQ(x.pad_skok, y.pad_skok);
    EXPECT_EQ(x.pad_start, y.pad_start);
    EXPECT_EQ(x.martwa, y.martwa);
  }
  EXPECT_EQ(a.start.skala, b.start.skala);
  EXPECT_EQ(a.start.ekran, b.start.ekran);
  EXPECT_EQ(a.start.cisza, b.start.cisza);
  EXPECT_EQ(a.start.fps, b.start.fps);
  EXPECT_EQ(a.pola, b.pola);
  EXPECT_EQ(a.pady_niczyje, b.pady_niczyje);
}

// Puts the path in place of each "FILE". The search starts again from the beginning after each
// replacement, so the path must not contain "FILE" itself, or the loop would never end.
std::string zamien(std::string s, const std::string &plik) {
  for (std::size_t i; (i = s.find("FILE")) != std::string::npos;) s.replace(i, 4, plik);
  return s;
}

// Gives each test an empty folder of its own. Tests write a file with zapisz, read it with czytaj,
// then compare the returned text and the filled-in settings.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::biblioteka();  // and with it the harness's stand-ins for the library calls the game makes
    // The process id keeps test programs running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("zorko-settings-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes or overwrites a file under dir and returns its full path. The name may include a
  // subfolder, but that folder must exist already, as the stream creates none.
  std::string zapisz(const std::string &nazwa, const std::string &tekst) {
    const std::string p = (dir / nazwa).string();
    // Binary mode lets line ends and zero bytes reach the reader unchanged. The stream is a
    // temporary, closed at the end of this statement, so the text is on disk before the path is
    // returned.
    std::ofstream(p, std::ios::binary) << tekst;
    return p;
  }

  // Reads a file as start-up does; returns what was said on stderr.
  std::string czytaj(const char *plik, Ustawienia &u) {
    testing::internal::CaptureStderr();
    // The result replaces u whole. Nothing from an earlier reading into the same variable
    // survives, which the [online] tests below rely on when they use u twice.
    u = czytaj_ustawienia(plik);
    return testing::internal::GetCapturedStderr();
  }

  fs::path dir;
};

// Each case writes its text, reads it back and checks two things: the exact messages, and the
// defaults plus the case's change. Line numbers in the messages count from 1 and include section
// headers.
TEST_F(Settings, GoodAndBadFilesTheSettingsTheyLeaveAndTheLinesSaid) {
  const Plik pliki[] = {
      {"empty", "", [](Ustawienia &) {}, ""},
      {"the example file, its settings uncommented: every one at its default", "",
       [](Ustawienia &u) {
         u.start.ekran = 1;  // fullscreen first, as with no option
         // pola has a bit for each start-up value the file gave, even where that value equals the
         // default. "fps = off" leaves fps at 0 yet sets P_FPS, which tells it apart from a file
         // that says nothing about fps.
         u.pola = P_SKALA | P_EKRAN | P_FPS | P_CISZA;
       },
       ""},
      {"every setting changed",
       "# mine\n[player1]\nleft = a\nright = D\njump = w\npad = 2\npad_jump = 1\npad_start = 9\ndead_zone = 0\n"
       "[PLAYER2]\n  Left=LEFT  \nright = RIGHT # the arrows\njump = UP\npad = none\npad_jump = 31\n"
       "pad_start = 0\ndead_zone = 90\n[display]\nscale = auto\nmode = window\nfps = 60\n[sound]\nmute = yes\n",
       [](Ustawienia &u) {
         // In the order of the file's lines: left, right, jump, pad, pad_jump, pad_start,
         // dead_zone.
         u.gracze[0] = {KEY_A, KEY_D, KEY_W, 2, 1, 9, 0};
         // "pad = none" is stored as 0, which no real pad has, as they are numbered from 1. Button
         // 31 and dead zone 90 are the top ends of their ranges.
         u.gracze[1] = {KEY_LEFT, KEY_RIGHT, KEY_UP, 0, 31, 0, 90};
         // "scale = auto" is stored as 0 and "mode = window" as 2; fullscreen is 1, and 0 means
         // the mode was not chosen.
         u.start.skala = 0, u.start.ekran = 2, u.start.fps = 60, u.start.cisza = true;
         u.pola = P_SKALA | P_EKRAN | P_FPS | P_CISZA;
       },
       ""},
      {"the start-up values' other forms", "[display]\nscale = 8\nmode = FULLSCREEN\nfps = off\n[sound]\nmute = no\n",
       [](Ustawienia &u) { u.start.skala = 8, u.start.ekran = 1, u.pola = P_SKALA | P_EKRAN | P_FPS | P_CISZA; }, ""},
      {"keys with spaces in their names, Windows line ends, a byte-order mark",
       "\xEF\xBB\xBF[player1]\r\nleft = 4 pad\r\nright = 6 PAD\r\njump = space\r\n",
       [](Ustawienia &u) { u.gracze[0].lewo = KEY_4_PAD, u.gracze[0].prawo = KEY_6_PAD, u.gracze[0].skok = KEY_SPACE; },
       ""},
      {"the pads the other way round", "[player1]\npad = 2\n[player2]\npad = 1\n",
       [](Ustawienia &u) { u.gracze[0].pad = 2, u.gracze[1].pad = 1; }, ""},
      {"unknown section, unknown name, a setting before any section",
       "jump = X\n[player3]\nleft = J\n[player1]\nwalk = K\nleft = J\n[sound]\nvolume = 3\n",
       [](Ustawienia &u) { u.gracze[0].lewo = KEY_J; },
       "zorkovider: FILE:1: 'jump = X' comes before any [section]\n"
       "zorkovider: FILE:2: unknown section [player3] (its settings are left out)\n"
       "zorkovider: FILE:5: unknown setting 'walk' in [player1]\n"
       "zorkovider: FILE:8: unknown setting 'volume' in [sound]\n"},
      {"key names that do not exist, and Esc",
       "[player2]\nleft = LEFTT\nright = KEY60\njump = ESC\n", [](Ustawienia &) {},
       "zorkovider: FILE:2: no key is named 'LEFTT'\n"
       "zorkovider: FILE:3: no key is named 'KEY60'\n"
       "zorkovider: FILE:4: ESC ends a match: it cannot be a player's key\n"},
      {"values out of range",
       "[player1]\npad = 9\npad_jump = 32\npad_start = -1\ndead_zone = 91\n[display]\nscale = 0\nmode = big\n"
       "fps = 29\n[sound]\nmute = 1\n[display]\nscale = 99999999999\nfps = 1001\n",
       [](Ustawienia &) {},
       "zorkovider: FILE:2: pad takes a pad number from 1 to 8, or none, not '9'\n"
       "zorkovider: FILE:3: pad_jump takes a button number from 0 to 31, not '32'\n"
       "zorkovider: FILE:4: pad_start takes a button number from 0 to 31, not '-1'\n"
       "zorkovider: FILE:5: dead_zone takes a whole number from 0 to 90 (percent), not '91'\n"
       "zorkovider: FILE:7: scale takes a whole number from 1 to 8, or auto, not '0'\n"
       "zorkovider: FILE:8: mode takes fullscreen or window, not 'big'\n"
       "zorkovider: FILE:9: fps takes off or a whole number from 30 to 1000, not '29'\n"
       "zorkovider: FILE:11: mute takes yes or no, not '1'\n"
       "zorkovider: FILE:13: scale takes a whole number from 1 to 8, or auto, not '99999999999'\n"
       "zorkovider: FILE:14: fps takes off or a whole number from 30 to 1000, not '1001'\n"},
      {"one key given to two actions: the later line keeps its default",
       "[player1]\njump = W\n[player2]\nleft = J\nright = J\n", [](Ustawienia &u) { u.gracze[1].lewo = KEY_J; },
       "zorkovider: FILE:2: key W is already [player2] jump; [player1] jump keeps its default UP\n"
       "zorkovider: FILE:5: key J is already [player2] left; [player2] right keeps its default D\n"},
      {"keys swapped between the players are no clash",
       "[player1]\njump = W\n[player2]\njump = UP\n",
       [](Ustawienia &u) { u.gracze[0].skok = KEY_W, u.gracze[1].skok = KEY_UP; }, ""},
      {"one pad given to both players", "[player2]\npad = 1\n", [](Ustawienia &) {},
       "zorkovider: FILE:2: pad 1 is already [player1]'s; [player2] pad keeps its default 2\n"},
      {"one button for a pad's jump and start; swapped they are no clash",
       "[player1]\npad_start = 0\n[player2]\npad_jump = 7\npad_start = 0\n",
       [](Ustawienia &u) { u.gracze[1].pad_skok = 7, u.gracze[1].pad_start = 0; },
       "zorkovider: FILE:2: button 0 is already [player1] pad_jump; [player1] pad_start keeps its default 7\n"},
      {"lines that are no setting; a bad section's settings are left out",
       "[player1]\nleft\n= J\nright =\n[player1\n[]\nleft = J\n[player1]\njump = I\n",
       [](Ustawienia &u) { u.gracze[0].skok = KEY_I; },
       "zorkovider: FILE:2: not a setting (name = value) or a [section]\n"
       "zorkovider: FILE:3: a setting without a name\n"
       "zorkovider: FILE:4: right has no value\n"
       "zorkovider: FILE:5: a section is a name in brackets, such as [player1]\n"
       "zorkovider: FILE:6: a section is a name in brackets, such as [player1]\n"},
      {"a line before any section is quoted as written, with no name too",
       "= 5 # five\n  =\n[sound]\nmute = yes\n", [](Ustawienia &u) { u.start.cisza = true, u.pola = P_CISZA; },
       "zorkovider: FILE:1: '= 5' comes before any [section]\n"
       "zorkovider: FILE:2: '=' comes before any [section]\n"},
      {"comments of any length are comments",
       "# " + std::string(300, 'x') + "\n[player1]\njump = I   # " + std::string(1000, 'y') + "\n",
       [](Ustawienia &u) { u.gracze[0].skok = KEY_I; }, ""},
      {"the keys the library calls KEY60 and the like, by their own names",
       "[player1]\nleft = comma\nright = STOP\njump = Slash\n[player2]\nleft = MINUS\nright = EQUALS\n"
       "jump = openbrace\n",
       [](Ustawienia &u) {
         u.gracze[0].lewo = KEY_COMMA, u.gracze[0].prawo = KEY_STOP, u.gracze[0].skok = KEY_SLASH;
         u.gracze[1].lewo = KEY_MINUS, u.gracze[1].prawo = KEY_EQUALS, u.gracze[1].skok = KEY_OPENBRACE;
       },
       ""},
      {"a clash names such a key by its name", "[player1]\njump = SEMICOLON\n[player2]\njump = semicolon\n",
       [](Ustawienia &u) { u.gracze[0].skok = KEY_SEMICOLON; },
       "zorkovider: FILE:4: key SEMICOLON is already [player1] jump; [player2] jump keeps its default W\n"},
      {"the pads in the menus", "[pads]\nmenus = players\n", [](Ustawienia &u) { u.pady_niczyje = false; }, ""},
      {"the pads in the menus, a bad value", "[pads]\nmenus = all\n", [](Ustawienia &) {},
       "zorkovider: FILE:2: menus takes any or players, not 'all'\n"},
      {"binary bytes and a huge line are named, the rest is read",
       "[player1]\nleft = J\x01\n" + std::string(300, 'x') + "\n" + std::string("ri\0ght = K\n", 11) + "jump = I\n",
       [](Ustawienia &u) { u.gracze[0].skok = KEY_I; },
       "zorkovider: FILE:2: not text: a control character or a zero byte\n"
       "zorkovider: FILE:3: a line longer than 256 characters\n"
       "zorkovider: FILE:4: not text: a control character or a zero byte\n"},
  };
  // The example file as shipped, every setting commented out, and with its
  // settings uncommented ("# name = value" lines).
  std::ifstream przyklad(ZORKO_EXAMPLE_CFG, std::ios::binary);
  // Stops the test here if the example cannot be opened: an unopened stream would read as empty
  // text, and empty text passes the next check without testing anything.
  ASSERT_TRUE(przyklad) << ZORKO_EXAMPLE_CFG;
  const std::string tekst_przykladu{std::istreambuf_iterator<char>(przyklad), {}};
  Ustawienia u;
  // The example as it stands must be silent and change nothing, pola included, as commented lines
  // count as not given.
  EXPECT_EQ(czytaj(zapisz("zorkovider.cfg", tekst_przykladu).c_str(), u), "");
  rowne(u, Ustawienia{});
  // Only a line starting with "# ", a lower-case name and " = " loses its "# "; prose comments
  // stay. Group 1 puts back the newline the match took, so "\n# fps = off" becomes "\nfps = off"
  // and line numbers do not move.
  const std::string odkomentowany = std::regex_replace(tekst_przykladu, std::regex("(^|\n)# ([a-z_]+ = )"), "$1$2");
  // Catches a change of layout in the example that would leave the pattern matching nothing.
  EXPECT_NE(odkomentowany, tekst_przykladu);
  for (const Plik &p : pliki) {
    SCOPED_TRACE(p.nazwa);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    const bool to_przyklad = std::string(p.nazwa).rfind("the example", 0) == 0;
    const std::string plik = zapisz("zorkovider.cfg", to_przyklad ? odkomentowany : p.tekst);
    // Both start at the defaults, and this u hides the one above, so no case sees another's
    // result.
    Ustawienia u, chce;
    p.zmiana(chce);
    // Must come before rowne, since this call is what fills u.
    EXPECT_EQ(czytaj(plik.c_str(), u), zamien(p.said, plik));
    rowne(u, chce);
  }
}

TEST_F(Settings, FilesThatAreNoSettingsFileAreNamedAndLeftAlone) {
  const std::string brak = (dir / "missing.cfg").string();
  const std::string folder = dir.string();
  const std::string fifo = (dir / "fifo.cfg").string();
  // A FIFO with no writer blocks a plain open for reading. A reader that opened it before checking
  // its type would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // 19 bytes of good settings and 70,000 of comment make 70,019, over the limit of 65,536. The
  // good "left = J" is there so that rowne notices if any part of the file was used.
  const std::string duzy = zapisz("big.cfg", "[player1]\nleft = J\n" + std::string(70000, '#'));
  struct Przypadek {
    std::string plik, said;
  };
  const Przypadek przypadki[] = {
      {brak, "zorkovider: " + brak + ": No such file or directory; playing with the built-in settings\n"},
      {folder, "zorkovider: " + folder + ": not a regular file; playing with the built-in settings\n"},
      {fifo, "zorkovider: " + fifo + ": not a regular file; playing with the built-in settings\n"},
      {duzy, "zorkovider: " + duzy + ": larger than 64 KiB, which no settings file is; playing with the "
                                     "built-in settings\n"},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.plik);
    Ustawienia u;
    EXPECT_EQ(czytaj(p.plik.c_str(), u), p.said);
    rowne(u, Ustawienia{});
  }
}

TEST_F(Settings, TheDefaultFileIsLookedForInTheUsersConfigurationFolder) {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  const char *dom = std::getenv("HOME");
  // Copied because setenv and unsetenv below may invalidate what getenv returned. The pointers are
  // later tested only for null, to tell an unset variable from an empty one.
  const std::string stary_xdg = xdg ? xdg : "", stary_dom = dom ? dom : "";
  struct Przypadek {
    // A null xdg or home means the variable is unset, which is a different case from set but
    // empty.
    const char *xdg, *home, *plik;
  };
  // Only an absolute XDG_CONFIG_HOME counts; unset, empty or relative, it gives way to .config
  // under HOME. With neither variable there is no path, and the answer is an empty string.
  const Przypadek przypadki[] = {
      {"/x", "/h", "/x/zorkovider/zorkovider.cfg"},
      {nullptr, "/h", "/h/.config/zorkovider/zorkovider.cfg"},
      {"", "/h", "/h/.config/zorkovider/zorkovider.cfg"},
      {"relative", "/h", "/h/.config/zorkovider/zorkovider.cfg"},
      {nullptr, nullptr, ""},
  };
  for (const Przypadek &p : przypadki) {
    p.xdg ? setenv("XDG_CONFIG_HOME", p.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    p.home ? setenv("HOME", p.home, 1) : unsetenv("HOME");
    EXPECT_EQ(plik_ustawien(), p.plik);
  }

  // Read when it is there; silent when it is not.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  Ustawienia u;
  // Null asks for the default file. Its absence is normal and silent, while a missing file asked
  // for by name is reported, as in the test above.
  EXPECT_EQ(czytaj(nullptr, u), "");
  rowne(u, Ustawienia{});
  fs::create_directories(dir / "zorkovider");
  zapisz("zorkovider/zorkovider.cfg", "[sound]\nmute = yes\n");
  EXPECT_EQ(czytaj(nullptr, u), "");
  // Silence alone would also fit a file that was not found; the changed value proves it was read.
  EXPECT_TRUE(u.start.cisza);

  // The environment belongs to the whole process, so later tests would otherwise look for their
  // settings in this test's deleted folder.
  xdg ? setenv("XDG_CONFIG_HOME", stary_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  dom ? setenv("HOME", stary_dom.c_str(), 1) : unsetenv("HOME");
}

// As start-up lays them: the file's choices under the command line's options
// and over --desktop's preset; what the file leaves out stays as it was.
TEST_F(Settings, TheFileUnderTheCommandLineAndOverTheDesktopPreset) {
  struct Przypadek {
    std::string tekst;
    std::vector<const char *> args;
    // The values expected in the global opcje once the command line, the preset and the file have
    // been combined.
    int skala, ekran, fps;
    bool cisza;
    int linia_skali;  // the file's line the scale comes from; 0: not the file
  };
  // In the first case the file's scale 3 and mute stand, but --fullscreen and --fps 100 beat its
  // window and 60. In the second the file's "off" beats the preset's 60; in the third the file is
  // silent on fps, so 60 stays.
  const Przypadek przypadki[] = {
      {"[display]\nscale = 3\nmode = window\nfps = 60\n[sound]\nmute = yes\n",
       {"--desktop", "--fullscreen", "--fps", "100"}, 3, 1, 100, true, 2},
      {"[display]\nfps = off\n", {"--desktop"}, 0, 0, 0, false, 0},
      {"[display]\nmode = window\n", {"--desktop"}, 0, 2, 60, false, 0},
      {"[display]\n\nscale = 8\n[sound]\nmute = no\n", {"--mute"}, 8, 0, 0, true, 3},
      {"[display]\nscale = 8\n", {"--scale", "2"}, 2, 0, 0, false, 0},
      {"", {}, 1, 0, 0, false, 0},
  };
  const std::string plik = zapisz("s.cfg", "");
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.tekst);
    zapisz("s.cfg", p.tekst);
    std::vector<const char *> argv = {"zorkovider", "--config", plik.c_str()};
    argv.insert(argv.end(), p.args.begin(), p.args.end());
    // The cases share the global opcje and nothing here resets it between them, so their expected
    // values also check that each parse starts afresh: the fourth expects fps 0 right after a case
    // that ended with 60.
    ASSERT_EQ(czytaj_opcje(static_cast<int>(argv.size()), const_cast<char **>(argv.data())), -1);
    Ustawienia u;
    // The path is taken from opcje, not from plik, so --config is tested along the way.
    EXPECT_EQ(czytaj(opcje.ustawienia, u), "");
    // Has to follow both readings: it needs to know what the command line already settled, and
    // u.pola tells it which of the file's values were really given.
    uzupelnij(u.start, u.pola);
    EXPECT_EQ(opcje.skala, p.skala);
    EXPECT_EQ(opcje.ekran, p.ekran);
    EXPECT_EQ(opcje.fps, p.fps);
    EXPECT_EQ(opcje.cisza, p.cisza);
    // skala_z may be null, which is treated as empty. The first case gives the path with ":2"; the
    // fourth gives ":3", as the blank line counts too; with --scale 2 the file's line is not
    // named.
    EXPECT_EQ(opcje.skala_z ? std::string(opcje.skala_z) : "", p.linia_skali ? plik + ":" + std::to_string(p.linia_skali) : "")
        << "where the scale was given, for its messages";
  }
  // opcje outlives this test, so the last case's choices and path are cleared for the tests that
  // follow.
  opcje = Opcje{};
}

// Every key has a name of its own that reads back as that key: the library's,
// or for those it calls only "KEY60" and the like, its constant's (MINUS).
TEST_F(Settings, EveryKeyNameReadsBackAsItsKey) {
  // Starts at 1 because 0 is the answer for "no such key"; KEY_MAX is one past the last key.
  for (int k = 1; k < KEY_MAX; k++) {
    const std::string n = nazwa_klawisza(k);
    // Fails for "KEY" followed by a digit. The size test comes first so that n[3] is read only
    // when it exists.
    EXPECT_FALSE(n.rfind("KEY", 0) == 0 && n.size() > 3 && n[3] >= '0' && n[3] <= '9') << k << " is " << n;
    // Also proves that names are unique: if two keys shared one, it could read back as only one of
    // them.
    EXPECT_EQ(klawisz_o_nazwie(n), k) << n;
  }
  EXPECT_EQ(klawisz_o_nazwie("KEY61"), 0);
  EXPECT_EQ(klawisz_o_nazwie("minus"), KEY_MINUS);
  EXPECT_EQ(klawisz_o_nazwie("Stop"), KEY_STOP);
  EXPECT_EQ(klawisz_o_nazwie("left"), KEY_LEFT);
  EXPECT_EQ(klawisz_o_nazwie("enter pad"), KEY_ENTER_PAD);
  EXPECT_EQ(klawisz_o_nazwie("(none)"), 0);
}

// 30,000 bad lines: the first ten are named, the rest counted.
TEST_F(Settings, ManyBadLinesAreCappedWithACount) {
  std::string tekst = "[player1]\n";
  // 30,000 lines of two bytes and a 10-byte header make 60,010 bytes, still under the 64 KiB
  // limit, so the file is read and not refused whole.
  for (int i = 0; i < 30000; i++) tekst += "x\n";
  const std::string plik = zapisz("many.cfg", tekst);
  Ustawienia u;
  const std::string said = czytaj(plik.c_str(), u);
  std::string chce;
  for (int nr = 2; nr <= 11; nr++)
    chce += "zorkovider: " + plik + ":" + std::to_string(nr) + ": not a setting (name = value) or a [section]\n";
  // 30,000 less the ten named leaves 29,990, printed with a comma between the thousands.
  chce += "zorkovider: " + plik + ": ... and 29,990 more lines the game cannot use\n";
  EXPECT_EQ(said, chce);
  // Ten exactly are all named.
  std::string dziesiec = "[sound]\n";
  for (int i = 0; i < 10; i++) dziesiec += "x\n";
  const std::string s = czytaj(zapisz("ten.cfg", dziesiec).c_str(), u);
  // Every message ends in a newline, so counting newlines counts messages; a summary line would
  // make eleven.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 10) << s;
  EXPECT_EQ(s.find("more lines"), std::string::npos);
}

// A file's name with a newline or an escape sequence in it (--config) is shown
// escaped: one line per message, nothing the terminal acts on.
TEST_F(Settings, AFileNameIsShownWithItsControlCharactersEscaped) {
  // Printed raw, the newline would start a line that looks like one of the game's own messages.
  // The \x1b escape stops at '[', which is no hexadecimal digit.
  const std::string nazwa = "a\nzorkovider: forged\x1b[2J.cfg";
  const std::string plik = zapisz(nazwa, "[sound]\nmute = 1\n");
  // The backslashes are doubled here, so this is the visible text: \n and \x1B as ordinary
  // characters.
  const std::string widac = (dir / "a\\nzorkovider: forged\\x1B[2J.cfg").string();
  Ustawienia u;
  EXPECT_EQ(czytaj(plik.c_str(), u), "zorkovider: " + widac + ":2: mute takes yes or no, not '1'\n");
  // With the file gone, the same name goes through the other kind of message, about the file as a
  // whole, which must escape it too.
  fs::remove(plik);
  EXPECT_EQ(czytaj(plik.c_str(), u),
            "zorkovider: " + widac + ": No such file or directory; playing with the built-in settings\n");
}

// The default file behind a folder the player may not search: there is no
// settings file of theirs, and nothing is said. Root searches any folder, so
// the check runs as another user in a child.
TEST_F(Settings, AConfigFolderThatCannotBeSearchedIsNoSettingsFile) {
  fs::create_directories(dir / "config" / "zorkovider");
  // The folders inside had to be made first: after this an ordinary user can no longer enter
  // config.
  fs::permissions(dir / "config", fs::perms::none);
  // Lets the child's other user pass through dir, so that config is the folder that stops it.
  fs::permissions(dir, fs::perms::all);
  // EXPECT_EXIT runs this in a child process, so the changed user, environment and stderr do not
  // reach the test program. Exit code 2 means the user could not be changed, 1 that the check
  // failed.
  auto run = [&] {
    if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::FILE *err = std::tmpfile();
    // Sends descriptor 2 to a temporary file so that the child can check for itself that nothing
    // was written.
    dup2(fileno(err), 2);
    const Ustawienia u = czytaj_ustawienia(nullptr);
    // The two descriptors share one file position, so any output would have moved it from 0; lseek
    // by 0 only reports it. Pad 1 for the first player shows that the built-in settings came back.
    std::exit(std::ftell(err) == 0 && lseek(2, 0, SEEK_CUR) == 0 && u.gracze[0].pad == 1 ? 0 : 1);
  };
  // The empty pattern accepts any output, so silence is proved by the exit code alone.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  // A settings file there that cannot be read is named.
  fs::permissions(dir / "config", fs::perms::all);
  zapisz("config/zorkovider/zorkovider.cfg", "[sound]\nmute = yes\n");
  // The folder can be searched again but the file cannot be opened, so this time the file is known
  // to exist and must be reported.
  fs::permissions(dir / "config" / "zorkovider" / "zorkovider.cfg", fs::perms::none);
  // Leaves stderr where it is, unlike run, because here EXPECT_EXIT matches the message; the exit
  // code is 0 whatever was read.
  auto run2 = [&] {
    if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    (void)czytaj_ustawienia(nullptr);
    std::exit(0);
  };
  EXPECT_EXIT(run2(), ::testing::ExitedWithCode(0), "zorkovider.cfg: Permission denied; playing with the built-in");
  // Deleting needs access to the folders, not to the file, so TearDown can remove everything
  // although the file is still unreadable.
  fs::permissions(dir / "config", fs::perms::all);
}

}  // namespace

// The [online] section: the port and the input delay, each in its range.
TEST_F(Settings, TheOnlineSectionGivesThePortAndTheInputDelay) {
  Ustawienia u;
  // Delay 0 is a real setting, the low end of its range, and must not be taken for "not given".
  EXPECT_EQ(czytaj(zapisz("a.cfg", "[online]\nport = 4000\ndelay = 0\n").c_str(), u), "");
  EXPECT_EQ(u.port, 4000);
  EXPECT_EQ(u.opoznienie, 0);
  // Each number lies just outside its range: 0 and 65536 around 1 to 65535, 9 and -1 around 0 to
  // 8. A name given twice is judged on each of its lines.
  const std::string zly = zapisz("b.cfg", "[ONLINE]\nport = 0\nport = 65536\ndelay = 9\ndelay = -1\nhost = x\n");
  EXPECT_EQ(czytaj(zly.c_str(), u),
            zamien("zorkovider: FILE:2: port takes a whole number from 1 to 65535, not '0'\n"
                   "zorkovider: FILE:3: port takes a whole number from 1 to 65535, not '65536'\n"
                   "zorkovider: FILE:4: delay takes a whole number of steps from 0 to 8, not '9'\n"
                   "zorkovider: FILE:5: delay takes a whole number of steps from 0 to 8, not '-1'\n"
                   "zorkovider: FILE:6: unknown setting 'host' in [online]\n",
                   zly));
  // Back to the built-in values, not the 4000 and 0 read before. Both lie outside what the file
  // may give, so "not set" stays distinct from every valid setting.
  EXPECT_EQ(u.port, 0);
  EXPECT_EQ(u.opoznienie, -1);
}

// The router's asking, and the host --join alone takes: each as written, or
// named with what it takes.
TEST_F(Settings, TheOnlineSectionGivesThePortMappingAndTheHostToJoin) {
  Ustawienia u;
  EXPECT_TRUE(u.mapuj);
  EXPECT_EQ(czytaj(zapisz("a.cfg", "[online]\nmap_port = no\njoin = 192.168.1.5:4000\n").c_str(), u), "");
  EXPECT_FALSE(u.mapuj);
  EXPECT_EQ(u.dolacz, "192.168.1.5:4000");
  // "::1" is refused although it has colons, and "h:0" because port 0 is out of range.
  const std::string zly = zapisz("b.cfg", "[online]\nmap_port = maybe\njoin = ::1\njoin = h:0\n");
  const std::string bledy = czytaj(zly.c_str(), u);
  // Searches for part of the output instead of comparing all of it, so the prefix and the end of
  // the message are left open.
  EXPECT_NE(bledy.find(zamien("FILE:2: map_port takes yes or no, not 'maybe'", zly)), std::string::npos) << bledy;
  EXPECT_NE(bledy.find(zamien("FILE:3: join takes HOST or HOST:PORT", zly)), std::string::npos) << bledy;
  EXPECT_NE(bledy.find(zamien("FILE:4: join takes HOST or HOST:PORT", zly)), std::string::npos) << bledy;
  // The refused values leave the defaults, not the "no" and the address read from the first file.
  EXPECT_TRUE(u.mapuj);
  EXPECT_EQ(u.dolacz, "");
}

// How many may watch the host's matches: 4 unless the file says, 0 to 16.
TEST_F(Settings, TheOnlineSectionGivesHowManyMayWatch) {
  Ustawienia u;
  EXPECT_EQ(u.widzow, 4);
  // 0 is allowed and differs from the default of 4, so a file can turn watching off.
  EXPECT_EQ(czytaj(zapisz("a.cfg", "[online]\nspectators = 0\n").c_str(), u), "");
  EXPECT_EQ(u.widzow, 0);
  Ustawienia v;
  // 17 is one past the top of the range, and "many" is no number at all.
  const std::string zly = zapisz("b.cfg", "[online]\nspectators = 17\nspectators = many\n");
  const std::string bledy = czytaj(zly.c_str(), v);
  EXPECT_NE(bledy.find(zamien("FILE:2: spectators takes a whole number from 0 to 16, not '17'", zly)), std::string::npos)
      << bledy;
  EXPECT_NE(bledy.find(zamien("FILE:3: spectators takes", zly)), std::string::npos) << bledy;
  // Neither bad line is clamped to the nearest valid number; the default stays.
  EXPECT_EQ(v.widzow, 4);
}
