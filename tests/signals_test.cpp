// Signals: SIGINT, SIGTERM and SIGHUP end the game at once during start-up;
// after it the first is noted and ends the menu, match and game-over loops at
// their next pass, with no end tune and no pause, and a second ends the
// process at once whatever it is blocked in; one ignored when the game
// started stays ignored.
#include <allegro.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/state.h"
#include "game.h"
#include "game/enemies.h"
#include "game/match.h"
#include "platform/signals.h"
#include "shell/shell.h"
#include "vtimer.h"

namespace {

// Sends the signal to this process, as a terminal or kill does, and waits (at
// most 10 s) until it is noted.
void wyslij(int s) {
  ASSERT_EQ(kill(getpid(), s), 0);
  for (int i = 0; i < 10000 && sygnal() == 0; i++) usleep(1000);
}

// A child process that does `przygotuj`, says so, and then, blocked in read()
// on a pipe nobody writes to, waits for the first signal noted: it writes its
// number to `zgloszony` and blocks again, for ever.
struct Dziecko {
  pid_t pid = -1;
  int zgloszony = -1;  // read end: the first signal the child noted

  explicit Dziecko(const std::function<void()> &przygotuj) {
    int gotowe[2], zgl[2];
    if (pipe(gotowe) != 0 || pipe(zgl) != 0) return;
    pid = fork();
    if (pid == 0) {
      przygotuj();
      (void)!write(gotowe[1], "x", 1);
      int nic[2];
      if (pipe(nic) != 0) _exit(90);
      char c;
      // Blocked here: the signal thread notes the first signal meanwhile.
      while (sygnal() == 0) {
        fd_set z;
        FD_ZERO(&z);
        FD_SET(nic[0], &z);
        timeval t{0, 1000};
        select(nic[0] + 1, &z, nullptr, nullptr, &t);
      }
      const char n = static_cast<char>(sygnal());
      (void)!write(zgl[1], &n, 1);
      for (;;) (void)!read(nic[0], &c, 1);
    }
    close(gotowe[1]);
    close(zgl[1]);
    char c;
    if (read(gotowe[0], &c, 1) != 1) pid = -1;
    close(gotowe[0]);
    zgloszony = zgl[0];
  }

  // The first signal noted, within 10 s; 0 when none.
  int pierwszy() {
    fd_set z;
    FD_ZERO(&z);
    FD_SET(zgloszony, &z);
    timeval t{10, 0};
    char n = 0;
    if (select(zgloszony + 1, &z, nullptr, nullptr, &t) != 1 || read(zgloszony, &n, 1) != 1) return 0;
    return n;
  }

  // How it ended within `ms`: its exit status, or -1 when it is still running.
  int koniec(int ms = 10000) {
    for (int i = 0; i < ms; i++) {
      int st = 0;
      const pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
      }
      usleep(1000);
    }
    return -1;
  }

  ~Dziecko() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (zgloszony >= 0) close(zgloszony);
  }
};

// What a library does as it starts: its own handler for the signal.
void przejmij(int s) {
  signal(s, [](int n) { _exit(n == SIGINT ? 91 : n == SIGTERM ? 92 : 93); });
}

TEST(Signals, DuringStartUpASignalEndsTheGameAtOnce) {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    Dziecko d([s] {
      pilnuj_sygnalow();
      przejmij(s);  // the library's handler, set while it starts (an X server that never answers)
    });
    ASSERT_GT(d.pid, 0);
    ASSERT_EQ(kill(d.pid, s), 0);
    EXPECT_EQ(d.koniec(), 128 + s);
  }
}

TEST(Signals, AfterStartUpTheFirstIsNotedAndASecondEndsTheProcessWhateverItIsBlockedIn) {
  for (const auto &[a, b] : {std::pair{SIGINT, SIGINT}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}}) {
    SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
    Dziecko d([] {
      pilnuj_sygnalow();
      przejmij(SIGINT);
      przejmij(SIGTERM);
      po_starcie();
    });
    ASSERT_GT(d.pid, 0);
    ASSERT_EQ(kill(d.pid, a), 0);
    EXPECT_EQ(d.pierwszy(), a) << "the first is noted for the loops";
    EXPECT_EQ(d.koniec(100), -1) << "the first does not end the process";
    ASSERT_EQ(kill(d.pid, b), 0);
    EXPECT_EQ(d.koniec(), 128 + b) << "the second ends it, blocked in read() as it is";
  }
}

TEST(Signals, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    const int t = s == SIGTERM ? SIGINT : SIGTERM;
    Dziecko d([s] {
      signal(s, SIG_IGN);  // nohup, or a shell's background job
      pilnuj_sygnalow();
      raise(s);    // during start-up
      przejmij(s);  // the library's own handler, set as it starts
      raise(s);
      po_starcie();
    });
    ASSERT_GT(d.pid, 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(kill(d.pid, s), 0);
    EXPECT_EQ(d.koniec(300), -1) << "ignored, it ends nothing";
    ASSERT_EQ(kill(d.pid, t), 0);
    EXPECT_EQ(d.pierwszy(), t) << "the others are still noted";
    ASSERT_EQ(kill(d.pid, t), 0);
    EXPECT_EQ(d.koniec(), 128 + t);
  }
}

TEST(Signals, TheFirstEndsEveryLoopAtItsNextPass) {
  tg::biblioteka();
  tg::dane();
  tg::dzwieki_na_niby();
  pilnuj_sygnalow();
  po_starcie();
  BITMAP *b = tg::bufor_testowy();
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    zapomnij_sygnal();
    tg::reset();
    wyslij(s);
    ASSERT_EQ(sygnal(), s);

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

}  // namespace
