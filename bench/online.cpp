// Online play's costs over a simulated link: one side runs the real match by
// rollback (drawn into a memory bitmap, as the game draws its back buffer),
// the other a toy match that only sends inputs, both over an in-memory link
// with the round trip and loss given (arguments: round trip in ms, loss in
// percent, input delay in steps). Per frame of the real side: its CPU time
// (process CPU time, so a busy machine does not inflate it), rollbacks and
// their depth, bytes each way with the UDP and IPv4 headers (not ENet's own
// few bytes and acknowledgements), and the frames from a local key press to
// the step that first shows it. Both players change their held keys about
// five times a second. Beside it, a local match
// in fixed steps, drawn: the figure online play is compared with.
//   cmake --build build --target zorko_bench_online && (cd build && bench/zorko_bench_online)
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "game.h"
#include "online/packets.h"
#include "online/rollback.h"
#include "step/krok.h"

namespace {

BITMAP *cel = nullptr;
Stan stany[miejsca_stanow];
std::vector<std::int64_t> pokazany;  // the frame each step was first shown at
std::int64_t klatka_teraz = 0;

void g_zapisz(void *, int m) { zapisz_stan(stany[m]); }
void g_wczytaj(void *, int m) { wczytaj_stan(stany[m]); }
bool g_krok(void *, Wejscia w, Tryb t) {
  const std::int64_t s = numer_kroku();
  if (t == T_POKAZ && s >= 0) {
    if (static_cast<std::int64_t>(pokazany.size()) <= s) pokazany.resize(static_cast<std::size_t>(s + 1), -1);
    if (pokazany[static_cast<std::size_t>(s)] < 0) pokazany[static_cast<std::size_t>(s)] = klatka_teraz;
  }
  bez_dzwieku(t != T_POKAZ);
  const bool r = krok(w, t == T_PONOWNIE ? nullptr : cel);
  bez_dzwieku(false);
  return r;
}
std::uint64_t g_suma(void *) { return suma_stanu(); }

// The other side's toy match: nothing but a counter.
struct Zabawka {
  std::int64_t krok = 0, stany[miejsca_stanow] = {};
};
void z_zapisz(void *ja, int m) { static_cast<Zabawka *>(ja)->stany[m] = static_cast<Zabawka *>(ja)->krok; }
void z_wczytaj(void *ja, int m) { static_cast<Zabawka *>(ja)->krok = static_cast<Zabawka *>(ja)->stany[m]; }
bool z_krok(void *ja, Wejscia, Tryb) { return ++static_cast<Zabawka *>(ja)->krok > 0; }
std::uint64_t z_suma(void *) { return 0; }

// The link in milliseconds: half the round trip each way, up to a tenth of it
// more as jitter, the loss on the inputs' channel. The sums stay off it: the
// two sides play different matches.
struct Lacze2 {
  struct Paczka {
    double kiedy;
    std::vector<std::uint8_t> b;
  };
  std::vector<Paczka> w_drodze[2];
  double teraz = 0, jedna = 0, rozrzut = 0, utrata = 0;
  std::mt19937 los{1};
  std::int64_t bajty[2] = {0, 0};

