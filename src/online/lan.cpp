// Hosts on the local network (lan.h): the question and the answer, and
// their checks (the screen that picks a host: lan_ekran.cpp; the search
// itself: lan_szukaj.cpp, over the system's side, lan_os.h). No library
// here: the fuzz target of the answers links this file alone.
#include "online/lan.h"

#include <algorithm>
#include <cstring>

#include "base/napisy.h"
#include "online/packets.h"

namespace {

constexpr char znak_pytania[] = "ZVDR?";
constexpr char znak_odpowiedzi[] = "ZVDR!";
constexpr std::size_t dlugosc_znaku = 5;
// The answer's head: the mark, the version, the port, the name's length.
constexpr std::size_t glowa_odpowiedzi = dlugosc_znaku + 1 + 2 + 1;
static_assert(glowa_odpowiedzi + najdluzsza_nazwa <= rozmiar_pytania, "an answer larger than the question");

}  // namespace

std::vector<std::uint8_t> pytanie() {
  std::vector<std::uint8_t> b(rozmiar_pytania, 0);
  std::memcpy(b.data(), znak_pytania, dlugosc_znaku);
  b[dlugosc_znaku] = wersja_protokolu;
  return b;
}

bool to_pytanie(const std::uint8_t *b, std::size_t n) {
  if (!b || n != rozmiar_pytania) return false;
  if (std::memcmp(b, znak_pytania, dlugosc_znaku) != 0 || b[dlugosc_znaku] != wersja_protokolu) return false;
  return std::all_of(b + dlugosc_znaku + 1, b + n, [](std::uint8_t c) { return c == 0; });
}

std::vector<std::uint8_t> odpowiedz(int port, const std::string &nazwa) {
  // Cut at a character's start, so that a long UTF-8 name stays whole text.
  std::size_t n = std::min<std::size_t>(nazwa.size(), najdluzsza_nazwa);
  if (n < nazwa.size())
    while (n > 0 && (static_cast<unsigned char>(nazwa[n]) & 0xc0) == 0x80) n--;
  std::vector<std::uint8_t> b(glowa_odpowiedzi + n);
  std::memcpy(b.data(), znak_odpowiedzi, dlugosc_znaku);
  b[dlugosc_znaku] = wersja_protokolu;
  b[dlugosc_znaku + 1] = static_cast<std::uint8_t>(port & 0xff);
  b[dlugosc_znaku + 2] = static_cast<std::uint8_t>((port >> 8) & 0xff);
  b[dlugosc_znaku + 3] = static_cast<std::uint8_t>(n);
  std::memcpy(b.data() + glowa_odpowiedzi, nazwa.data(), n);
  return b;
}

bool czytaj_odpowiedz(const std::uint8_t *b, std::size_t n, Gospodarz &g) {
  if (!b || n < glowa_odpowiedzi) return false;
  if (std::memcmp(b, znak_odpowiedzi, dlugosc_znaku) != 0 || b[dlugosc_znaku] != wersja_protokolu) return false;
  const int port = b[dlugosc_znaku + 1] | (b[dlugosc_znaku + 2] << 8);
  const std::size_t dlugosc = b[dlugosc_znaku + 3];
  if (port == 0 || dlugosc > najdluzsza_nazwa || n != glowa_odpowiedzi + dlugosc) return false;
  g.port = port;
  g.nazwa = czytelne(std::string(reinterpret_cast<const char *>(b + glowa_odpowiedzi), dlugosc));
  return true;
}
