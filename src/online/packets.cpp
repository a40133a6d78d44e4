// The packets of online play, written and checked (packets.h).
#include "online/packets.h"

#include <algorithm>
#include <cstring>

#ifndef ZORKO_VERSION
// Used when the build does not define the version; both sides then greet as 0.0. A replacement
// must start with a digit, or both numbers are read as 0.
#define ZORKO_VERSION "0.0"
#endif

namespace {

// The mark a hello starts with after its kind: this game, not another.
constexpr char znak_gry[4] = {'Z', 'V', 'D', 'R'};

// The size of each kind (K_WEJSCIA, K_KROKI: without their inputs), 0 for
// the numbers that are no kind.
constexpr std::size_t rozmiary[] = {0, 9, 7, 3, 16, 15, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 3, 7};
// 19 entries, indexed by the kind's byte 0..18; a new kind needs its size here, or it is refused
// as unknown.
constexpr std::size_t rodzajow = sizeof rozmiary / sizeof rozmiary[0];

// Little-endian reading and writing.
std::uint64_t czytaj_le(const std::uint8_t *b, int ile) {
  std::uint64_t v = 0;
  // From the highest byte down, so the bytes 34 12 (hex) give 0x1234.
  for (int i = ile - 1; i >= 0; i--) v = v << 8 | b[i];
  return v;
}
void pisz_le(std::vector<std::uint8_t> &v, std::uint64_t x, int ile) {
  // Bits above the first `ile` bytes are dropped, so a step written in 4 bytes must be below 2^32.
  for (int i = 0; i < ile; i++) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// The game's version as two numbers, from "MAJOR.MINOR".
void wersja_gry(std::uint8_t &glowna, std::uint8_t &poboczna) {
  const char *v = ZORKO_VERSION;
  // "1.12" gives 1 and 12, so minor 12 is newer than 2; whatever follows the second number is
  // ignored.
  int g = 0, p = 0;
  while (*v >= '0' && *v <= '9') g = g * 10 + (*v++ - '0');
  if (*v == '.') v++;
  while (*v >= '0' && *v <= '9') p = p * 10 + (*v++ - '0');
  // One byte each on the wire: 256 would wrap to 0.
  glowna = static_cast<std::uint8_t>(g);
  poboczna = static_cast<std::uint8_t>(p);
}

// Whether step k lies in the window.
bool w_oknie(std::int64_t k, const Okno &o) { return k >= o.od && k <= o.az; }

}  // namespace

Wada czytaj_pakiet(const std::uint8_t *b, std::size_t n, const Okno &okno, Pakiet &p) {
  if (n < 1) return B_ROZMIAR;
  // The bound is tested first, so the table is never read past its end; 0 and 7..15 fall to the
  // second test.
  if (b[0] >= rodzajow || rozmiary[b[0]] == 0) return B_RODZAJ;
  // Clears what an earlier packet left. A later fault leaves p half filled, so its fields count
  // only with B_DOBRY.
  p = Pakiet{};
  p.rodzaj = static_cast<RodzajPakietu>(b[0]);
  const std::size_t rozmiar = rozmiary[b[0]];
  // Kinds that carry inputs need at least their fixed part here, so that the count can be read;
  // their exact size is checked once it is known.
  if (p.rodzaj == K_WEJSCIA || p.rodzaj == K_KROKI ? n < rozmiar : n != rozmiar) return B_ROZMIAR;
  switch (p.rodzaj) {
    case K_WITAJ:
      if (std::memcmp(b + 1, znak_gry, 4) != 0) return B_GRA;
      p.protokol = b[5];
      p.glowna = b[6];
      p.poboczna = b[7];
      p.opoznienie = b[8];
      // The same limit as najwieksze_opoznienie in rollback.h; the two must change together.
      if (p.opoznienie > 8) return B_WARTOSC;
      break;
    case K_START:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      p.ziarno = static_cast<std::uint32_t>(czytaj_le(b + 3, 4));
      break;
    case K_GOTOW:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      break;
    case K_WEJSCIA:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      // Four unsigned bytes widened to 64 bits are never negative, so an upper bound is enough for
      // teraz and mam.
      p.teraz = static_cast<std::int64_t>(czytaj_le(b + 3, 4));
      p.mam = static_cast<std::int64_t>(czytaj_le(b + 7, 4));
      // Checked against the window even when the count is 0: the sender then names the step after
      // its last input.
      p.pierwszy = static_cast<std::int64_t>(czytaj_le(b + 11, 4));
      p.ile = b[15];
      if (p.ile > najwiecej_wejsc) return B_WARTOSC;
      if (n != rozmiar + static_cast<std::size_t>(p.ile)) return B_ROZMIAR;
      // teraz and mam count steps: at most one past the window's last.
      if (p.teraz > okno.az + 1 || p.mam > okno.az + 1 || !w_oknie(p.pierwszy, okno) ||
          (p.ile > 0 && !w_oknie(p.pierwszy + p.ile - 1, okno)))
        return B_KROK;
      for (int i = 0; i < p.ile; i++) {
        p.wejscia[i] = b[rozmiar + i];
        // Bits 3..5 belong to player two in a joined step, so 0x08 is refused here though K_KROKI
        // may carry it.
        if (p.wejscia[i] & ~bity_gracza) return B_WARTOSC;
      }
      break;
    case K_SUMA:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      p.pierwszy = static_cast<std::int64_t>(czytaj_le(b + 3, 4));
      p.suma = czytaj_le(b + 7, 8);
      // That the step is a multiple of co_ile_suma is left to Cofanie::odbierz.
      if (!w_oknie(p.pierwszy, okno)) return B_KROK;
      break;
    case K_ZEGNAJ:
      p.powod = b[1];
      if (p.powod > PO_ROZBIEZNOSC) return B_WARTOSC;
      break;
    case K_KROKI:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      p.pierwszy = static_cast<std::int64_t>(czytaj_le(b + 3, 4));
      // Two bytes, since 960 does not fit in one.
      p.ile = static_cast<int>(czytaj_le(b + 7, 2));
      if (p.ile > najwiecej_krokow) return B_WARTOSC;
      if (n != rozmiar + static_cast<std::size_t>(p.ile)) return B_ROZMIAR;
      // First step 100 with 60 steps ends at 159, so a window up to 158 refuses the whole packet.
      if (!w_oknie(p.pierwszy, okno) || (p.ile > 0 && !w_oknie(p.pierwszy + p.ile - 1, okno))) return B_KROK;
      for (int i = 0; i < p.ile; i++) {
        p.wejscia[i] = b[rozmiar + i];
        if (p.wejscia[i] & ~bity_kroku) return B_WARTOSC;
      }
      break;
    case K_SCENA:
      p.scena = b[1];
      p.widzow = b[2];
      if (p.scena > SC_KONIEC || p.widzow > najwiecej_widzow) return B_WARTOSC;
      break;
    case K_WIDZE:
      p.mecz = static_cast<std::uint16_t>(czytaj_le(b + 1, 2));
      p.mam = static_cast<std::int64_t>(czytaj_le(b + 3, 4));
      // mam counts steps: at most one past the window's last.
      if (p.mam > okno.az + 1 || p.mam < okno.od) return B_KROK;
      break;
  }
  return B_DOBRY;
}

std::vector<std::uint8_t> zapisz_pakiet(const Pakiet &p) {
  std::vector<std::uint8_t> v;
  // The max keeps a negative count from turning into a huge size. This is only a reservation: the
  // vector still grows for a longer fixed part.
  v.reserve(rozmiary[K_KROKI] + static_cast<std::size_t>(std::max(p.ile, 0)));
  v.push_back(p.rodzaj);
  switch (p.rodzaj) {
    case K_WITAJ:
      v.insert(v.end(), znak_gry, znak_gry + 4);
      v.insert(v.end(), {p.protokol, p.glowna, p.poboczna, p.opoznienie});
      break;
    case K_START:
      pisz_le(v, p.mecz, 2);
      pisz_le(v, p.ziarno, 4);
      break;
    case K_GOTOW:
      pisz_le(v, p.mecz, 2);
      break;
    case K_WEJSCIA:
      pisz_le(v, p.mecz, 2);
      pisz_le(v, static_cast<std::uint64_t>(p.teraz), 4);
      pisz_le(v, static_cast<std::uint64_t>(p.mam), 4);
      pisz_le(v, static_cast<std::uint64_t>(p.pierwszy), 4);
      v.push_back(static_cast<std::uint8_t>(p.ile));
      // The count is not checked here: the caller keeps it within 0..najwiecej_wejsc, or the
      // receiver refuses the packet.
      v.insert(v.end(), p.wejscia, p.wejscia + p.ile);
      break;
    case K_SUMA:
      pisz_le(v, p.mecz, 2);
      pisz_le(v, static_cast<std::uint64_t>(p.pierwszy), 4);
      pisz_le(v, p.suma, 8);
      break;
    case K_ZEGNAJ:
      v.push_back(p.powod);
      break;
    case K_KROKI:
      pisz_le(v, p.mecz, 2);
      pisz_le(v, static_cast<std::uint64_t>(p.pierwszy), 4);
      pisz_le(v, static_cast<std::uint64_t>(p.ile), 2);
      v.insert(v.end(), p.wejscia, p.wejscia + p.ile);
      break;
    case K_SCENA:
      v.insert(v.end(), {p.scena, p.widzow});
      break;
    case K_WIDZE:
      pisz_le(v, p.mecz, 2);
      // Fields go out in the order and widths czytaj_pakiet reads them; a change to one side needs
      // the other, the size table and wersja_protokolu.
      pisz_le(v, static_cast<std::uint64_t>(p.mam), 4);
      break;
  }
  return v;
}

Pakiet witaj(int opoznienie) {
  Pakiet p;
  p.rodzaj = K_WITAJ;
  p.protokol = wersja_protokolu;
  wersja_gry(p.glowna, p.poboczna);
  // Not clamped: the caller gives 0..8, as a larger value makes the receiver drop the hello with
  // B_WARTOSC.
  p.opoznienie = static_cast<std::uint8_t>(opoznienie);
  return p;
}
