// A fuzz target for the replay reader: every input is read as a replay file;
// one it takes must hold only what a replay may (runs of 1 to 60 steps of
// inputs below 128, one or two players, an end only where the steps agree),
// and the reader must never read past the input or allocate beyond it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "step/powtorka.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dane, std::size_t n) {
  std::vector<Nagrany> mecze;
  const std::string bajty(reinterpret_cast<const char *>(dane), n);
  if (!czytaj_powtorke(bajty, mecze).empty()) return 0;
  if (mecze.empty()) std::abort();
  for (std::size_t i = 0; i < mecze.size(); i++) {
    const Nagrany &m = mecze[i];
    if (m.gracze != 1 && m.gracze != 2) std::abort();
    if (!m.skonczony && i + 1 != mecze.size()) std::abort();
    std::int64_t kroki = 0;
    for (const Seria &s : m.serie) {
      if (s.w > W_WSZYSTKO || s.ile < 1 || s.ile > 60) std::abort();
      kroki += s.ile;
    }
    if (m.skonczony && m.kroki != kroki - 1) std::abort();
    // Each run holds at least two bytes of the file.
    if (m.serie.size() * 2 > n) std::abort();
  }
  return 0;
}
