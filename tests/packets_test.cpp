// The packets of online play: every kind written and read back, and the
// packets the checks refuse, each for its reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "online/packets.h"

namespace {

const Okno okno{100, 200};

// A packet of each kind, as the game sends them.
std::vector<Pakiet> kazdy_rodzaj() {
  std::vector<Pakiet> v;
  v.push_back(witaj(3));
  Pakiet p;
  p.rodzaj = K_START;
  p.mecz = 513;
  p.ziarno = 0xdeadbeef;
  v.push_back(p);
  p = Pakiet{};
  p.rodzaj = K_GOTOW;
  p.mecz = 7;
  v.push_back(p);
  p = Pakiet{};
  p.rodzaj = K_WEJSCIA;
  p.mecz = 2;
  p.teraz = 150;
  p.mam = 201;
  p.pierwszy = 137;
  p.ile = najwiecej_wejsc;
  for (int i = 0; i < p.ile; i++) p.wejscia[i] = static_cast<std::uint8_t>(i & bity_gracza);
  v.push_back(p);
  p = Pakiet{};
  p.rodzaj = K_SUMA;
  p.mecz = 2;
  p.pierwszy = 180;
  p.suma = 0x0123456789abcdefULL;
  v.push_back(p);
  p = Pakiet{};
  p.rodzaj = K_ZEGNAJ;
  p.powod = PO_ROZBIEZNOSC;
  v.push_back(p);
  return v;
}

}  // namespace

TEST(Packets, EveryKindReadsBackAsWritten) {
  for (const Pakiet &p : kazdy_rodzaj()) {
    const std::vector<std::uint8_t> b = zapisz_pakiet(p);
    Pakiet q;
    ASSERT_EQ(czytaj_pakiet(b.data(), b.size(), okno, q), B_DOBRY) << int(p.rodzaj);
    EXPECT_EQ(zapisz_pakiet(q), b) << int(p.rodzaj);
    // One byte more or less is refused, whatever the kind.
    std::vector<std::uint8_t> dluzszy = b;
    dluzszy.push_back(0);
    EXPECT_EQ(czytaj_pakiet(dluzszy.data(), dluzszy.size(), okno, q), B_ROZMIAR) << int(p.rodzaj);
    EXPECT_EQ(czytaj_pakiet(b.data(), b.size() - 1, okno, q), B_ROZMIAR) << int(p.rodzaj);
  }
  const Pakiet h = witaj(3);
  EXPECT_EQ(h.protokol, wersja_protokolu);
  EXPECT_EQ(h.glowna, 0);  // the game's version, 0.8
  EXPECT_EQ(h.poboczna, 8);
}

// A byte changed in a good packet, and what the checks say of it.
struct Zmiana {
  int rodzaj_nr;  // index in kazdy_rodzaj()
  int bajt;
  std::uint8_t wartosc;
  Wada wada;
  const char *co;
};

TEST(Packets, EachFaultIsRefusedForItsReason) {
  const std::vector<Pakiet> dobre = kazdy_rodzaj();
  const Zmiana zmiany[] = {
      {0, 0, 0, B_RODZAJ, "kind 0"},
      {0, 0, 7, B_RODZAJ, "kind past the last"},
      {0, 0, 255, B_RODZAJ, "kind 255"},
      {0, 1, 'X', B_GRA, "another game's hello"},
      {0, 8, 9, B_WARTOSC, "input delay over 8"},
      {3, 15, najwiecej_wejsc + 1, B_WARTOSC, "more inputs than a packet holds"},
      {3, 16, 8, B_WARTOSC, "an input with player two's bit"},
      {3, 16 + 20, 128, B_WARTOSC, "an input with bit 7"},
      {3, 11, 99, B_KROK, "first step before the window"},
      {3, 14, 1, B_KROK, "first step far past the window"},
      {3, 3, 250, B_KROK, "the sender's step past the window"},
      {3, 7, 203, B_KROK, "steps held past the window"},
      {4, 3, 99, B_KROK, "sum of a step before the window"},
      {5, 1, 2, B_WARTOSC, "an unknown reason to leave"},
  };
  for (const Zmiana &z : zmiany) {
    std::vector<std::uint8_t> b = zapisz_pakiet(dobre[z.rodzaj_nr]);
    b[z.bajt] = z.wartosc;
    Pakiet q;
    EXPECT_EQ(czytaj_pakiet(b.data(), b.size(), okno, q), z.wada) << z.co;
  }
  // Inputs running past the window's end, and an empty packet.
  Pakiet p = dobre[3];
  p.pierwszy = 190;
  p.ile = 12;
  std::vector<std::uint8_t> b = zapisz_pakiet(p);
  Pakiet q;
  EXPECT_EQ(czytaj_pakiet(b.data(), b.size(), okno, q), B_KROK);
  p.ile = 11;
  b = zapisz_pakiet(p);
  EXPECT_EQ(czytaj_pakiet(b.data(), b.size(), okno, q), B_DOBRY);
  EXPECT_EQ(czytaj_pakiet(b.data(), 0, okno, q), B_ROZMIAR);
}

// A hello of another protocol or game version passes the checks: the network
// compares the versions and names the difference.
TEST(Packets, AnotherVersionsHelloIsReadForTheCallerToCompare) {
  Pakiet h = witaj(0);
  h.poboczna = 9;
  h.protokol = 2;
  const std::vector<std::uint8_t> b = zapisz_pakiet(h);
  Pakiet q;
  ASSERT_EQ(czytaj_pakiet(b.data(), b.size(), okno, q), B_DOBRY);
  EXPECT_EQ(q.poboczna, 9);
  EXPECT_EQ(q.protokol, 2);
}
