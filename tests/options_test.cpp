// The command line: good and bad lines, what each leaves in opcje, its
// status and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/options.h"

// A command line, what it leaves in opcje, and the status it ends with (-1: the
// game starts), with a piece of what it prints on stdout or stderr.
struct Line {
  std::vector<const char *> args;
  int status;
  const char *out, *err;
  Opcje want;
};

// czytaj_opcje on the game's name followed by these words.
int czytaj(const std::vector<const char *> &args) {
  std::vector<char *> argv{const_cast<char *>("zorkovider")};
  for (const char *a : args) argv.push_back(const_cast<char *>(a));
  return czytaj_opcje(static_cast<int>(argv.size()), argv.data());
}

// The command line as typed.
std::string jako_wiersz(const std::vector<const char *> &args) {
  std::string said = "zorkovider";
  for (const char *a : args) said += std::string(" ") + a;
  return said;
}

// Expects opcje to hold want's choices.
void oczekuj(const Opcje &want) {
  EXPECT_EQ(opcje.dane ? std::string(opcje.dane) : "", want.dane ? std::string(want.dane) : "");
  EXPECT_EQ(opcje.skala, want.skala);
  EXPECT_EQ(opcje.ekran, want.ekran);
  EXPECT_EQ(opcje.cisza, want.cisza);
  EXPECT_EQ(opcje.fps, want.fps);
  EXPECT_EQ(opcje.ustawienia ? std::string(opcje.ustawienia) : "", want.ustawienia ? std::string(want.ustawienia) : "");
  EXPECT_EQ(opcje.nagraj ? std::string(opcje.nagraj) : "", want.nagraj ? std::string(want.nagraj) : "");
  EXPECT_EQ(opcje.powtorka ? std::string(opcje.powtorka) : "", want.powtorka ? std::string(want.powtorka) : "");
  EXPECT_EQ(opcje.nadpisz, want.nadpisz);
  EXPECT_EQ(opcje.siec, want.siec);
  EXPECT_EQ(opcje.adres ? std::string(opcje.adres) : "", want.adres ? std::string(want.adres) : "");
  EXPECT_EQ(opcje.bez_mapy, want.bez_mapy);
}

