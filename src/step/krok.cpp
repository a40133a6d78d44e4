// The fixed step: the match advanced 1/60 s at a time on the calling thread,
// from its own schedule of the tick routines, with the players' input handed
// in; and the whole match state saved, loaded and checksummed.
#include "step/krok.h"

#include <allegro.h>

#include <cstring>

#include "base/harmonogram.h"
#include "base/state.h"
#include "game/combat.h"
#include "game/enemies.h"
#include "game/match.h"
#include "game/players.h"
#include "platform/controls.h"

namespace {

constexpr std::int64_t sekunda = 1193181;  // timer ticks a second

Harmonogram plan;           // the tick routines of the fixed step
bool wlaczony = false;      // fixed-step mode is on
std::int64_t numer = 0;     // steps run since wlacz_krokami
bool koniec = false;        // the match has ended

// The pool as the match reset left it, for slots brought into play after a
// saved state: loading that state puts them back as they were.
std::vector<std::int32_t> czyste_x, czyste_y;
std::vector<std::uint8_t> czyste_zyje, czyste_lewo;

// The game's tick routines, numbered for the saved schedule: a state saved in
// one process means the same in another.
const Rutyna rutyny[] = {zorko_go, zor_jump,  wes_jump,  go_tupta,  tupt_dodaj,  czas_dodaj,
                         chmur1_go, chmur2_go, chmur3_go, jumpk_tim, multik_tim, multijumpk_tim};
constexpr int ile_rutyn = sizeof rutyny / sizeof rutyny[0];

// The first tick of step k: 60 steps are exactly one second of timer ticks.
std::int64_t tyk(std::int64_t k) { return k * sekunda / kroki_na_sekunde; }

void zapamietaj_pule() {
  czyste_x.resize(tupt_ile + 1);
  czyste_y.resize(tupt_ile + 1);
  czyste_zyje.resize(tupt_ile + 1);
  czyste_lewo.resize(tupt_ile + 1);
  for (int i = 0; i <= tupt_ile; i++) {
    czyste_x[i] = tupt_x[i];
    czyste_y[i] = tupt_y[i];
    czyste_zyje[i] = tupt_zyje[i];
    czyste_lewo[i] = tupt_lewo[i];
  }
}

// Appends values to a state, and reads them back in the same order.
struct Pisarz {
  std::vector<std::uint8_t> &b;
  template <typename T>
  void operator()(T v) {
    const std::size_t n = b.size();
    b.resize(n + sizeof v);
    std::memcpy(b.data() + n, &v, sizeof v);
  }
};
struct Czytelnik {
  const std::uint8_t *p;
  template <typename T>
  T daj() {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
};

// The number of enemies a pool copy holds: ktory, within the pool.
int w_puli() {
  const int k = ktory;
  return k < 0 ? 0 : k > tupt_ile ? tupt_ile : k;
}

}  // namespace

void wlacz_krokami(std::uint32_t ziarno) {
  plan.wyczysc();
  uzyj_harmonogramu(&plan);
  los = ziarno;
  los_wlasny = 1;
  numer = 0;
  koniec = false;
  wlaczony = true;
}

void zacznij_krokami(std::uint32_t ziarno, int gracze) {
  wlacz_krokami(ziarno);
  reset_meczu();
  wybierz_mecz(gracze);
}

void zakoncz_krokami() {
  uzyj_harmonogramu(nullptr);
  plan.wyczysc();
  los_wlasny = 0;
  wlaczony = false;
}

bool krokami() { return wlaczony; }

bool krok(Wejscie w, BITMAP *b) {
  if (koniec) return false;
  // The frame loop's test, before every pass; the menu's pause reads no Esc.
  if (numer >= kroki_pauzy && ((w & W_KONIEC) || !zor_zyje || !wes_zyje)) {
    koniec = true;
    return false;
  }
  if (numer == 0) zapamietaj_pule();
  podaj_wejscie(w & (W_WSZYSTKO & ~W_KONIEC));
  if (numer == kroki_pauzy) start_meczu();
  plan.uplyw(tyk(numer + 1) - tyk(numer));
  if (numer >= kroki_pauzy) {
    przebieg_klatki(b);
    tramp_odlicz(tramp);
    tramp_odlicz(tramp2);
  }
  podaj_wejscie(-1);
  numer++;
  return true;
}

std::int64_t numer_kroku() { return numer; }

bool koniec_krokow() { return koniec; }

void bez_dzwieku(bool cicho) { cisza_krokow = cicho ? 1 : 0; }

void zapisz_stan(Stan &s) {
  s.bajty.clear();
  s.obce.clear();
  Pisarz p{s.bajty};
  p(numer);
  p(std::uint8_t(koniec));
  p(los);
#define ZAPISZ(x) p(std::int32_t(x));
  ZMIENNE_MECZU(ZAPISZ)
#undef ZAPISZ
  for (int k = 1; k <= 3; k++) {
    p(std::int32_t(chmur_x[k]));
    p(std::int32_t(chmur_y[k]));
  }
  for (const Harmonogram::Slot &sl : plan.slot) {
    std::int32_t id = -1;
    for (int r = 0; sl.proc && r < ile_rutyn && id < 0; r++)
      if (rutyny[r] == sl.proc) id = r;
    if (sl.proc && id < 0) {
      // A routine that is not the game's (a test's): kept by its address,
      // counted by its place among them.
      id = 100 + static_cast<std::int32_t>(s.obce.size());
      s.obce.push_back(sl.proc);
    }
    p(id);
    p(std::int64_t(sl.speed));
    p(std::int64_t(sl.counter));
  }
  const int k = w_puli();
  p(std::int32_t(k));
  const std::size_t n = s.bajty.size();
  s.bajty.resize(n + std::size_t(k) * 10);
  std::uint8_t *q = s.bajty.data() + n;
  for (int i = 1; i <= k; i++, q += 4) {
    const std::int32_t v = tupt_x[i];
    std::memcpy(q, &v, 4);
  }
  for (int i = 1; i <= k; i++, q += 4) {
    const std::int32_t v = tupt_y[i];
    std::memcpy(q, &v, 4);
  }
  for (int i = 1; i <= k; i++) *q++ = tupt_zyje[i];
  for (int i = 1; i <= k; i++) *q++ = tupt_lewo[i];
}

void wczytaj_stan(const Stan &s) {
  const int teraz = w_puli();  // slots in play now, some perhaps not in the state
  Czytelnik c{s.bajty.data()};
  numer = c.daj<std::int64_t>();
  koniec = c.daj<std::uint8_t>() != 0;
  los = c.daj<std::uint64_t>();
#define WCZYTAJ(x) x = static_cast<decltype(x.v.load())>(c.daj<std::int32_t>());
  ZMIENNE_MECZU(WCZYTAJ)
#undef WCZYTAJ
  for (int k = 1; k <= 3; k++) {
    chmur_x[k] = c.daj<std::int32_t>();
    chmur_y[k] = c.daj<std::int32_t>();
  }
  for (Harmonogram::Slot &sl : plan.slot) {
    const auto id = c.daj<std::int32_t>();
    sl.proc = id < 0 ? nullptr : id < 100 ? rutyny[id] : reinterpret_cast<Rutyna>(s.obce[id - 100]);
    sl.speed = static_cast<long>(c.daj<std::int64_t>());
    sl.counter = static_cast<long>(c.daj<std::int64_t>());
  }
  const int k = c.daj<std::int32_t>();
  const std::uint8_t *q = c.p;
  for (int i = 1; i <= k; i++, q += 4) {
    std::int32_t v;
    std::memcpy(&v, q, 4);
    tupt_x[i] = v;
  }
  for (int i = 1; i <= k; i++, q += 4) {
    std::int32_t v;
    std::memcpy(&v, q, 4);
    tupt_y[i] = v;
  }
  for (int i = 1; i <= k; i++) tupt_zyje[i] = *q++;
  for (int i = 1; i <= k; i++) tupt_lewo[i] = *q++;
  for (int i = k + 1; i <= teraz && i < static_cast<int>(czyste_x.size()); i++) {
    tupt_x[i] = czyste_x[i];
    tupt_y[i] = czyste_y[i];
    tupt_zyje[i] = czyste_zyje[i];
    tupt_lewo[i] = czyste_lewo[i];
  }
}

std::uint64_t suma_stanu() {
  static Stan s;
  zapisz_stan(s);
  // Eight bytes at a time, each mixed in with a multiply and a shift.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.bajty.size();
  const std::uint8_t *p = s.bajty.data();
  std::size_t n = s.bajty.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  for (; n > 0; n--, p++) {
    h = (h ^ *p) * 0x94D049BB133111EBULL;
    h ^= h >> 29;
  }
  return h;
}
