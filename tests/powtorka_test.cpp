// Replays: the recorded matches of replays/ played back to their checksums
// (and re-run from saved states all the way), the damaged files refused with
// their reasons, and the recording as it is written: a new file, an existing
// one, one cut short by a kill, one that cannot be written.
#include <allegro.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/match.h"
#include "shell/checks.h"
#include "shell/shell.h"
#include "step/krok.h"
#include "step/petle.h"
#include "step/powtorka.h"
#include "vtimer.h"

namespace {

std::string plik(const std::string &nazwa) {
  std::ifstream f(nazwa, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string replay(const char *nazwa) { return plik(std::string(ZORKO_REPLAYS) + "/" + nazwa); }

// A folder of its own for each test's files.
std::string katalog() {
  const std::string k = testing::TempDir() + "zorko-powtorka-" + std::to_string(getpid());
  std::filesystem::create_directories(k);
  return k;
}

}  // namespace

// Each kept replay played without a display to its end: the steps and the
// checksum that were recorded, and the match as it was (clock, enemies
// released, kills). The long one brings the spawn ramp past 10 enemies a
// second with hundreds of enemies released. Run in the sanitizer builds too.
TEST(Recorded, ReplaysPlayBackToTheirChecksums) {
  const struct {
    const char *nazwa;
    int gracze, czas, ktory, kills;
  } kept[] = {
      {"short.zvr", 1, 8, 15, 4},
      {"two.zvr", 2, 23, 96, 73},
      {"long.zvr", 1, 58, 646, 512},
  };
  for (const auto &k : kept) {
    SCOPED_TRACE(k.nazwa);
    vt::reset();
    std::vector<Nagrany> mecze;
    ASSERT_EQ(czytaj_powtorke(replay(k.nazwa), mecze), "");
    ASSERT_EQ(mecze.size(), 1u);
    EXPECT_EQ(mecze[0].gracze, k.gracze);
    std::string powod;
    odtworz(mecze[0], nullptr, powod);
    EXPECT_EQ(powod, "");
    EXPECT_EQ(czas, k.czas);
    EXPECT_EQ(ktory, k.ktory);
    EXPECT_EQ(kills, k.kills);
    zakoncz_krokami();
  }
}

// Drawing every step into a buffer changes nothing of the match.
TEST(Recorded, ADrawnReplayIsTheUndrawnOne) {
  tg::dane();
  std::vector<Nagrany> mecze;
  ASSERT_EQ(czytaj_powtorke(replay("two.zvr"), mecze), "");
  std::string powod;
  odtworz(mecze[0], tg::bufor_testowy(), powod);
  EXPECT_EQ(powod, "");
  zakoncz_krokami();
}

// The long replay as the rollback runs it: every 16th step, the state of 8
// steps back loaded and those steps run again, to the same checksum, deep
// into the match.
TEST(Recorded, TheLongReplayReRunsToTheSameChecksums) {
  std::vector<Nagrany> mecze;
  ASSERT_EQ(czytaj_powtorke(replay("long.zvr"), mecze), "");
  std::vector<Wejscie> wejscia;
  for (const Seria &s : mecze[0].serie) wejscia.insert(wejscia.end(), s.ile, s.w);
  zacznij_krokami(mecze[0].ziarno, 1);
  Stan s;
  int porownane = 0;
  for (std::size_t k = 0; k < wejscia.size(); k++) {
    if (k % 16 == 8) zapisz_stan(s);
    if (!krok(wejscia[k], nullptr)) break;
    if (k % 16 == 15) {
      const std::uint64_t przed = suma_stanu();
      wczytaj_stan(s);
      for (std::size_t j = k - 7; j <= k; j++) krok(wejscia[j], nullptr);
      ASSERT_EQ(suma_stanu(), przed) << "step " << k;
      porownane++;
    }
  }
  EXPECT_GT(porownane, 300);
  EXPECT_EQ(suma_stanu(), mecze[0].suma);
  zakoncz_krokami();
}

// Damaged, truncated and hostile files, each refused with its reason.
TEST(File, DamagedReplaysAreRefusedWithTheReason) {
  const std::string dobry = replay("short.zvr");
  ASSERT_GT(dobry.size(), 40u);
  const std::size_t m = 13;  // where the match begins: after "ZORKOREP", 1, 3, "0.8"
  ASSERT_EQ(dobry[m], 'M');
  const std::size_t koniec = dobry.size() - 17;
  ASSERT_EQ(static_cast<unsigned char>(dobry[koniec]), 0xFF);
  auto z = [&](std::size_t i, char c) {
    std::string s = dobry;
    s[i] = c;
    return s;
  };
  const struct {
    const char *co;
    std::string bajty;
    const char *powod;
  } rows[] = {
      {"empty", "", "not a replay of this game"},
      {"another file", "GIF89a" + dobry.substr(6), "not a replay of this game"},
      {"only the mark", dobry.substr(0, 8), "cut off in its head"},
      {"a later format", z(8, 2), "a replay of format 2; this game reads format 1"},
      {"another version", z(12, '7'), "recorded by version 0.7 of the game; this is version 0.8"},
      {"a version with an escape", z(11, '\x1b'), "recorded by version 0?8 of the game"},
      {"a version of no length", z(9, 0), "cut off or damaged in its head"},
      {"a version past the end", dobry.substr(0, 10), "cut off or damaged in its head"},
      {"no match", dobry.substr(0, m), "holds no match"},
      {"a match's head cut", dobry.substr(0, m + 3), "damaged at byte 13: no match begins there"},
      {"three players", z(m + 5, 3), "damaged at byte 13: no match begins there"},
      {"an input with bit 7", z(m + 6, '\x80'), "damaged at byte 19: not a run of steps"},
      {"a run of 0 steps", z(m + 7, 0), "damaged at byte 19: not a run of steps"},
      {"a run of 61 steps", z(m + 7, 61), "damaged at byte 19: not a run of steps"},
      {"half a run", dobry.substr(0, m + 7), "damaged at byte 19: not a run of steps"},
      {"the end cut", dobry.substr(0, dobry.size() - 1), "in the end of match 1"},
      {"an end with other steps", z(koniec + 1, static_cast<char>(dobry[koniec + 1] + 1)), "match 1 ends after"},
      {"an end of 2^64 - 1 steps", dobry.substr(0, koniec + 1) + std::string(8, '\xFF') + dobry.substr(koniec + 9),
       "match 1 ends after 18446744073709551615 steps but holds"},
      {"an end with no run", dobry.substr(0, m + 6) + '\xFF' + std::string(8, '\xFF') + dobry.substr(koniec + 9),
       "damaged at byte 19: match 1 ends but holds no step"},
      {"a match after one without end", dobry.substr(0, koniec) + dobry.substr(m, 6), "match 1 has no end"},
      {"something after the end", dobry + "x", "no match begins there"},
      {"too large", dobry + std::string(max_powtorka, '\0'), "larger than any replay"},
  };
  for (const auto &r : rows) {
    std::vector<Nagrany> mecze;
    const std::string powod = czytaj_powtorke(r.bajty, mecze);
    EXPECT_NE(powod.find(r.powod), std::string::npos) << r.co << ": " << powod;
  }
  // A file cut at the end of a run is a match stopped by a kill: taken.
  std::vector<Nagrany> mecze;
  EXPECT_EQ(czytaj_powtorke(dobry.substr(0, koniec - 4), mecze), "");
  ASSERT_EQ(mecze.size(), 1u);
  EXPECT_FALSE(mecze[0].skonczony);
}

// The game refuses a damaged replay by name, and a recording over an
// existing file, with status 1, before the library or the display is started.
TEST(File, TheGameRefusesBeforeStarting) {
  const std::string zly = katalog() + "/zly.zvr", jest = katalog() + "/jest.zvr";
  const std::string fifo = katalog() + "/fifo.zvr", gniazdo = katalog() + "/gniazdo.zvr", duzy = katalog() + "/duzy.zvr";
  std::ofstream(zly, std::ios::binary) << replay("short.zvr").substr(0, 15);
  std::ofstream(jest) << "kept";
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::remove(gniazdo);
  const int g = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(gniazdo.size(), sizeof a.sun_path);
  std::strcpy(a.sun_path, gniazdo.c_str());
  ASSERT_EQ(bind(g, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  std::ofstream(duzy).close();
  std::filesystem::resize_file(duzy, 5ull << 30);  // sparse: nothing written
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"--replay", zly}, "zorkovider: cannot replay " + zly + ": damaged at byte 13: no match begins there\n"},
      {{"--replay", zly + ".none"}, "zorkovider: cannot replay " + zly + ".none: No such file or directory\n"},
      {{"--record", jest}, "zorkovider: cannot record into " + jest + ": it exists (--overwrite replaces it)\n"},
      {{"--replay", zly + "\n\x1b[2J"}, "zorkovider: cannot replay " + zly + "\\n\\x1B[2J: No such file or directory\n"},
      {{"--replay", fifo}, "zorkovider: cannot replay " + fifo + ": not a regular file\n"},
      {{"--replay", gniazdo}, "zorkovider: cannot replay " + gniazdo + ": not a regular file\n"},
      {{"--replay", duzy}, "zorkovider: cannot replay " + duzy + ": larger than any replay (5368709120 bytes)\n"},
  };
  for (const auto &r : rows) {
    vt::reset();
    std::vector<std::string> args = {"zorkovider"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    EXPECT_EQ(gra(static_cast<int>(argv.size()), argv.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
    EXPECT_EQ(vt::count("set_gfx_mode"), 0);
  }
  EXPECT_EQ(plik(jest), "kept");
  close(g);
  for (const std::string &f : {fifo, gniazdo, duzy}) std::filesystem::remove(f);
}

// What the recording writes reads back as it was played: two matches of a
// session, the first ended by Esc.
TEST(File, ASessionIsWrittenAsPlayed) {
  const std::string f = katalog() + "/sesja.zvr";
  std::filesystem::remove(f);
  Nagrywanie n;
  std::string blad;
  ASSERT_EQ(n.otworz(f.c_str(), false, blad), 0) << blad;
  n.mecz(42, 2);
  for (int k = 0; k < 150; k++) n.wejscie(k < 100 ? W_PRAWO : W_SKOK | W_PRAWO << W_GRACZ2);
  n.wejscie(W_KONIEC);
  n.koniec(150, 0x1234);
  n.mecz(43, 1);
  for (int k = 0; k < 70; k++) n.wejscie(W_LEWO);
  n.zamknij();
  std::vector<Nagrany> mecze;
  ASSERT_EQ(czytaj_powtorke(plik(f), mecze), "");
  ASSERT_EQ(mecze.size(), 2u);
  EXPECT_EQ(mecze[0].ziarno, 42u);
  EXPECT_EQ(mecze[0].gracze, 2);
  EXPECT_TRUE(mecze[0].skonczony);
  EXPECT_EQ(mecze[0].kroki, 150);
  EXPECT_EQ(mecze[0].suma, 0x1234u);
  std::vector<Wejscie> w;
  for (const Seria &s : mecze[0].serie) w.insert(w.end(), s.ile, s.w);
  ASSERT_EQ(w.size(), 151u);
  EXPECT_EQ(w[99], W_PRAWO);
  EXPECT_EQ(w[100], W_SKOK | W_PRAWO << W_GRACZ2);
  EXPECT_EQ(w[150], W_KONIEC);
  EXPECT_FALSE(mecze[1].skonczony);
  EXPECT_EQ(mecze[1].gracze, 1);
  EXPECT_EQ(mecze[1].serie.size(), 2u) << "a run is at most a second long";
}

// Never over an existing file unless asked, never into anything but a
// regular file, never blocking on a FIFO.
TEST(File, TheRecordingMakesANewFileOrIsToldTo) {
  const std::string k = katalog();
  const std::string f = k + "/jest.zvr", fifo = k + "/fifo";
  std::ofstream(f) << "the player's own file";
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Nagrywanie n;
  std::string blad;
  EXPECT_EQ(n.otworz(f.c_str(), false, blad), EEXIST);
  EXPECT_EQ(blad, "it exists (--overwrite replaces it)");
  EXPECT_EQ(plik(f), "the player's own file");
  for (const bool nadpisz : {false, true}) {
    EXPECT_NE(n.otworz(fifo.c_str(), nadpisz, blad), 0);
    EXPECT_EQ(blad, "not a regular file");
  }
  std::filesystem::remove(k + "/link");
  std::filesystem::create_symlink(f, k + "/link");
  EXPECT_NE(n.otworz((k + "/link").c_str(), true, blad), 0);
  EXPECT_EQ(blad, "a symbolic link");
  EXPECT_NE(n.otworz((k + "/no/such/folder.zvr").c_str(), false, blad), 0);
  EXPECT_EQ(blad, "No such file or directory");
  EXPECT_EQ(n.otworz(f.c_str(), true, blad), 0);
  n.zamknij();
  EXPECT_EQ(plik(f).substr(0, 8), "ZORKOREP");
  // Not even with --overwrite: a file with another name (a hard link), whose
  // bytes stay, nor a file of the kernel's (the process's name stays).
  const std::string inna = k + "/inna", twardy = k + "/twardy.zvr";
  std::ofstream(inna) << "the other name's file";
  std::filesystem::remove(twardy);
  std::filesystem::create_hard_link(inna, twardy);
  char imie[17] = {}, teraz[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, imie), 0);
  const struct {
    std::string nazwa;
    const char *blad;
  } odmowy[] = {
      {twardy, "it has other names (hard links): not replaced"},
      {"/proc/self/comm", "not a regular file (one of the kernel's, on proc)"},
      {"/proc/self/task/" + std::to_string(getpid()) + "/comm", "not a regular file (one of the kernel's, on proc)"},
  };
  for (const auto &o : odmowy) {
    EXPECT_NE(n.otworz(o.nazwa.c_str(), true, blad), 0) << o.nazwa;
    EXPECT_EQ(blad, o.blad) << o.nazwa;
    EXPECT_FALSE(n.otwarty()) << o.nazwa;
    n.zamknij();
  }
  EXPECT_EQ(plik(inna), "the other name's file");
  EXPECT_EQ(plik(twardy), "the other name's file");
  ASSERT_EQ(prctl(PR_GET_NAME, teraz), 0);
  EXPECT_STREQ(teraz, imie);
  prctl(PR_SET_NAME, imie);  // as it was, should it have been written
}

// A game killed in the middle of a match leaves a replay of every whole
// second up to then; a file that cannot be written any more (here: past the
// process's file size limit, as on a full disk) is said once and the game
// goes on.
TEST(File, AKillOrAFullDiskLeavesWhatWasWritten) {
  const std::string k = katalog();
  for (const bool pelny : {false, true}) {
    const std::string f = k + (pelny ? "/pelny.zvr" : "/zabity.zvr"), err = f + ".err";
    std::filesystem::remove(f);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!freopen(err.c_str(), "w", stderr)) _exit(5);
      setvbuf(stderr, nullptr, _IONBF, 0);
      if (pelny) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{200, 200};  // room for the message, not for the replay
        setrlimit(RLIMIT_FSIZE, &r);
      }
      Nagrywanie n;
      std::string blad;
      if (n.otworz(f.c_str(), false, blad)) _exit(3);
      n.mecz(7, 1);
      for (int i = 0; i < 1000; i++) n.wejscie(i / 7 % 8);
      _exit(n.otwarty() ? 0 : 4);  // killed: nothing closed, nothing flushed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<Nagrany> mecze;
    if (!pelny) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      ASSERT_EQ(czytaj_powtorke(plik(f), mecze), "");
      int kroki = 0;
      for (const Seria &s : mecze.at(0).serie) kroki += s.ile;
      EXPECT_EQ(kroki, 994) << "every run but the last one, cut by the kill";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 4) << "the recording still open after a failed write";
      EXPECT_EQ(plik(err), "zorkovider: cannot write the replay " + f +
                               ": File too large; the game goes on unrecorded\n");
      EXPECT_LE(plik(f).size(), 200u);
    }
  }
}

