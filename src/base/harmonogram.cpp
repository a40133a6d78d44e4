// The tick routines' schedule, as the library's timer keeps it, and the seam
// that hands each installation to the library or to a fixed step's schedule.
#include "base/harmonogram.h"

#include <allegro.h>

#include <algorithm>
#include <atomic>

int Harmonogram::znajdz(Rutyna r) const {
  for (int i = 0; i < sloty; i++)
    if (slot[i].proc == r) return i;
  return -1;
}

int Harmonogram::instaluj(Rutyna r, long speed) {
  int i = znajdz(r);
  if (i >= 0) {
    // Already installed: a new period, keeping the time elapsed in this one.
    slot[i].counter -= slot[i].speed;
    slot[i].counter += speed;
  } else {
    i = znajdz(nullptr);
    if (i < 0) return -1;
    slot[i].proc = r;
    slot[i].counter = speed;
  }
  slot[i].speed = speed;
  return 0;
}

void Harmonogram::usun(Rutyna r) {
  const int i = znajdz(r);
  if (i >= 0) slot[i] = Slot{};
}

long long Harmonogram::do_nastepnego() const {
  long long best = -1;
  for (const Slot &s : slot)
    if (s.proc && s.speed > 0 && (best < 0 || s.counter < best)) best = s.counter;
  return best;
}

void Harmonogram::tyknij(long long d) {
  for (Slot &s : slot) {
    if (!s.proc || s.speed <= 0) continue;
    s.counter -= static_cast<long>(d);
    while (s.proc && s.counter <= 0) {
      s.counter += s.speed;
      s.proc();
    }
  }
}

void Harmonogram::uplyw(long long ticks, long long ziarno, long long *czas) {
  long long zostalo = ticks;
  while (zostalo > 0) {
    long long krok = do_nastepnego();
    if (krok <= 0 || krok > zostalo) krok = zostalo;
    if (krok < ziarno) krok = std::min(ziarno, zostalo);
    if (czas) *czas += krok;
    zostalo -= krok;
    tyknij(krok);
  }
}

void Harmonogram::wyczysc() {
  for (Slot &s : slot) s = Slot{};
}

namespace {

// The fixed step's schedule while one runs; null: the library's timer.
std::atomic<Harmonogram *> wlasny{nullptr};

}  // namespace

void uzyj_harmonogramu(Harmonogram *h) { wlasny.store(h, std::memory_order_relaxed); }

void zainstaluj(Rutyna r, long speed) {
  if (Harmonogram *h = wlasny.load(std::memory_order_relaxed))
    h->instaluj(r, speed);
  else
    install_int_ex(r, speed);
}

void usun(Rutyna r) {
  if (Harmonogram *h = wlasny.load(std::memory_order_relaxed))
    h->usun(r);
  else
    remove_int(r);
}
