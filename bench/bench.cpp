// Speed of the work the game does most or at once: the match reset that
// generates the whole enemy pool before every menu, the enemy tick and a
// collision pass over many enemies in play, and one frame pass.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "combat.h"
#include "enemies.h"
#include "game.h"
#include "match.h"
#include "state.h"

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

}  // namespace

BENCHMARK_MAIN();
