// Spectators (--watch): a host's matches watched live from other machines.
// A match is its seed and its inputs, so a spectator is sent just those: the
// match's start (K_START), then both players' inputs of every step the two
// players have confirmed, in order (K_KROKI), and the host's checksums of
// the confirmed state (K_SUMA); between matches, what the players see
// (K_SCENA). The spectator runs the same fixed step with them, a little
// behind the players. One that joins late is sent the match so far at once
// and runs it without drawing until it is a few steps behind the last one
// it has, as one whose link stalled for a moment does.
//
// Nadawanie is the host's side: the spectators it has, what each has been
// sent, its reports (K_WIDZE); a spectator is dropped when it says no hello
// within 3 s, another version, is more than 10 s behind the match for 10 s,
// or sends more than a few packets a second. Widok is the spectator's side: the match
// received and run. Neither touches the players: a spectator's packets reach
// nothing but Nadawanie, which takes only a hello, a report and a goodbye.
// Used by the online game (online.cpp), its tests and the benchmarks, which
// give them toy games and links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "online/packets.h"
#include "online/rollback.h"

// Where the host's packets to one spectator go (reliable, in order).
struct LaczeWidzow {
  void *ja = nullptr;
  void (*wyslij)(void *ja, int kto, const std::vector<std::uint8_t> &b) = nullptr;
};

constexpr int widzow_domyslnie = 4;      // spectators a host takes ([online] spectators)
constexpr int okno_widza = 32768;        // steps sent to a spectator past the ones it says it holds
constexpr int co_ile_nadawac = 3;        // frames between two sends of the steps confirmed meanwhile
constexpr int co_ile_widze = 15;         // frames between two reports of a spectator
constexpr int czas_na_witaj_widza = 3 * 60;  // frames a spectator has for its hello
constexpr int najwieksza_zaleglosc = 600; // steps a spectator may be behind the match and keep up
constexpr int czas_zaleglosci = 10 * 60; // frames it may be further behind, then dropped
constexpr int pakietow_widza = 30;       // packets a second a spectator may send at most
constexpr int najdluzszy_mecz = 1 << 24; // steps a spectator keeps of one match (over three days)

// Why the host drops a spectator.
enum Wyrzut : std::uint8_t {
  WY_BEZ_WITAJ,  // no hello within 3 s
  WY_WERSJA,     // a hello of another game or version
  WY_ZALEGLY,    // more than 10 s behind the match for 10 s
  WY_GADATLIWY   // more than pakietow_widza packets in a second
};

class Nadawanie {
 public:
  Nadawanie(const LaczeWidzow &l, int najwiecej);

  // A spectator connected, or left (or was dropped). False when there are
  // najwiecej already (the network refuses such a one before this).
  bool dodaj(int kto);
  void usun(int kto);
  int ile() const { return static_cast<int>(w_.size()); }

  // What a spectator sent, checked. True when it leaves (its K_ZEGNAJ).
  bool odbierz(int kto, const std::uint8_t *b, std::size_t n);

  // The host's match, as the players confirm it: a match begins; the next
  // step's inputs of both; the checksum of the state before a confirmed
  // step; what the players see now.
  void mecz(std::uint16_t nr, std::uint32_t ziarno);
  void krok(Wejscia w);
  void suma(std::int64_t krok, std::uint64_t s);
  void scena(Scena s);

  // Once a frame: each spectator is sent what it lacks (every
  // co_ile_nadawac frames, at once while it catches up) and checked.
  void klatka();

  // The spectators to drop, and why, since the last call.
  struct DoWyrzucenia {
    int kto;
    Wyrzut powod;
  };
  std::vector<DoWyrzucenia> wyrzuceni();

  std::int64_t odrzucone() const { return odrzucone_; }  // spectators' packets refused
  std::int64_t wyslane_bajty() const { return bajty_; }

 private:
  struct Widz {
    int kto = -1;
    bool witany = false;
    std::int64_t od = 0;           // the frame it connected at
    std::int64_t wyslane = 0;      // steps of the match sent
    std::int64_t ma = 0;           // steps of the match it says it holds
    std::size_t sumy = 0;          // checksums of the match sent
    std::int64_t postep = 0;       // the frame it was last less than 10 s behind
    std::int64_t sekunda = 0;      // the second its packets are counted in
    int pakietow = 0;
    bool wyrzucony = false;
  };
  Widz *znajdz(int kto);
  void wyslij(Widz &w, const Pakiet &p);
  void wyslij_scene(Widz &w);
  void nadaj(Widz &w, bool do_konca);
  void zacznij(Widz &w);
  void wyrzuc(Widz &w, Wyrzut p);

