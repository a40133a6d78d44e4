// The fixed step: its timing against the library's timer, its determinism
// (the same seed and inputs give the same match, a restored state re-runs to
// the same checksum), and the planted faults that the re-run test must catch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/harmonogram.h"
#include "base/state.h"
#include "game.h"
#include "step/krok.h"
#include "vtimer.h"

namespace {

// Random held inputs: each step keeps the last one, or one time in ten
// takes new bits for both players (never Esc).
struct Losowe {
  std::mt19937 r;
  Wejscie w = 0;
  explicit Losowe(unsigned ziarno) : r(ziarno) {}
  Wejscie operator()() {
    if (r() % 10 == 0) w = static_cast<Wejscie>(r() % 64);
    return w;
  }
};

// A match of at most `kroki` steps with random inputs; from the n-th step on,
// after every step the state of n steps back is loaded and those steps run
// again, silent and undrawn, and the checksum compared with the one before.
// zasiej (when given) is called once, after the match start. Returns the
// first step after which they differ, -1 when none did; *dlugosc gets the
// steps the match ran.
long long synchro(std::uint32_t ziarno, int gracze, int kroki, int n, void (*zasiej)() = nullptr,
                  int *dlugosc = nullptr) {
  vt::reset();
  zacznij_krokami(ziarno, gracze);
  Losowe los_testu(ziarno);
  std::vector<Stan> stany(n + 1);
  std::vector<Wejscie> wejscia;
  long long zly = -1;
  int k = 0;
  for (; k < kroki && zly < 0; k++) {
    if (k == kroki_pauzy + 1 && zasiej) zasiej();
    zapisz_stan(stany[k % (n + 1)]);
    wejscia.push_back(los_testu());
    if (!krok(wejscia.back(), nullptr)) break;
    if (k + 1 < n) continue;
    const std::uint64_t przed = suma_stanu();
    wczytaj_stan(stany[(k + 1 - n) % (n + 1)]);
    bez_dzwieku(true);
    for (int j = k + 1 - n; j <= k; j++) krok(wejscia[j], nullptr);
    bez_dzwieku(false);
    if (suma_stanu() != przed) zly = k;
  }
  if (dlugosc) *dlugosc = k;
  zakoncz_krokami();
  return zly;
}

// Planted faults: tick routines that make a step depend on something
// outside the saved state.
void z_zegarem() {  // reads the wall clock
  const auto t = std::chrono::system_clock::now().time_since_epoch().count();
  tupt_die_x = static_cast<int>(t % 1000);
}
void z_rand() { tupt_die_y = std::rand() % 300; }  // a random draw outside the match's generator
int poza_stanem = 0;                              // a variable the state does not hold
void z_licznikiem() {
  poza_stanem++;
  if (poza_stanem % 7 == 0) klatka_g = klatka_g + 1;
}
void zasiej_zegar() { zainstaluj(z_zegarem, 5965); }
void zasiej_rand() { zainstaluj(z_rand, 11931); }
void zasiej_licznik() { zainstaluj(z_licznikiem, 11931); }

}  // namespace

// 60 steps are one second of the library's timer: the clock and the second
// enemy come at the same tick as on the timer thread, counted from the match
// start that ends the menu's pause.
TEST(Step, SixtyStepsAreOneSecondOfTheTimer) {
  vt::reset();
  zacznij_krokami(5, 1);
  int czas_2 = -1, wrog_2 = -1;
  for (int k = 0; k < 200; k++) {
    // Walking right to the wall, out of the first enemy's way (it walks right
    // from x 50 at half the speed).
    ASSERT_TRUE(krok(W_PRAWO, nullptr)) << "step " << k;
    if (czas_2 < 0 && czas == 2) czas_2 = k;
    if (wrog_2 < 0 && ktory == 2) wrog_2 = k;
    if (k == kroki_pauzy) {
      EXPECT_EQ(ktory, 1) << "the match start brings the first enemy into play";
      EXPECT_EQ(czas, 1);
    }
  }
  // The match starts at tick 12 x 1193181 / 60 = 238,636; the clock's first
  EXPECT_EQ(vt::count("install_int_ex"), 0) << "the library's timer got a routine";
  // call comes 2,386,362 ticks later, at 2,624,998, the end of step 131's span;
  // the spawn tick's at 1,431,817, the end of step 71's.
  EXPECT_EQ(czas_2, 131);
  EXPECT_EQ(wrog_2, 71);
  zakoncz_krokami();
}

