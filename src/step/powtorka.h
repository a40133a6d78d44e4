// Replays: the matches of a session recorded as their seeds, their number of
// players and every fixed step's input (krok.h), written as they are played,
// and read back, checked, to be played again exactly.
//
// The file, all numbers little-endian:
//   "ZORKOREP"            8 bytes, what the file is
//   format                1 byte, 1
//   game version          1 byte n (1..32), then n bytes ("0.8")
//   then each match:
//     'M'                 1 byte
//     seed                4 bytes
//     players             1 byte, 1 or 2
//     runs of steps       2 bytes each: the input (0..127), how many steps in a
//                         row had it (1..60)
//     0xFF, steps, sum    the end, when the match ended while recording: 1
//                         byte, then the steps run (8 bytes) and the state's
//                         checksum then (8 bytes)
// The input that ended a match (Esc, or the first after a death) is its last
// step of the runs. A match without its end (the game was killed) can only be
// the last; it plays back as far as it was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "step/krok.h"

// A run of steps with one input.
struct Seria {
  Wejscie w;
  std::uint8_t ile;  // 1..60
};

// One recorded match.
struct Nagrany {
  std::uint32_t ziarno = 0;
  int gracze = 1;
  std::vector<Seria> serie;
  bool skonczony = false;   // the end was written
  std::int64_t kroki = 0;   // with the end: the steps run
  std::uint64_t suma = 0;   // with the end: the checksum after them
};

// The largest replay file read: some days of play.
constexpr std::size_t max_powtorka = 16u << 20;

// Checks a replay file's bytes and reads them into mecze. The reason it is
// refused, or an empty string.
std::string czytaj_powtorke(const std::string &bajty, std::vector<Nagrany> &mecze);

// The recording of a session, written as it is played: each run of steps as
// soon as it ends (at the latest every second), so a game that is killed
// leaves a replay of everything up to then. A write that fails is said on
// stderr in one line and the game goes on unrecorded.
class Nagrywanie {
 public:
  // Creates the file (an existing one only when nadpisz; never anything but a
  // regular file, nor one that has other names (hard links) or is the
  // kernel's, as in /proc) and writes its head. 0, or the error (EEXIST: the
  // file is there) with the reason in blad.
  int otworz(const char *nazwa, bool nadpisz, std::string &blad);
  // A match begins.
  void mecz(std::uint32_t ziarno, int gracze);
  // The input of the next step.
  void wejscie(Wejscie w);
  // The match ended after `kroki` steps, with the state's checksum `suma`.
  void koniec(std::int64_t kroki, std::uint64_t suma);
  // Writes what is pending and closes the file.
  void zamknij();
  bool otwarty() const { return fd >= 0; }

 private:
  void pisz(const std::uint8_t *p, std::size_t n);
  void domknij_serie();
  int fd = -1;
  std::string nazwa;
  Seria biezaca{0, 0};
};

// The session's recording (--record), idle when not asked for.
extern Nagrywanie nagrywanie;