  void wyslij(int do_kogo, const std::vector<std::uint8_t> &b, bool pewny) {
    if (b[0] == K_SUMA) return;
    std::uniform_real_distribution<double> u(0, 1);
    if (!pewny && u(los) < utrata) return;
    bajty[do_kogo] += static_cast<std::int64_t>(b.size()) + 28;  // with the UDP and IPv4 headers
    w_drodze[do_kogo].push_back({teraz + jedna + u(los) * rozrzut, b});
  }
  void dorecz(int i, Cofanie &c) {
    auto &v = w_drodze[i];
    std::stable_sort(v.begin(), v.end(), [](auto &a, auto &b) { return a.kiedy < b.kiedy; });
    std::size_t n = 0;
    for (; n < v.size() && v[n].kiedy <= teraz; n++) c.odbierz(v[n].b.data(), v[n].b.size());
    v.erase(v.begin(), v.begin() + static_cast<long>(n));
  }
};
Lacze2 *lacze = nullptr;
void do_0(void *, const std::vector<std::uint8_t> &b, bool p) { lacze->wyslij(1, b, p); }
void do_1(void *, const std::vector<std::uint8_t> &b, bool p) { lacze->wyslij(0, b, p); }

// Online, side 0 (the host, the real match) against side 1, input delay 2.
void BM_Online(benchmark::State &s) {
  tg::dane();
  cel = create_bitmap(640, 480);
  const int rtt = static_cast<int>(s.range(0)), d = static_cast<int>(s.range(2));
  Lacze2 l;
  l.jedna = rtt / 2.0;
  l.rozrzut = rtt / 10.0;
  l.utrata = s.range(1) / 100.0;
  lacze = &l;
  std::mt19937 los(3);
  Zabawka z;
  std::int64_t klatki = 0, cpu = 0, cofniecia = 0, ponowione = 0, opoznienia = 0, nacisniecia = 0;
  int najglebsze = 0;
  std::uint16_t mecz = 0;
  std::unique_ptr<Cofanie> a, b;
  std::uint8_t trzymane[2] = {0, 0}, podane = 0;
  std::int64_t od_klatki = -1, na_krok = -1;
  auto nowy = [&]() {
    if (a) {
      cofniecia += a->liczniki().cofniecia;
      ponowione += a->liczniki().ponowione;
      najglebsze = std::max(najglebsze, a->liczniki().najglebsze);
    }
    zacznij_krokami(++mecz, 2);
    pokazany.clear();
    z = Zabawka{};
    l.w_drodze[0].clear();
    l.w_drodze[1].clear();
    a = std::make_unique<Cofanie>(Gra{nullptr, g_zapisz, g_wczytaj, g_krok, g_suma}, Lacze{nullptr, do_0}, 0, d, mecz);
    b = std::make_unique<Cofanie>(Gra{&z, z_zapisz, z_wczytaj, z_krok, z_suma}, Lacze{nullptr, do_1}, 1, d, mecz);
    od_klatki = na_krok = -1;
  };
  nowy();
  for (auto _ : s) {
    klatka_teraz = klatki;
    l.teraz = klatki * 1000.0 / 60;
    if (los() % 12 == 0) trzymane[0] = static_cast<std::uint8_t>(los() % 8);
    if (los() % 12 == 0) trzymane[1] = static_cast<std::uint8_t>(los() % 8);
    l.dorecz(1, *b);
    b->klatka(trzymane[1]);
    const std::clock_t t0 = std::clock();
    l.dorecz(0, *a);
    const std::int64_t przed = a->krok();
    const Wynik w = a->klatka(trzymane[0]);
    cpu += std::clock() - t0;
    // A key change: from the frame it is first offered to the frame whose
    // step uses it is first shown.
    if (trzymane[0] != podane && od_klatki < 0) od_klatki = klatki;
    if (w == C_KROK && od_klatki >= 0 && na_krok < 0 && trzymane[0] != podane) na_krok = przed + d;
    if (w == C_KROK) podane = trzymane[0];
    if (na_krok >= 0 && na_krok < static_cast<std::int64_t>(pokazany.size()) &&
        pokazany[static_cast<std::size_t>(na_krok)] >= 0) {
      opoznienia += pokazany[static_cast<std::size_t>(na_krok)] - od_klatki;
      nacisniecia++;
      od_klatki = na_krok = -1;
    }
    klatki++;
    if (w == C_KONIEC || w == C_ROZBIEZNOSC) nowy();
  }
  nowy();
  const double sekundy = klatki / 60.0;
  s.counters["cpu_us_per_frame"] = cpu * 1e6 / CLOCKS_PER_SEC / klatki;
  s.counters["rollbacks_per_s"] = cofniecia / sekundy;
  s.counters["mean_depth"] = cofniecia ? static_cast<double>(ponowione) / cofniecia : 0;
  s.counters["max_depth"] = najglebsze;
  s.counters["key_to_screen_frames"] = nacisniecia ? static_cast<double>(opoznienia) / nacisniecia : 0;
  s.counters["bytes_per_s_out"] = l.bajty[1] / sekundy;
  s.counters["bytes_per_s_in"] = l.bajty[0] / sekundy;
  zakoncz_krokami();
  destroy_bitmap(cel);
}
BENCHMARK(BM_Online)
    ->ArgsProduct({{0, 50, 100, 200}, {0, 5}, {2}})
    ->ArgsProduct({{100, 200}, {5}, {0, 1, 3, 4}})
    ->Iterations(36000)
    ->Unit(benchmark::kMicrosecond);

// The same match played locally in fixed steps, each drawn: the figure above
// is compared with this one.
void BM_LocalFrame(benchmark::State &s) {
  tg::dane();
  cel = create_bitmap(640, 480);
  std::mt19937 los(3);
  std::uint32_t mecz = 0;
  zacznij_krokami(++mecz, 2);
  std::uint8_t w = 0;
  std::int64_t cpu = 0, klatki = 0;
  for (auto _ : s) {
    if (los() % 12 == 0) w = static_cast<std::uint8_t>(los() % 64);
    const std::clock_t t0 = std::clock();
    const bool dalej = krok(w, cel);
    cpu += std::clock() - t0;
    klatki++;
    if (!dalej) zacznij_krokami(++mecz, 2);
  }
  s.counters["cpu_us_per_frame"] = cpu * 1e6 / CLOCKS_PER_SEC / klatki;
  zakoncz_krokami();
  destroy_bitmap(cel);
}
BENCHMARK(BM_LocalFrame)->Iterations(36000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