// The same seed and inputs give the same match, checksum for checksum; another
// seed another pool; and nothing of a fixed-step match leaks into rand().
TEST(Step, OneSeedAndOneInputGiveOneMatch) {
  std::vector<std::uint64_t> sumy;
  for (int proba = 0; proba < 2; proba++) {
    std::srand(proba + 100);  // rand() is not the match's generator
    zacznij_krokami(1234, 2);
    Losowe los_testu(9);
    for (int k = 0; k < 1500 && krok(los_testu(), nullptr); k++)
      if (proba == 0)
        sumy.push_back(suma_stanu());
      else
        ASSERT_EQ(suma_stanu(), sumy[k]) << "step " << k;
    zakoncz_krokami();
  }
  zacznij_krokami(1235, 2);
  EXPECT_NE(suma_stanu(), sumy[0]) << "another seed, the same enemies";
  std::srand(3);
  const int r = std::rand();
  std::srand(3);
  zakoncz_krokami();
  EXPECT_EQ(std::rand(), r);
  EXPECT_EQ(los_wlasny, 0) << "after the fixed step, ran draws from rand() again";
}

// A loaded state is the saved one: its checksum, and the enemies that came
// into play after it back in the pool as the reset left them.
TEST(Step, LoadingPutsBackEnemiesThatCameLater) {
  vt::reset();
  zacznij_krokami(77, 1);
  // Player one waits at the right wall; the first enemy reaches him after
  // some 5 seconds.
  for (int k = 0; k < kroki_pauzy + 5; k++) ASSERT_TRUE(krok(W_PRAWO, nullptr));
  Stan s;
  zapisz_stan(s);
  const std::uint64_t suma = suma_stanu();
  const int k0 = ktory;
  const int x = tupt_x[k0 + 3], y = tupt_y[k0 + 3];
  for (int k = 0; k < 280; k++) ASSERT_TRUE(krok(W_PRAWO, nullptr));
  ASSERT_GT(ktory, k0 + 3);
  wczytaj_stan(s);
  EXPECT_EQ(suma_stanu(), suma);
  EXPECT_EQ(ktory, k0);
  EXPECT_EQ(tupt_zyje[k0 + 3], 0);
  EXPECT_EQ(tupt_x[k0 + 3], x);
  EXPECT_EQ(tupt_y[k0 + 3], y);
  zakoncz_krokami();
}

// The sync test: whole matches with random inputs (random play dies within
// a few seconds; the recorded replays' test runs it on long matches), every
// step run again from the state of 1, 4 and 8 steps back, give the same
// checksum.
TEST(Sync, RandomMatchesReRunToTheSameChecksum) {
  int kroki = 0;
  for (const int n : {1, 4, 8}) {
    for (std::uint32_t ziarno = 1; ziarno <= 12; ziarno++) {
      int dlugosc = 0;
      EXPECT_EQ(synchro(ziarno * 31 + n, ziarno % 2 + 1, 4000, n, nullptr, &dlugosc), -1)
          << n << " steps back, seed " << ziarno;
      kroki += dlugosc;
    }
  }
  EXPECT_GT(kroki, 36 * 120) << "the matches are over too soon to test much";
}

// Each planted fault makes a step depend on what the state does not hold:
// the sync test finds it within a few steps.
TEST(Sync, FindsPlantedFaults) {
  const struct {
    const char *co;
    void (*zasiej)();
  } faults[] = {
      {"a tick that reads the wall clock", zasiej_zegar},
      {"a random draw outside the match's generator", zasiej_rand},
      {"a variable outside the saved state", zasiej_licznik},
  };
  for (const auto &f : faults) {
    const long long k = synchro(11, 1, 600, 8, f.zasiej);
    EXPECT_GE(k, kroki_pauzy) << f.co << " was not found";
    EXPECT_LT(k, kroki_pauzy + 60) << f.co;
  }
}
