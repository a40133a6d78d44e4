// The packets of online play: what two games say to each other over the
// network, written and read byte by byte (little-endian, no padding), and the
// checks every received packet passes before anything uses it.
//
//   byte 0: the kind (K_*), then by kind:
//   K_WITAJ  hello, first thing each side sends: "ZVDR", the protocol's
//            version, the game's version (major, minor), the sender's input
//            delay in steps (0..8): 9 bytes
//   K_START  a match begins (the host says it): the match's number, the seed:
//            7 bytes
//   K_GOTOW  ready for that match (the joiner answers K_START with it): the
//            match's number: 3 bytes
//   K_WEJSCIA inputs: the match's number, the sender's current step, how
//            many of the receiver's steps it holds in a row from step 0, the
//            first step sent, their count (0..64), and one input a step (bits
//            0..2 and 6 only): 16 + n bytes
//   K_SUMA   the checksum of the match state before a confirmed step: the
//            match's number, the step, the sum: 15 bytes
//   K_ZEGNAJ the sender leaves the session (P_*: why): 2 bytes
// and between the host and its spectators (who are sent K_WITAJ, K_START,
// K_SUMA and K_ZEGNAJ too; a spectator sends only K_WITAJ, K_WIDZE, K_ZEGNAJ):
//   K_KROKI  confirmed steps of a match, in order (host to spectator): the
//            match's number, the first step, their count (0..960), both
//            players' input of each step (bits 0..6): 9 + n bytes
//   K_SCENA  what the players see (host to spectators and its player): the
//            screen (SC_*), how many watch (0..16): 3 bytes
//   K_WIDZE  how far a spectator has the match (spectator to host): the
//            match's number, the steps of it held from step 0: 7 bytes
//
// Steps are unsigned 32-bit numbers on the wire and must lie in the window the
// receiver gives (Okno); a packet that fails any check is dropped whole.
// Called by the rollback (inputs, sums) and the network (the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The protocol's version: a change to any packet raises it.
constexpr std::uint8_t wersja_protokolu = 2;
// The most inputs one packet carries.
constexpr int najwiecej_wejsc = 64;
// The most steps one K_KROKI carries (the packet stays under 1 KiB).
constexpr int najwiecej_krokow = 960;
// The bits one player's input may have: right, left, jump, and Esc.
constexpr std::uint8_t bity_gracza = 0x47;
// The bits both players' input of a step may have (krok.h's Wejscie).
constexpr std::uint8_t bity_kroku = 0x7F;
// The most spectators a host takes.
constexpr int najwiecej_widzow = 16;

// The players' kinds, then the spectators' (a block of their own).
enum RodzajPakietu : std::uint8_t {
  K_WITAJ = 1, K_START, K_GOTOW, K_WEJSCIA, K_SUMA, K_ZEGNAJ,
  K_KROKI = 16, K_SCENA, K_WIDZE
};

// The screens a K_SCENA names.
enum Scena : std::uint8_t {
  SC_CZEKA = 0,   // the host waits for a player
  SC_GOTOWI = 1,  // a player is there: the two get ready for a match
  SC_MECZ = 2,    // a match is played (its K_START came)
  SC_KONIEC = 3   // the match is over: the game-over screen
};

// Why a side leaves.
enum Powod : std::uint8_t { PO_WYJSCIE = 0, PO_ROZBIEZNOSC = 1 };

struct Pakiet {
  RodzajPakietu rodzaj = K_WITAJ;
  // K_WITAJ
  std::uint8_t protokol = 0, glowna = 0, poboczna = 0, opoznienie = 0;
  // K_START, K_GOTOW, K_WEJSCIA, K_SUMA, K_KROKI, K_WIDZE
  std::uint16_t mecz = 0;
  std::uint32_t ziarno = 0;
  // K_WEJSCIA (teraz, mam), K_SUMA (pierwszy: the step)
  std::int64_t teraz = 0, mam = 0, pierwszy = 0;
  int ile = 0;
  // K_WEJSCIA: one player's inputs (at most najwiecej_wejsc); K_KROKI: both
  // players' inputs of each step.
  std::uint8_t wejscia[najwiecej_krokow] = {};
  // K_SUMA
  std::uint64_t suma = 0;
  // K_ZEGNAJ
  std::uint8_t powod = PO_WYJSCIE;
  // K_SCENA
  std::uint8_t scena = SC_CZEKA, widzow = 0;
};

// The steps a received packet may name, both ends included.
struct Okno {
  std::int64_t od = 0, az = 0;  // from, up to
};

// Why a packet was dropped.
enum Wada : std::uint8_t { B_DOBRY = 0, B_ROZMIAR, B_RODZAJ, B_GRA, B_KROK, B_WARTOSC };

// Reads and checks one received packet: its size for its kind, its kind, the
// hello's mark of this game, every step in `okno`, every input's bits, the
// delay's range. Returns B_DOBRY and fills p, or the first fault found.
// A hello of another protocol or game version is B_DOBRY: the caller compares
// the versions and says which. Called by the rollback and the network.
Wada czytaj_pakiet(const std::uint8_t *b, std::size_t n, const Okno &okno, Pakiet &p);

// Writes a packet of p's kind. Called by the rollback and the network.
std::vector<std::uint8_t> zapisz_pakiet(const Pakiet &p);

// A hello of this game: its version and the sender's input delay.
Pakiet witaj(int opoznienie);