namespace {

// The replay player's keys, pressed by the pads' poll of each pass: in a
// match nothing but Enter let go; on a game-over screen `klucz` held for 99
// passes, then (had it no effect) Enter.
int klucz = 0, przebiegi = 0;
bool po_ekranie = false;

void klawisze_gracza(int) {
  if (krokami()) {
    tg::klawisz(KEY_ENTER, false);
    if (przebiegi > 0) po_ekranie = true;
    return;
  }
  przebiegi++;
  tg::klawisz(KEY_ESC, false);
  tg::klawisz(KEY_ENTER, false);
  tg::klawisz(przebiegi < 100 ? klucz : KEY_ENTER, true);
}

}  // namespace

// The replay player's game-over screen between two matches: Enter goes on to
// the next match, Esc leaves the replay (status 0) as it does in a match. The
// game's own game-over screen waits for Enter alone.
TEST(Player, EscLeavesTheReplayOnAGameOverScreen) {
  tg::dane();
  // Two matches ended by the recorded Esc as soon as they start, each with
  // its end: the player's steps come at 60 a second in real time.
  Nagrany m;
  m.ziarno = 5;
  m.serie = {{W_PRAWO, kroki_pauzy}, {W_KONIEC, 1}};
  std::string powod;
  m.kroki = odtworz(m, nullptr, powod);
  m.suma = suma_stanu();
  m.skonczony = true;
  zakoncz_krokami();
  ASSERT_EQ(m.kroki, kroki_pauzy);
  const std::vector<Nagrany> mecze = {m, m};
  const struct {
    const char *co;
    int klucz;
    int przebiegi;
    bool drugi;
  } rows[] = {
      {"Enter", KEY_ENTER, 2, true},
      {"Esc", KEY_ESC, 1, false},
  };
  for (const auto &w : rows) {
    SCOPED_TRACE(w.co);
    tg::reset();
    klucz = w.klucz;
    przebiegi = 0;
    po_ekranie = false;
    vt::on_poll(klawisze_gracza);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pokaz_powtorke("twice.zvr", mecze, tg::bufor_testowy()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    vt::on_poll(nullptr);
    EXPECT_EQ(przebiegi, w.przebiegi) << "the game-over screens' passes";
    EXPECT_EQ(po_ekranie, w.drugi) << "the second match played";
    EXPECT_FALSE(krokami());
    tg::pusc_wszystkie();
  }
  // The game's own: Esc held changes nothing; Enter leaves it.
  tg::reset();
  klucz = KEY_ESC;
  przebiegi = 0;
  vt::on_poll([](int) {
    przebiegi++;
    tg::klawisz(KEY_ESC, przebiegi < 4);
    tg::klawisz(KEY_ENTER, przebiegi >= 4);
  });
  game_over(tg::bufor_testowy());
  vt::on_poll(nullptr);
  EXPECT_EQ(przebiegi, 4);
  tg::pusc_wszystkie();
}