  LaczeWidzow l_;
  int najwiecej_;
  std::vector<Widz> w_;
  std::vector<DoWyrzucenia> wyrzuceni_;
  bool jest_mecz_ = false;
  std::uint16_t nr_ = 0;
  std::uint32_t ziarno_ = 0;
  std::vector<Wejscia> kroki_;
  struct Suma {
    std::int64_t krok;
    std::uint64_t suma;
  };
  std::vector<Suma> sumy_;
  Scena scena_ = SC_CZEKA;
  std::int64_t klatka_ = 0;
  std::int64_t odrzucone_ = 0, bajty_ = 0;
};

// The game as a spectator runs it: a match started from its seed, a step
// (T_POKAZ drawn and heard, T_PONOWNIE neither: a step run to catch up),
// the checksum of the state, and the match's end here, once a match:
// `skonczony` when its last step has run (krok said over), else it was cut
// off (the host moved on, its player gone, with the match unfinished). The
// inputs received are still there (Widok::wejscia) when koniec is called.
struct GraWidza {
  void *ja = nullptr;
  void (*zacznij)(void *ja, std::uint32_t ziarno) = nullptr;
  bool (*krok)(void *ja, Wejscia w, Tryb t) = nullptr;
  std::uint64_t (*suma)(void *ja) = nullptr;
  void (*koniec)(void *ja, bool skonczony) = nullptr;
  // A monotonic clock in ns, which bounds the catching up's work a frame
  // (null: no bound, as in the tests' toy games).
  std::int64_t (*teraz)(void *ja) = nullptr;
};

// What one frame of a spectator did.
enum WynikWidoku : std::uint8_t {
  WW_NIC,         // no step: none received yet, or the match is over
  WW_KROK,        // a step shown (after the ones run unshown to catch up)
  WW_KONIEC,      // the match is over: its last step has run
  WW_ROZBIEZNOSC  // this state's checksum is not the host's: rozbiezny_krok() names the step
};

// A spectator that is this far behind the last step it has runs unshown
// until it is dogonione steps behind.
constexpr int zaleglosc_widza = 30;
constexpr int dogonione = 3;
// The most work a frame spends running steps unshown to catch up, ns.
constexpr std::int64_t praca_widza_ns = 200'000'000;

class Widok {
 public:
  Widok(const GraWidza &g, const Lacze &l);

  // A packet from the host (K_START, K_KROKI, K_SUMA, K_SCENA; the hello and
  // the goodbye are the session's), checked; a bad one is dropped and counted.
  void odbierz(const std::uint8_t *b, std::size_t n);

  // One frame of the match: the steps due run, one shown. Also sends this
  // side's report every co_ile_widze frames (and when a lot came at once).
  WynikWidoku klatka();

  bool w_meczu() const { return jest_mecz_; }          // a match begun here and not ended by the host's moving on
  bool skonczony() const { return koniec_; }           // its last step has run
  Scena scena() const { return scena_; }
  int widzow() const { return widzow_; }
  std::int64_t odebrane() const { return static_cast<std::int64_t>(kroki_.size()); }  // steps received
  std::int64_t krok() const { return biezacy_; }       // the next step to run
  Wejscia wejscia(std::int64_t s) const { return kroki_[static_cast<std::size_t>(s)]; }
  std::int64_t rozbiezny_krok() const { return rozbiezny_; }
  std::int64_t odrzucone() const { return odrzucone_; }
  std::int64_t pominiete() const { return pominiete_; }  // steps run unshown to catch up

 private:
  void zglos();
  void porownaj(std::int64_t s);
  bool uruchom(Tryb t);
  void zamknij_mecz();

  GraWidza g_;
  Lacze l_;
  bool jest_mecz_ = false, koniec_ = false;
  std::uint16_t nr_ = 0;
  std::uint32_t ziarno_ = 0;
  std::vector<Wejscia> kroki_;
  std::int64_t biezacy_ = 0;
  struct Znana {
    bool jest = false;
    std::uint64_t suma = 0;
  };
  std::vector<Znana> moje_sumy_, jego_sumy_;  // this side's and the host's, by step / co_ile_suma
  std::int64_t rozbiezny_ = -1;
  Scena scena_ = SC_CZEKA;
  int widzow_ = 0;
  std::int64_t klatki_ = 0, zgloszone_ = 0, zgloszone_w_ = 0;  // frames; steps and frame of the last report
  std::int64_t odrzucone_ = 0, pominiete_ = 0;
};
