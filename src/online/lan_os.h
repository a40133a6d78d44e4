// The system's side of the local network's search (lan.h): this machine's
// IPv4 networks, the search's UDP socket and the words of the system's
// socket errors. lan_posix.cpp, lan_win.cpp, or
// lan_brak.cpp where the build has no network (no network, no socket). The
// search over them, the same on every system: lan_szukaj.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The system's words for an error of a socket call: errno's on POSIX,
// Winsock's on Windows (where a socket call leaves errno alone). For the
// network's lines too (network_enet.cpp).
std::string slowa_bledu(int e);

// An IPv4 network of this machine: an interface's address and mask (host
// byte order), and whether it is the loopback's or can broadcast.
struct Siec4 {
  std::uint32_t adres, maska;
  bool petla, rozglasza;
};

// Every IPv4 network of the interfaces that are up, the loopback's too. A
// mask of nothing (0.0.0.0) would hold every address: no network of ours.
std::vector<Siec4> moje_sieci();

// A UDP socket of the search's own that may broadcast and never blocks,
// closed with it. otwarte() says whether one could be had, blad() the
// system's error when not (slowa_bledu has its words).
class GniazdoLan {
 public:
  GniazdoLan();
  ~GniazdoLan();
  GniazdoLan(const GniazdoLan &) = delete;
  GniazdoLan &operator=(const GniazdoLan &) = delete;
  bool otwarte() const { return s_ != zadne; }
  int blad() const { return blad_; }
  // Sends n bytes to an IPv4 address (host byte order) and port: 0 when all
  // went out, otherwise the system's error.
  int wyslij(std::uint32_t adres, int port, const std::uint8_t *b, std::size_t n);
  // Waits at most `ms` for a datagram and reads it into b (n bytes at most):
  // its length, and its IPv4 sender in `od` (host byte order); -1 when none
  // came in time or what came is no datagram to read (on Windows, one of
  // ours that met a closed port, or one longer than n).
  long odbierz(int ms, std::uint8_t *b, std::size_t n, std::uint32_t &od);

 private:
  static constexpr std::uintptr_t zadne = ~std::uintptr_t{0};  // no socket (POSIX's -1, Windows' INVALID_SOCKET)
  std::uintptr_t s_ = zadne;
  int blad_ = 0;
};