TEST(CommandLine, GoodAndBadLinesAndTheirOutcomes) {
  const Opcje def{};
  // A word of 100,000 characters is quoted by its first 40 only.
  const std::string dlugi = "--" + std::string(99998, 'x');
  const std::string dlugi_skrot = "unknown option '--" + std::string(38, 'x') + "...'\n";
  const std::string dluga_liczba(100000, '7');
  const std::string utf8 = "--" + std::string(37, 'x') + "\xc5\xbc\xc5\xbc";  // the 40th byte in a character
  const std::string utf8_skrot = "unknown option '--" + std::string(37, 'x') + "...'";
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
      // "--" ends the options: the words after it are arguments, which the game takes none of.
      {{"--mute", "--"}, -1, "", "", with([](Opcje &o) { o.cisza = true; })},
      {{"--", "--mute"}, 2, "", "unexpected argument '--mute'", def},
      {{"--data", "--"}, -1, "", "", with([](Opcje &o) { o.dane = "--"; })},
      {{dlugi.c_str()}, 2, "", dlugi_skrot.c_str(), def},
      {{"--fps", dluga_liczba.c_str()}, 2, "", "not '7777777777777777777777777777777777777777...'", def},
      {{"--help"}, 0, "--desktop", "", def},
      {{"--desktop"}, -1, "", "", with([](Opcje &o) { o.skala = 0, o.fps = 60; })},
      {{"--desktop=yes"}, 2, "", "option '--desktop=yes' takes no argument", def},
      {{"--config", "my.cfg", "--mute"}, -1, "", "", with([](Opcje &o) { o.ustawienia = "my.cfg", o.cisza = true; })},
      {{"--config=/x.cfg"}, -1, "", "", with([](Opcje &o) { o.ustawienia = "/x.cfg"; })},
      {{"--config"}, 2, "", "option '--config' needs an argument", def},
      {{"--config="}, 2, "", "--config needs a file", def},
      {{"--record", "m.zvr", "--overwrite"}, -1, "", "", with([](Opcje &o) { o.nagraj = "m.zvr", o.nadpisz = true; })},
      {{"--replay=m.zvr"}, -1, "", "", with([](Opcje &o) { o.powtorka = "m.zvr"; })},
      {{"--record"}, 2, "", "option '--record' needs an argument", def},
      {{"--replay="}, 2, "", "--replay needs a file", def},
      {{"--overwrite=1"}, 2, "", "takes no argument", def},
      {{"--record", "a", "--replay", "b"}, 2, "", "--record and --replay go one at a time", def},
      {{"--help"}, 0, "--replay FILE", "", def},
      // Online play: --host's port is optional, and so is --join's host (then
      // the settings file's, or one on the local network).
      {{"--help"}, 0, "--join [HOST[:PORT]]", "", def},
      {{"--host"}, -1, "", "", with([](Opcje &o) { o.siec = 1; })},
      {{"--host", "--window"}, -1, "", "", with([](Opcje &o) { o.siec = 1, o.ekran = 2; })},
      {{"--host", "4000", "--mute"}, -1, "", "", with([](Opcje &o) { o.siec = 1, o.adres = "4000", o.cisza = true; })},
      {{"--host=127.0.0.1:4000"}, -1, "", "", with([](Opcje &o) { o.siec = 1, o.adres = "127.0.0.1:4000"; })},
      {{"--join", "example.org:4000"}, -1, "", "", with([](Opcje &o) { o.siec = 2, o.adres = "example.org:4000"; })},
      {{"--join"}, -1, "", "", with([](Opcje &o) { o.siec = 2; })},
      {{"--join", "--mute"}, -1, "", "", with([](Opcje &o) { o.siec = 2, o.cisza = true; })},
      {{"--host", "--no-port-map"}, -1, "", "", with([](Opcje &o) { o.siec = 1, o.bez_mapy = true; })},
      {{"--no-port-map=yes"}, 2, "", "takes no argument", def},
      {{"--join="}, 2, "", "--join needs a host", def},
      {{"--host="}, 2, "", "--host needs a port", def},
      {{"--host", "--join", "x"}, 2, "", "--host and --join cannot go together", def},
      {{"--join", "x", "--host"}, 2, "", "--host and --join cannot go together", def},
      {{"--host", "--replay", "f"}, 2, "", "--replay cannot go with --host or --join", def},
      {{"--join", "x", "--record", "f"}, -1, "", "",
       with([](Opcje &o) { o.siec = 2, o.adres = "x", o.nagraj = "f"; })},
      // Watching: the host is optional as --join's is; it goes with no other online option.
      {{"--help"}, 0, "--watch [HOST[:PORT]]", "", def},
      {{"--watch", "example.org:4000", "--record", "f"}, -1, "", "",
       with([](Opcje &o) { o.siec = 3, o.adres = "example.org:4000", o.nagraj = "f"; })},
      {{"--watch"}, -1, "", "", with([](Opcje &o) { o.siec = 3; })},
      {{"--watch="}, 2, "", "--watch needs a host", def},
      {{"--watch", "x", "--join", "y"}, 2, "", "--watch cannot go with --host or --join", def},
      {{"--host", "--watch", "x"}, 2, "", "--watch cannot go with --host or --join", def},
      {{"--watch", "--host"}, 2, "", "--watch cannot go with --host or --join", def},
      {{"--watch", "x", "--replay", "f"}, 2, "", "--replay cannot go with --watch", def},
      // Control characters in a word are shown escaped, on the reason's one line.
      {{"--fps", "6\n0"}, 2, "", "not '6\\n0'", def},
      {{"--bogus\nzorkovider: forged"}, 2, "", "unknown option '--bogus\\nzorkovider: forged'", def},
      {{"--scale", "\x1b]0;title\x07\x1b[2J"}, 2, "", "not '\\x1B]0;title\\x07\\x1B[2J'", def},
      {{"--scale", "\xc2\x9b" "31m"}, 2, "", "not '\\xC2\\x9B31m'", def},
      {{"--scale", "\xc5\xbc\xff"}, 2, "", "not '\xc5\xbc\\xFF'", def},  // UTF-8 kept, a stray byte not
      // Cut at 40 bytes, no UTF-8 character halved.
      {{utf8.c_str()}, 2, "", utf8_skrot.c_str(), def},
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(jako_wiersz(l.args));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = czytaj(l.args);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, l.status);
    EXPECT_NE(out.find(l.out), std::string::npos) << out;
    EXPECT_NE(err.find(l.err), std::string::npos) << err;
    if (status == 2) {
      // The reason on one line, then one line pointing at --help: no usage.
      const std::string try_help = "\nTry 'zorkovider --help' for more information.\n";
      ASSERT_GE(err.size(), try_help.size());
      EXPECT_EQ(err.substr(err.size() - try_help.size()), try_help);
      EXPECT_EQ(err.find('\n'), err.size() - try_help.size()) << "the reason on one line";
      EXPECT_EQ(err.rfind("zorkovider: ", 0), 0u);
      EXPECT_LT(err.size(), 200u);
    } else {
      EXPECT_EQ(err, "");
    }
    if (status != 0) {
      EXPECT_EQ(out, "");
    }
    if (status == -1) {
      oczekuj(l.want);
    }
  }
  opcje = Opcje{};
}

