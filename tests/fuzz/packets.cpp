// A fuzz target for the packets of online play: each input is a run of
// datagrams (a length byte, then that many bytes), each read by the packet
// checks and handed to a rollback session over a toy match, to a spectator's
// view of a host's match over another, and to a host's broadcast as a
// spectator's; each steps a frame after each one. Whatever arrives, nothing
// may crash, hang or read outside its buffers, and a packet the checks take
// must write back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "online/packets.h"
#include "online/rollback.h"
#include "online/widz.h"

namespace {

// The toy match: a number mixed from every step's inputs.
struct Zabawka {
  std::uint64_t h = 1;
  std::int64_t krok = 0;
};
Zabawka stany[miejsca_stanow];
bool zapisane[miejsca_stanow];
void zapisz(void *ja, int m) {
  stany[m] = *static_cast<Zabawka *>(ja);
  zapisane[m] = true;
}
void wczytaj(void *ja, int m) {
  if (!zapisane[m]) std::abort();  // a state never saved
  *static_cast<Zabawka *>(ja) = stany[m];
}
bool krok(void *ja, Wejscia w, Tryb) {
  auto *z = static_cast<Zabawka *>(ja);
  z->h = (z->h ^ w) * 1099511628211ULL;
  z->krok++;
  return z->krok < 400;
}
std::uint64_t suma(void *ja) { return static_cast<Zabawka *>(ja)->h; }
void nigdzie(void *, const std::vector<std::uint8_t> &, bool) {}
void nikomu(void *, int, const std::vector<std::uint8_t> &) {}
// The spectator's toy match: started afresh by each match.
void zacznij(void *ja, std::uint32_t ziarno) { *static_cast<Zabawka *>(ja) = Zabawka{ziarno, 0}; }
void koniec(void *, bool) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dane, size_t ile) {
  Zabawka z;
  for (bool &b : zapisane) b = false;
  Cofanie c({&z, zapisz, wczytaj, krok, suma}, {nullptr, nigdzie}, 1, 2);
  Zabawka widziany;
  Widok w({&widziany, zacznij, krok, suma, koniec}, {nullptr, nigdzie});
  Nadawanie nad({nullptr, nikomu}, 2);
  nad.dodaj(0);
  nad.dodaj(1);
  nad.mecz(1, 7);
  std::size_t i = 0;
  while (i < ile) {
    const std::size_t n = std::min<std::size_t>(dane[i], ile - i - 1);
    const std::uint8_t *b = dane + i + 1;
    i += n + 1;
    Pakiet p;
    const Okno okno{0, 1000};
    if (czytaj_pakiet(b, n, okno, p) == B_DOBRY) {
      const std::vector<std::uint8_t> w = zapisz_pakiet(p);
      if (w.size() != n || std::memcmp(w.data(), b, n) != 0) std::abort();
    }
    c.odbierz(b, n);
    c.klatka(static_cast<std::uint8_t>(n & bity_gracza));
    w.odbierz(b, n);
    w.klatka();
    if (nad.odbierz(static_cast<int>(n % 2), b, n)) nad.usun(static_cast<int>(n % 2));
    nad.krok(static_cast<Wejscia>(n));
    nad.klatka();
  }
  return 0;
}
