// The network tests' loopback: addresses of 127.0.0.1, a UDP socket of the
// test's own there, a free port, and a bounded wait. Nothing here sends
// anywhere but the loopback. POSIX sockets, or Winsock's in the Windows
// build (its tests under wine): the few calls that differ are here.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tg {

#ifdef _WIN32
using gniazdo_t = SOCKET;
// Winsock, started once for the tests' own sockets (ENet starts it too).
inline bool winsock() {
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}
inline void zamknij(gniazdo_t s) { closesocket(s); }
// Whether a datagram waits in s within ms.
inline bool czeka(gniazdo_t s, int ms) {
  WSAPOLLFD f{s, POLLRDNORM, 0};
  return WSAPoll(&f, 1, ms) == 1;
}
// The real clock, in ms: the C++ library's clocks, linked statically, read
// the virtual timer's clock_gettime in these tests.
inline long long ms_teraz() { return static_cast<long long>(GetTickCount64()); }
inline void chwila() { Sleep(1); }  // a millisecond or a little more
#else
using gniazdo_t = int;
inline bool winsock() { return true; }
inline void zamknij(gniazdo_t s) { close(s); }
inline bool czeka(gniazdo_t s, int ms) {
  pollfd f{s, POLLIN, 0};
  return poll(&f, 1, ms) == 1;
}
// The real clock, in ms (the monotonic one of the C library is the virtual
// timer's in the tests; the C++ library's, in its shared library, is not).
inline long long ms_teraz() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
inline void chwila() { usleep(1000); }
#endif

// 127.0.0.1:port.
inline sockaddr_in petla(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// A UDP socket of the test's own on the loopback (on port `na`, or one the
// system gives), closed with it.
struct Gniazdo {
#ifdef _WIN32
  gniazdo_t s = winsock() ? socket(AF_INET, SOCK_DGRAM, 0) : INVALID_SOCKET;
#else
  gniazdo_t s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
#endif
  int port = 0;
  explicit Gniazdo(int na = 0) {
    sockaddr_in a = petla(na);
    socklen_t dl = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &dl);
    port = ntohs(a.sin_port);
  }
  ~Gniazdo() { zamknij(s); }
  Gniazdo(const Gniazdo &) = delete;
  Gniazdo &operator=(const Gniazdo &) = delete;
  void wyslij(const sockaddr_in &a, const std::uint8_t *b, std::size_t n) const {
    sendto(s, reinterpret_cast<const char *>(b), static_cast<int>(n), 0, reinterpret_cast<const sockaddr *>(&a),
           sizeof a);
  }
  void wyslij(int do_portu, const std::vector<std::uint8_t> &b) const { wyslij(petla(do_portu), b.data(), b.size()); }
  // One datagram if one waits now (its bytes and sender), else false.
  bool odbierz(std::vector<std::uint8_t> &b, sockaddr_in &od) const {
    if (!czeka(s, 0)) return false;
    b.resize(8192);
    socklen_t dl = sizeof od;
    const auto n = recvfrom(s, reinterpret_cast<char *>(b.data()), static_cast<int>(b.size()), 0,
                            reinterpret_cast<sockaddr *>(&od), &dl);
    if (n < 0) return false;
    b.resize(static_cast<std::size_t>(n));
    return true;
  }
};

// A UDP port of the loopback that nothing holds now.
inline int wolny_port() { return Gniazdo().port; }

// Runs `krok` until `warunek` holds, at most 10000 times and 15 s of the
// real clock.
inline bool az(const std::function<bool()> &warunek, const std::function<void()> &krok) {
  const long long od = ms_teraz();
  for (int i = 0; i < 10000 && ms_teraz() - od < 15000; i++) {
    if (warunek()) return true;
    krok();
    chwila();
  }
  return warunek();
}

}  // namespace tg