// --help and --version whose output cannot be written (a full disk): the
// write error on stderr and status 1, not success.
TEST(CommandLine, HelpAndVersionReportAWriteError) {
  for (const char *a : {"--help", "--version"}) {
    SCOPED_TRACE(a);
    std::fflush(stdout);
    const int saved = dup(1);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, 1);
    testing::internal::CaptureStderr();
    char *argv[] = {const_cast<char *>("zorkovider"), const_cast<char *>(a)};
    const int status = czytaj_opcje(2, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    dup2(saved, 1);
    close(saved);
    close(full);
    std::clearerr(stdout);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "zorkovider: write error: No space left on device\n");
  }
}

// Where each start-up choice comes from: the defaults, under --desktop's
// preset, under a settings file's choices, under the command line's options.
TEST(CommandLine, DesktopPresetUnderTheSettingsFileUnderTheCommandLine) {
  auto with = [](auto f) {
    Opcje o{};
    f(o);
    return o;
  };
  const Opcje nic{};
  const struct {
    std::vector<const char *> args;
    Opcje plik;       // the settings file's choices...
    unsigned pola;    // ...of these fields
    unsigned podane;  // the fields the command line gives
    Opcje want;
  } cases[] = {
      {{}, nic, 0, 0, nic},
      {{"--desktop"}, nic, 0, 0, with([](Opcje &o) { o.skala = 0, o.fps = 60; })},
      // The file changes both of the preset's choices.
      {{"--desktop"}, with([](Opcje &o) { o.skala = 1, o.fps = 0; }), P_SKALA | P_FPS, 0, nic},
      {{"--desktop"}, with([](Opcje &o) { o.skala = 3; }), P_SKALA, 0,
       with([](Opcje &o) { o.skala = 3, o.fps = 60; })},
      // The command line wins over the file and the preset, whatever its order.
      {{"--scale", "2", "--desktop"}, with([](Opcje &o) { o.skala = 4, o.fps = 100; }), P_SKALA | P_FPS, P_SKALA,
       with([](Opcje &o) { o.skala = 2, o.fps = 100; })},
      {{"--desktop", "--fps", "30", "--scale=1"}, with([](Opcje &o) { o.skala = 4, o.fps = 100; }),
       P_SKALA | P_FPS, P_SKALA | P_FPS, with([](Opcje &o) { o.fps = 30; })},
      // Without --desktop the file's choices lie over the defaults.
      {{"--window"}, with([](Opcje &o) { o.ekran = 1, o.cisza = true, o.skala = 0; }), P_EKRAN | P_CISZA | P_SKALA,
       P_EKRAN, with([](Opcje &o) { o.ekran = 2, o.cisza = true, o.skala = 0; })},
      {{"--mute", "--data", "/d", "--fullscreen"},
       with([](Opcje &o) { o.dane = "/f", o.cisza = false, o.ekran = 2, o.fps = 50; }),
       P_DANE | P_CISZA | P_EKRAN | P_FPS, P_CISZA | P_DANE | P_EKRAN,
       with([](Opcje &o) { o.dane = "/d", o.cisza = true, o.ekran = 1, o.fps = 50; })},
      // Fields the file does not name keep what they had.
      {{"--desktop"}, with([](Opcje &o) { o.skala = 5, o.fps = 500, o.cisza = true; }), P_CISZA, 0,
       with([](Opcje &o) { o.skala = 0, o.fps = 60, o.cisza = true; })},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(jako_wiersz(c.args));
    ASSERT_EQ(czytaj(c.args), -1);
    EXPECT_EQ(opcje.podane, c.podane);
    uzupelnij(c.plik, c.pola);
    oczekuj(c.want);
  }
  opcje = Opcje{};
}
