// Rollback: a two-player match run on each machine at once, each showing its
// own player's input at once and predicting the other's (the last input known
// repeated); when the other's real input arrives and differs, the state saved
// before that step is restored and the steps since are run again, unseen and
// unheard. The game is reached only through Gra (save, load, step, checksum),
// the other machine only through the packets handed in and out (packets.h).
//
// Each frame the game loop calls klatka() with its local input and draws what
// the step drew. Inputs go out with every frame, the last unacknowledged ones
// again each time, so a lost packet costs nothing. Limits:
//   - local input delay d (0..8): the input read in step s is used in step s+d;
//   - prediction window: at most 8 steps run past the other's last input;
//     past that the frame waits;
//   - time sync: the side that runs ahead skips a frame now and then;
//   - every 60 confirmed steps the checksum of the state before that step is
//     sent; the other's is compared and a difference is a desync.
// Used by the online game (online.cpp) and its tests, which give it a toy game.
#pragma once

#include <cstdint>
#include <vector>

#include "online/packets.h"

// One step's input of both players (as krok.h's Wejscie): bits 0..2 player
// one, 3..5 player two, 6 the end of the match.
using Wejscia = std::uint8_t;

// How a step is run.
enum Tryb : std::uint8_t {
  T_POKAZ,   // first shown: drawn, its sounds played
  T_PONOWNIE,  // run again after a rollback: nothing drawn, nothing played
  T_RYSUJ    // the match's last step shown again once both agree on it: drawn, silent
};

// The game as the rollback sees it: four operations on the match state, each
// given `ja`. The game keeps miejsca_stanow saved states; zapisz and wczytaj
// name one by its place (0..miejsca_stanow-1). krok returns false (and changes
// nothing) once the match is over.
constexpr int miejsca_stanow = 16;  // the window and two more
struct Gra {
  void *ja = nullptr;
  void (*zapisz)(void *ja, int miejsce) = nullptr;
  void (*wczytaj)(void *ja, int miejsce) = nullptr;
  bool (*krok)(void *ja, Wejscia w, Tryb t) = nullptr;
  std::uint64_t (*suma)(void *ja) = nullptr;
};

// Where packets go: `pewny` on the reliable channel (sums, leaving), otherwise
// the unreliable one (inputs).
struct Lacze {
  void *ja = nullptr;
  void (*wyslij)(void *ja, const std::vector<std::uint8_t> &b, bool pewny) = nullptr;
};

constexpr int okno_przewidywania = 8;  // steps run past the other's last input, at most
constexpr int co_ile_suma = 60;        // confirmed steps between two checksums
constexpr int najwieksze_opoznienie = 8;

// What one frame did.
enum Wynik : std::uint8_t {
  C_KROK,        // a step ran and was drawn
  C_CZEKA,       // no step: the window is full, or the side runs ahead (time sync)
  C_KONIEC,      // the match is over on both machines at the same confirmed step
  C_ROZBIEZNOSC  // the checksums differ: rozbiezny_krok() names the step
};

// Counts for the benchmarks, the tests and the desync report.
struct Liczniki {
  std::int64_t cofniecia = 0;    // rollbacks
  std::int64_t ponowione = 0;    // steps run again
  int najglebsze = 0;            // deepest rollback, steps
  std::int64_t czekania = 0;     // frames with no step, window full
  std::int64_t zwolnienia = 0;   // frames skipped by the time sync
  std::int64_t odrzucone = 0;    // packets dropped by the checks
  std::int64_t stare = 0;        // input packets that brought nothing new, or of another match
  std::int64_t wyslane_bajty = 0, odebrane_bajty = 0;
};

class Cofanie {
 public:
  // Match number `mecz` of a session, played by player `ja` (0: one, the
  // host; 1: two) with input delay d. Packets of other matches are ignored.
  Cofanie(const Gra &g, const Lacze &l, int ja, int opoznienie, std::uint16_t mecz = 1);

  // One frame: the local player's input (bits 0..2 and 6: right, left, jump,
  // Esc) is queued for step now + d, the steps a late input has proved
  // wrong are run again, and the next step runs when it may. Sends this
  // frame's inputs. Called once a frame by the online game loop.
  Wynik klatka(std::uint8_t lokalne);

  // A packet from the other machine (inputs or a checksum; others are the
  // network's). Checked before use; a bad one is dropped and counted.
  void odbierz(const std::uint8_t *b, std::size_t n);

  std::int64_t krok() const { return biezacy_; }              // the next step to run
  std::int64_t potwierdzone() const;                          // steps confirmed from 0
  std::int64_t koniec() const { return koniec_; }             // the match's last step, -1
  std::int64_t rozbiezny_krok() const { return rozbiezny_; }  // the step whose sums differ
  std::uint64_t suma_moja() const { return suma_moja_; }      // both sums of that step
  std::uint64_t suma_jego() const { return suma_jego_; }
  Wejscia wejscia(std::int64_t s) const;                      // both inputs of a step run
  const Liczniki &liczniki() const { return l_; }
  int klatki_ciszy() const { return cisza_; }  // frames since the other's last new input
  // The checksum of the state before step s, once sent to the other (s a
  // multiple of co_ile_suma, confirmed, among the latest few): false when
  // there is none.
  bool suma_kroku(std::int64_t s, std::uint64_t &suma) const;

 private:
  static constexpr int R = 256;  // the rings of inputs, in steps
  static constexpr int S = miejsca_stanow;

  Wejscia razem(std::int64_t s) const;
  void uruchom(std::int64_t s, Tryb t);
  void wyslij(const Pakiet &p, bool pewny);
  void wyslij_wejscia();
  void sprawdz_sumy();
  void porownaj(std::int64_t s);

  Gra g_;
  Lacze l_lacze_;
  int ja_, d_;
  std::uint16_t mecz_;
  std::int64_t biezacy_ = 0;       // the next step to run
  std::int64_t moje_ = 0;          // local inputs known: steps 0..moje_-1
  std::int64_t jego_ = 0;          // the other's inputs known: steps 0..jego_-1
  std::int64_t on_ma_ = 0;         // my inputs the other holds (his latest word, a claim)
  std::int64_t jego_teraz_ = 0;    // the other's step (his last word)
  std::int64_t cofnij_od_ = -1;    // the first step to run again, -1: none
  std::int64_t koniec_ = -1;       // the first step whose krok said over, -1: none
  std::int64_t sprawdzone_ = 0;    // steps up to which sums have been sent
  std::int64_t rozbiezny_ = -1;
  std::uint64_t suma_moja_ = 0, suma_jego_ = 0;
  int cisza_ = 0, zwolnij_ = 0;
  std::uint8_t moje_w_[R] = {}, jego_w_[R] = {}, uzyte_[R] = {};
  std::uint64_t sumy_[S] = {};  // the checksum of the state before a step (multiples of co_ile_suma)
  bool pokazany_ = false;                // the last step shown again at the end
  struct Suma {
    std::int64_t krok = -1;
    std::uint64_t suma = 0;
  };
  Suma moje_sumy_[8], jego_sumy_[8];  // the latest sums of both sides, by step / co_ile_suma
  Liczniki l_;
};
