// The network tests' loopback: addresses of 127.0.0.1, a UDP socket of the
// test's own there, a free port, and a bounded wait. Nothing here sends
// anywhere but the loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tg {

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
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int port = 0;
  explicit Gniazdo(int na = 0) {
    sockaddr_in a = petla(na);
    socklen_t dl = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &dl);
    port = ntohs(a.sin_port);
  }
  ~Gniazdo() { close(s); }
  Gniazdo(const Gniazdo &) = delete;
  Gniazdo &operator=(const Gniazdo &) = delete;
  void wyslij(int do_portu, const std::vector<std::uint8_t> &b) const {
    const sockaddr_in a = petla(do_portu);
    sendto(s, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
  }
  // One datagram if one waits now (its bytes and sender), else false.
  bool odbierz(std::vector<std::uint8_t> &b, sockaddr_in &od) const {
    pollfd f{s, POLLIN, 0};
    if (poll(&f, 1, 0) != 1) return false;
    b.resize(4096);
    socklen_t dl = sizeof od;
    const ssize_t n = recvfrom(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&od), &dl);
    if (n < 0) return false;
    b.resize(static_cast<std::size_t>(n));
    return true;
  }
};

// A UDP port of the loopback that nothing holds now.
inline int wolny_port() { return Gniazdo().port; }

// Runs `krok` until `warunek` holds, at most 10000 times and 15 s (the real
// clock: the monotonic one is the virtual timer's in the tests).
inline bool az(const std::function<bool()> &warunek, const std::function<void()> &krok) {
  using zegar = std::chrono::steady_clock;
  const zegar::time_point od = zegar::now();
  for (int i = 0; i < 10000 && zegar::now() - od < std::chrono::seconds(15); i++) {
    if (warunek()) return true;
    krok();
    usleep(1000);
  }
  return warunek();
}

}  // namespace tg
