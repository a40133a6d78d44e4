// Spectators' costs in memory: a host's Nadawanie and a spectator's Widok
// over an in-memory link (each packet delivered after the one-way time
// given, in order, as ENet's reliable channel delivers), the spectator
// running the real fixed step (shown steps drawn into a memory bitmap, as
// the game draws its back buffer).
//   - BM_CatchUp/MINUTES/ONE_WAY_MS: a spectator joins MINUTES into a match
//     (1, 3, 10) while the players play on, 60 steps a second: from the
//     spectator's first packet until Widok::krok() is within `dogonione`
//     steps of what it has received, its CPU time, its frames (each frame of
//     the game's loop at least 1/60 s, longer when its work takes longer:
//     the time a spectator sees before the live match), the steps it ran
//     unshown, and the host's bytes to it meanwhile (each packet with its 28
//     bytes of UDP and IPv4 headers; not ENet's own header and
//     acknowledgements).
//   - BM_Live/SPECTATORS: the host's side once its spectators have caught
//     up: the CPU a frame of Nadawanie (the step handed on, the frame's
//     sends and checks, the spectators' reports taken) with 0, 1, 4 and 16
//     spectators, and the bytes a second it sends each.
// The match is the tests' search player's (tests/replays/bot.cpp, run by the
// build: bench/watch_*.zvr): two-player matches it played as long as it
// could, joined one after another into one stream of steps as long as the
// benchmark needs (the next recorded match starts where one ends), so every
// step is a real step of a real match; the host's checksums are the stream's
// own, so the spectator compares them as it runs.
//   cmake --build build --target zorko_bench_watch && (cd build && bench/zorko_bench_watch)
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "online/packets.h"
#include "online/widz.h"
#include "step/krok.h"
#include "step/powtorka.h"

#ifndef ZORKO_WATCH_MATCHES
#error "ZORKO_WATCH_MATCHES names the recorded matches"
#endif

