// The command line: good and bad lines, what each leaves in opcje, its
// status and what it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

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
  // A word of 100,000 characters is quoted by its first 40 only.
  const std::string dlugi = "--" + std::string(99998, 'x');
  const std::string dlugi_skrot = "unknown option '--" + std::string(38, 'x') + "...'\n";
  const std::string dluga_liczba(100000, '7');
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
      EXPECT_EQ(opcje.dane ? std::string(opcje.dane) : "", l.want.dane ? std::string(l.want.dane) : "");
      EXPECT_EQ(opcje.skala, l.want.skala);
      EXPECT_EQ(opcje.ekran, l.want.ekran);
      EXPECT_EQ(opcje.cisza, l.want.cisza);
      EXPECT_EQ(opcje.fps, l.want.fps);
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
