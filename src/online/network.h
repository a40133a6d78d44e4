// The network of online play, over ENet (Debian's libenet, 1.3.17, which
// speaks IPv4 only): one UDP port, one other player, two channels:
//   0: reliable and sequenced: the hello, match start, ready, sums, leaving;
//   1: unsequenced: the inputs (each packet repeats the ones not yet
//      acknowledged, so a lost one costs nothing and order does not matter).
// The host binds the port the player names (on every address, or the one
// named) and takes one player: another who connects meanwhile is told it
// is busy, and a connect not completed within 2 s is dropped, so that none
// keeps a slot of the few it has. The joiner binds nothing of its own
// choosing (the system gives it a port) and talks only to the address it was
// given. Every datagram carries a CRC-32 (ENet's), checked on both sides.
// A peer not heard from in 2.5 s is lost (ENet's timeout, pinged every
// 250 ms), so a quit, crash or cut cable is noticed within 3 s.
// A host may also take a few spectators (--watch): peers whose connect says
// so (its data), each told whether there was room, sent the match and never
// taken for the player; what they send comes as events of their own.
// Used by the online game (online.cpp) and its tests. Siec is the system's
// side: network_enet.cpp over ENet, network_brak.cpp where the build has no
// network library (it opens nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

constexpr int port_domyslny = 29240;  // UDP

// Reads "HOST", "HOST:PORT", "PORT" (when `sam_port` may be alone: --host)
// into a host name and a port (port_domyslny when none is given). IPv6
// addresses ("::1", "[::1]:29240") are refused with the reason: this ENet
// has no IPv6. False with `blad` set when the text is not one of these.
bool rozbierz_adres(const std::string &t, bool sam_port, int domyslny, std::string &nazwa, int &port,
                    std::string &blad);

// Whether this build has the network: false where Siec opens nothing.
bool siec_jest();

// What one call of obsluz brought.
enum Zdarzenie : std::uint8_t {
  Z_NIC,         // nothing more for now
  Z_POLACZONO,   // the other player is connected
  Z_PAKIET,      // a packet: its bytes and channel
  Z_ROZLACZONO,  // the other player left, was lost, or never answered: powod() says which
  // The host's spectators, each known by kto():
  Z_WIDZ,        // a spectator connected (there was room)
  Z_WIDZ_PAKIET, // a packet from a spectator (reliable, channel 0; nothing else is taken)
  Z_WIDZ_ODSZEDL // a spectator left or was lost
};

// Why the last Z_ROZLACZONO came (or polacz's connection ended).
enum Rozlaczenie : std::uint8_t {
  ROZ_BRAK_ODPOWIEDZI,  // never connected: nothing answered within the timeout
  ROZ_ZAJETY,           // the host refused: it plays with another player already
  ROZ_ZAMKNIETE,        // the other side closed the connection itself
  ROZ_ZGUBIONY,         // connected, then nothing heard within the timeout
  ROZ_SIEC,             // the system refused to send (blad_sieci() says why: no route, ...)
  ROZ_PELNY,            // a spectator refused: the host has all the spectators it takes
  ROZ_WYRZUCONY         // a spectator dropped by the host: it fell too far behind, or sent too much
};

class Siec {
 public:
  Siec() = default;
  Siec(const Siec &) = delete;
  Siec &operator=(const Siec &) = delete;
  ~Siec();

  // Host: listens on nazwa:port (nazwa empty: every address). False with the
  // reason (the port in use, a name that does not resolve).
  // `widzow`: how many spectators it takes besides the player (0..16).
  bool sluchaj(const std::string &nazwa, int port, std::string &blad, int widzow = 0);

  // Join: resolves nazwa and starts to connect to it. False with the reason
  // (a name that does not resolve). The answer, or its absence (ENet gives
  // up on a connect after its third try, 3.5 s), comes from obsluz.
  // `widz`: as a spectator (--watch), not a player.
  bool polacz(const std::string &nazwa, int port, std::string &blad, bool widz = false);

  // One event, without waiting: Z_NIC when there is none. Any other
  // connection while one player is connected is refused (it hears ROZ_ZAJETY).
  Zdarzenie obsluz(std::vector<std::uint8_t> &b, int &kanal);

  // Sends to the other player, if connected: reliable on channel 0, else
  // unsequenced on channel 1. Goes out at the next obsluz or wypchnij.
  void wyslij(const std::vector<std::uint8_t> &b, bool pewny);
  void wypchnij();

  // Leaves politely: the other side hears of it at once (what was queued
  // goes out first). The host listens on.
  void rozlacz();

  bool polaczony() const { return peer_ != nullptr && gotowy_; }

  // The host's spectators: the one the last Z_WIDZ* event was about (its
  // slot), how many are connected, a packet to one (reliable, channel 0),
  // one dropped (`wyrzucony`: it hears ROZ_WYRZUCONY, else that the host
  // left), and all of them told that the host leaves.
  int kto() const { return kto_; }
  int widzow() const;
  void wyslij_widzowi(int kto, const std::vector<std::uint8_t> &b);
  void rozlacz_widza(int kto, bool wyrzucony);
  void rozlacz_widzow();
  std::string adres_widza(int kto) const;

  // Why the last Z_ROZLACZONO came, and for ROZ_SIEC the system's reason.
  Rozlaczenie powod() const { return powod_; }
  const std::string &blad_sieci() const { return blad_sieci_; }
  // Host: peers that have begun to connect and are not the player yet (a
  // half-open connect is dropped after a short bound).
  int laczacy() const;
  // The other player's address as "a.b.c.d:port" (empty when none).
  std::string adres_innego() const;
  // Packets dropped before the game saw them: a datagram too long for ENet
  // to read, a packet on channel 0 that did not come reliable or on a
  // channel the game does not use, one from a peer that is not the player.
  // (ENet drops a packet over 1 KiB, or one that fails its checksum, itself,
  // uncounted.)
  std::int64_t odrzucone() const { return odrzucone_; }

 private:
  // A peer that is not the player, in its ENet slot: since when (ENet's
  // clock, ms) and under which connect's id; dropped after a short bound.
  struct Obcy {
    bool jest = false;
    std::uint32_t id = 0, od = 0;
  };
  void przejrzyj_obcych();
  bool jest_widz(int kto) const;  // whether slot kto holds a connected spectator

  _ENetHost *host_ = nullptr;
  _ENetPeer *peer_ = nullptr;
  bool gotowy_ = false;
  std::vector<Obcy> obcy_;  // by slot
  std::vector<bool> widz_;  // by slot: a spectator's
  int widzow_max_ = 0, kto_ = -1;
  Rozlaczenie powod_ = ROZ_BRAK_ODPOWIEDZI;
  std::string blad_sieci_;
  std::int64_t odrzucone_ = 0;
};