namespace {

// The recorded matches, each as its seed, its players and its inputs.
struct Mecz {
  std::uint32_t ziarno;
  int gracze;
  std::vector<Wejscie> kroki;
};
std::vector<Mecz> mecze;

void wczytaj_mecze() {
  if (!mecze.empty()) return;
  std::istringstream nazwy(ZORKO_WATCH_MATCHES);
  for (std::string n; std::getline(nazwy, n, '|');) {
    std::ifstream f(n, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<Nagrany> v;
    const std::string blad = czytaj_powtorke(b, v);
    if (!blad.empty()) {
      std::fprintf(stderr, "%s: %s\n", n.c_str(), blad.c_str());
      std::exit(1);
    }
    for (const Nagrany &m : v) {
      Mecz x{m.ziarno, m.gracze, {}};
      for (const Seria &s : m.serie) x.kroki.insert(x.kroki.end(), s.ile, s.w);
      mecze.push_back(std::move(x));
    }
  }
}

// The joined matches as one: the next starts where the last ended.
struct Ciag {
  std::size_t m = 0, i = 0;
  void zacznij() {
    m = i = 0;
    zacznij_krokami(mecze[0].ziarno, mecze[0].gracze);
  }
  Wejscie wejscie() const { return mecze[m].kroki[i]; }
  bool krok(Wejscie w, BITMAP *b) {
    const bool dalej = ::krok(w, b);
    if (++i < mecze[m].kroki.size()) return dalej;
    m = (m + 1) % mecze.size();
    i = 0;
    zacznij_krokami(mecze[m].ziarno, mecze[m].gracze);
    return true;
  }
};

// The stream's first n steps and the checksums of the states before every
// co_ile_suma-th, as the host's players confirmed them.
struct Strumien {
  std::vector<Wejscia> kroki;
  std::vector<std::uint64_t> sumy;
};
Strumien strumien(std::int64_t n) {
  Strumien s;
  Ciag c;
  c.zacznij();
  for (std::int64_t k = 0; k < n; k++) {
    if (k % co_ile_suma == 0) s.sumy.push_back(suma_stanu());
    const Wejscie w = c.wejscie();
    s.kroki.push_back(w);
    c.krok(w, nullptr);
  }
  zakoncz_krokami();
  return s;
}

// The link: packets each way in order, each after the one-way time.
struct Paczka {
  double kiedy;
  int kto;
  std::vector<std::uint8_t> b;
};
struct Siec {
  std::deque<Paczka> do_widza, do_hosta;
  double teraz = 0, jedna = 0;
  std::int64_t pakiety = 0, bajty = 0;  // host to spectators, with the UDP and IPv4 headers
};
Siec *siec = nullptr;
void do_widza(void *, int kto, const std::vector<std::uint8_t> &b) {
  siec->do_widza.push_back({siec->teraz + siec->jedna, kto, b});
  siec->pakiety++;
  siec->bajty += static_cast<std::int64_t>(b.size()) + 28;
}
void do_hosta(void *ja, const std::vector<std::uint8_t> &b, bool) {
  siec->do_hosta.push_back({siec->teraz + siec->jedna, static_cast<int>(reinterpret_cast<std::intptr_t>(ja)), b});
}

// The spectator's game: the stream's steps, shown ones drawn.
BITMAP *cel = nullptr;
Ciag widziany;
void w_zacznij(void *, std::uint32_t) { widziany.zacznij(); }
bool w_krok(void *, Wejscia w, Tryb t) { return widziany.krok(w, t == T_PONOWNIE ? nullptr : cel); }
std::uint64_t w_suma(void *) { return suma_stanu(); }
void w_koniec(void *, bool) {}

double cpu_s() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The host's match so far handed to its Nadawanie.
void nadaj_do(Nadawanie &n, const Strumien &s, std::int64_t &dane, std::int64_t do_) {
  for (; dane < do_; dane++) {
    if (dane % co_ile_suma == 0) n.suma(dane, s.sumy[static_cast<std::size_t>(dane / co_ile_suma)]);
    n.krok(s.kroki[static_cast<std::size_t>(dane)]);
  }
}

// The host's packets due at the spectator, and the spectator's at the host.
void dorecz(Widok &w) {
  while (!siec->do_widza.empty() && siec->do_widza.front().kiedy <= siec->teraz) {
    const Paczka &p = siec->do_widza.front();
    w.odbierz(p.b.data(), p.b.size());
    siec->do_widza.pop_front();
  }
}
void dorecz(Nadawanie &n) {
  while (!siec->do_hosta.empty() && siec->do_hosta.front().kiedy <= siec->teraz) {
    const Paczka &p = siec->do_hosta.front();
    n.odbierz(p.kto, p.b.data(), p.b.size());
    siec->do_hosta.pop_front();
  }
}

void BM_CatchUp(benchmark::State &st) {
  tg::dane();
  wczytaj_mecze();
  if (!cel) cel = create_bitmap(640, 480);
  const std::int64_t od = st.range(0) * 60 * kroki_na_sekunde;
  const Strumien s = strumien(od + 60 * kroki_na_sekunde);
  double cpu = 0, czas = 0;
  std::int64_t klatki = 0, pominiete = 0, bajty = 0, rundy = 0;
  for (auto _ : st) {
    Siec l;
    l.jedna = static_cast<double>(st.range(1)) / 1000;
    siec = &l;
    Nadawanie n(LaczeWidzow{nullptr, do_widza}, widzow_domyslnie);
    n.mecz(1, mecze[0].ziarno);
    std::int64_t dane = 0;
    nadaj_do(n, s, dane, od);
    Widok w(GraWidza{nullptr, w_zacznij, w_krok, w_suma, w_koniec}, Lacze{nullptr, do_hosta});
    // The spectator connects and says its hello.
    n.dodaj(0);
    do_hosta(nullptr, zapisz_pakiet(witaj(0)), true);
    bool zaczal = false;
    double c = 0, t = 0;
    std::int64_t k = 0;
    const std::int64_t bajty0 = l.bajty;
    for (std::int64_t f = 0; f < 60 * kroki_na_sekunde; f++) {
      l.teraz = f / 60.0;
      // The players play on: a confirmed step a frame.
      dorecz(n);
      nadaj_do(n, s, dane, std::min<std::int64_t>(od + f, static_cast<std::int64_t>(s.kroki.size())));
      n.klatka();
      const bool przyszlo = !l.do_widza.empty() && l.do_widza.front().kiedy <= l.teraz;
      const double c0 = cpu_s();
      dorecz(w);
      const WynikWidoku r = w.klatka();
      const double dc = cpu_s() - c0;
      if (r == WW_ROZBIEZNOSC) {
        st.SkipWithError("the spectator went out of step");
        return;
      }
      if (przyszlo) zaczal = true;
      if (!zaczal) continue;
      c += dc;
      t += std::max(dc, 1.0 / 60);
      k++;
      if (w.odebrane() >= od && w.odebrane() - w.krok() <= dogonione) break;
    }
    cpu += c;
    czas += t;
    klatki += k;
    pominiete += w.pominiete();
    bajty += l.bajty - bajty0;
    rundy++;
    zakoncz_krokami();
  }
  st.counters["cpu_ms"] = cpu * 1000 / rundy;
  st.counters["catch_up_ms"] = czas * 1000 / rundy;
  st.counters["frames"] = static_cast<double>(klatki) / rundy;
  st.counters["steps_unshown"] = static_cast<double>(pominiete) / rundy;
  st.counters["bytes_sent"] = static_cast<double>(bajty) / rundy;
}
BENCHMARK(BM_CatchUp)
    ->ArgsProduct({{1, 3, 10}, {0, 50}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The host's side with n spectators caught up: a minute of the match, a
// confirmed step a frame, reports coming back as spectators send them.
void BM_Live(benchmark::State &st) {
  tg::dane();
  wczytaj_mecze();
  const int ile = static_cast<int>(st.range(0));
  const std::int64_t n_krokow = 600 * kroki_na_sekunde;
  const Strumien s = strumien(n_krokow + 1);
  Siec l;
  l.jedna = 0.025;
  siec = &l;
  Nadawanie n(LaczeWidzow{nullptr, do_widza}, najwiecej_widzow);
  n.mecz(1, mecze[0].ziarno);
  for (int i = 0; i < ile; i++) {
    n.dodaj(i);
    do_hosta(reinterpret_cast<void *>(static_cast<std::intptr_t>(i)), zapisz_pakiet(witaj(0)), true);
  }
  std::int64_t dane = 0, f = 0;
  std::vector<std::int64_t> ma(static_cast<std::size_t>(ile), 0);
  double cpu = 0;
  for (auto _ : st) {
    l.teraz = f / 60.0;
    // The spectators: what came is held; every co_ile_widze frames each says how much.
    while (!l.do_widza.empty() && l.do_widza.front().kiedy <= l.teraz) {
      const Paczka &p = l.do_widza.front();
      Pakiet k;
      if (czytaj_pakiet(p.b.data(), p.b.size(), Okno{0, najdluzszy_mecz}, k) == B_DOBRY && k.rodzaj == K_KROKI)
        ma[static_cast<std::size_t>(p.kto)] = k.pierwszy + k.ile;
      l.do_widza.pop_front();
    }
    if (f % co_ile_widze == 0)
      for (int i = 0; i < ile; i++) {
        Pakiet r;
        r.rodzaj = K_WIDZE;
        r.mecz = 1;
        r.mam = ma[static_cast<std::size_t>(i)];
        do_hosta(reinterpret_cast<void *>(static_cast<std::intptr_t>(i)), zapisz_pakiet(r), true);
      }
    const double c0 = cpu_s();
    dorecz(n);
    nadaj_do(n, s, dane, std::min<std::int64_t>(f + 1, n_krokow));
    n.klatka();
    cpu += cpu_s() - c0;
    f++;
  }
  if (!n.wyrzuceni().empty()) st.SkipWithError("a spectator was dropped");
  st.counters["cpu_us_per_frame"] = cpu * 1e6 / static_cast<double>(f);
  st.counters["bytes_per_s_each"] = ile ? static_cast<double>(l.bajty) / ile / (f / 60.0) : 0;
  st.counters["packets_per_s_each"] = ile ? static_cast<double>(l.pakiety) / ile / (f / 60.0) : 0;
  siec = nullptr;
}
BENCHMARK(BM_Live)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Iterations(36000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
