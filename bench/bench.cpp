// Speed of the work the game does most or at once: the match reset that
// generates the whole enemy pool before every menu, the enemy tick and a
// collision pass over many enemies in play, one frame pass, the same three
// late in a long match, the fixed step's save, load, checksum and re-run, the
// scaled copy to a display of another depth, and the copy of only what
// changed from frame to frame.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/state.h"
#include "game.h"
#include "game/combat.h"
#include "game/enemies.h"
#include "game/match.h"
#include "platform/display.h"
#include "shell/shell.h"
#include "step/krok.h"
#include "vtimer.h"

namespace {

// The menu must appear without a noticeable pause after the reset.
void BM_MatchReset(benchmark::State &s) {
  std::srand(1);
  for (auto _ : s) reset_meczu();
}
BENCHMARK(BM_MatchReset)->Unit(benchmark::kMillisecond);

// A match with n enemies in play, player one standing on the floor.
void w_grze(int n) {
  tg::reset(1);
  ktory = n;
  for (int i = 1; i <= n; i++) tupt_zyje[i] = 1;
  zor_x = 300;
  zor_y = 385;
}

// The enemy tick runs 100 times a second over every enemy in play.
void BM_EnemyTick(benchmark::State &s) {
  w_grze(static_cast<int>(s.range(0)));
  for (auto _ : s) go_tupta();
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_EnemyTick)->Arg(100)->Arg(1000)->Arg(10000);

// Player one's collision pass runs several hundred times a second.
void BM_CollisionPass(benchmark::State &s) {
  w_grze(static_cast<int>(s.range(0)));
  for (auto _ : s) kolizje_zorko();
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_CollisionPass)->Arg(100)->Arg(1000)->Arg(10000);

// One frame composed in the back buffer (no display copy).
void BM_FramePass(benchmark::State &s) {
  tg::dane();
  w_grze(static_cast<int>(s.range(0)));
  BITMAP *b = tg::bufor_testowy();
  for (auto _ : s) klatka_meczu(b);
}
BENCHMARK(BM_FramePass)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// Late in a long match: slots 1..k released and all squashed but the last
// 400, which are where the reset put them; `gracze` players, high above the
// arena where no enemy reaches them, so that every pass visits every slot.
void pozno(int k, int gracze) {
  tg::reset(1);
  player_1 = gracze == 1 ? 1 : 0;
  ktory = k;
  for (int i = 1; i <= k; i++) tupt_zyje[i] = i > k - 400 ? 1 : 0;
  zor_x = 300;
  zor_y = wes_y = -300;
  wes_x = 100;
}

// Player one's collision pass, late in a match.
void BM_LateCollisionPass(benchmark::State &s) {
  pozno(static_cast<int>(s.range(0)), 1);
  for (auto _ : s) kolizje_zorko();
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_LateCollisionPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The enemy tick with the collision passes it runs, late in a match of one
// or two players.
void BM_LateEnemyTick(benchmark::State &s) {
  pozno(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
  for (auto _ : s) go_tupta();
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_LateEnemyTick)
    ->ArgNames({"ktory", "players"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

// One frame composed in the back buffer, late in a match.
void BM_LateFramePass(benchmark::State &s) {
  tg::dane();
  pozno(static_cast<int>(s.range(0)), 1);
  BITMAP *b = tg::bufor_testowy();
  for (auto _ : s) klatka_meczu(b);
}
BENCHMARK(BM_LateFramePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A fixed-step match late on, as pozno leaves it, started and saved: what
// the rollback of online play saves, loads, checksums and runs again.
Stan pozno_krokami(int k) {
  vt::reset();
  zacznij_krokami(1, 1);
  for (int i = 0; i <= kroki_pauzy; i++) krok(0, nullptr);
  ktory = k;
  for (int i = 1; i <= k; i++) tupt_zyje[i] = i > k - 400 ? 1 : 0;
  zor_x = 300;
  zor_y = -300;
  Stan st;
  zapisz_stan(st);
  return st;
}

// Saving the whole match state.
void BM_StepSave(benchmark::State &s) {
  Stan st = pozno_krokami(static_cast<int>(s.range(0))), kopia;
  for (auto _ : s) zapisz_stan(kopia);
  zakoncz_krokami();
}
BENCHMARK(BM_StepSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Loading it.
void BM_StepLoad(benchmark::State &s) {
  const Stan st = pozno_krokami(static_cast<int>(s.range(0)));
  for (auto _ : s) wczytaj_stan(st);
  zakoncz_krokami();
}
BENCHMARK(BM_StepLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Its checksum.
void BM_StepChecksum(benchmark::State &s) {
  pozno_krokami(static_cast<int>(s.range(0)));
  for (auto _ : s) benchmark::DoNotOptimize(suma_stanu());
  zakoncz_krokami();
}
BENCHMARK(BM_StepChecksum)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A load and n steps from it, undrawn: a rollback of n steps (n = 1: one
// step and the load).
void BM_StepRerun(benchmark::State &s) {
  const Stan st = pozno_krokami(static_cast<int>(s.range(0)));
  const int n = static_cast<int>(s.range(1));
  for (auto _ : s) {
    wczytaj_stan(st);
    for (int i = 0; i < n; i++) krok(0, nullptr);
  }
  zakoncz_krokami();
}
BENCHMARK(BM_StepRerun)
    ->ArgNames({"ktory", "steps"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 8}})
    ->Unit(benchmark::kMicrosecond);

// A 16-bit frame copied at scale n to a memory bitmap of depth g standing for
// the display: enlarged at 16 bits into a bitmap of whole lines, then copied
// and converted (range(2) 0); or as the game does, by przenies (1).
void BM_ScaledCopy(benchmark::State &s) {
  tg::dane();
  const int n = static_cast<int>(s.range(0)), g = static_cast<int>(s.range(1));
  BITMAP *b = tg::bufor_testowy();
  blit(tlo, b, 0, 0, 0, 0, 640, 480);
  BITMAP *cel = create_bitmap_ex(g, 640 * n, 480 * n);
  BITMAP *duzy = create_bitmap_ex(16, 640 * n, 480 * n);
  for (auto _ : s) {
    if (s.range(2)) {
      przenies(b, cel, n, 0, 0, duzy);
    } else {
      powieksz(b, duzy, n);
      blit(duzy, cel, 0, 0, 0, 0, 640 * n, 480 * n);
    }
  }
  destroy_bitmap(duzy);
  destroy_bitmap(cel);
}
BENCHMARK(BM_ScaledCopy)
    ->ArgNames({"scale", "depth", "przenies"})
    ->ArgsProduct({{2, 3}, {16, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The enlargement alone, of a 16-bit frame at scale n into the game's bitmap
// for it (range(1) 1) or one of whole lines (0).
void BM_Enlarge(benchmark::State &s) {
  tg::dane();
  const int n = static_cast<int>(s.range(0));
  BITMAP *b = tg::bufor_testowy();
  blit(tlo, b, 0, 0, 0, 0, 640, 480);
  BITMAP *duzy = s.range(1) ? duzy_bitmapa(16, 640, 480, n) : create_bitmap_ex(16, 640 * n, 480 * n);
  for (auto _ : s) powieksz(b, duzy, n);
  destroy_bitmap(duzy);
}
BENCHMARK(BM_Enlarge)->ArgNames({"scale", "shared_lines"})->ArgsProduct({{2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Two seconds of a match at 60 frames a second, player one walking right and
// jumping: the frames as the back buffer held them, made once.
const std::vector<BITMAP *> &klatki() {
  static std::vector<BITMAP *> k;
  if (!k.empty()) return k;
  tg::dane();
  tg::mecz(1, 5);
  tg::klawisz(KEY_RIGHT, true);
  BITMAP *b = tg::bufor_testowy();
  for (int i = 0; i < 120; i++) {
    tg::klawisz(KEY_UP, i % 40 < 10);
    vt::advance(1193182 / 60);
    klatka_meczu(b);
    k.push_back(create_bitmap_ex(16, 640, 480));
    blit(b, k.back(), 0, 0, 0, 0, 640, 480);
  }
  tg::pusc_wszystkie();
  return k;
}

// The frames of klatki in turn, copied at scale n to a 16-bit memory bitmap
// standing for the display: whole (range(1) 0) or only what changed (1), with
// the pixels copied a frame.
void BM_ChangedCopy(benchmark::State &s) {
  const std::vector<BITMAP *> &k = klatki();
  const int n = static_cast<int>(s.range(0));
  BITMAP *cel = create_bitmap_ex(16, 640 * n, 480 * n);
  BITMAP *duzy = nullptr, *ostatnia = nullptr;
  std::size_t i = 0;
  long pole = 0;
  for (auto _ : s) {
    BITMAP *b = k[i++ % k.size()];
    if (s.range(1)) {
      pole += przenies_zmiany(b, cel, n, 0, 0, duzy, ostatnia, i == 1);
    } else {
      przenies(b, cel, n, 0, 0, duzy);
      pole += 640 * 480;
    }
  }
  s.counters["pixels_a_frame"] = double(pole) / double(s.iterations());
  for (BITMAP *x : {cel, duzy, ostatnia})
    if (x) destroy_bitmap(x);
}
BENCHMARK(BM_ChangedCopy)->ArgNames({"scale", "changed"})->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
