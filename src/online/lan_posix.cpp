// Hosts on the local network (lan.h), the system's side: this machine's IPv4
// networks (getifaddrs), the search by broadcast on a UDP socket of its own,
// and the machine's name.
#include "online/lan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// An IPv4 network of this machine: an interface's address and mask.
struct Siec4 {
  std::uint32_t adres, maska;
};

// The question goes out again this often while the search lasts, so that
// one lost datagram loses no host.
constexpr int co_ile_pytanie = 250;  // ms
// At most this many datagrams are read in one search: a flood of them ends
// it with what came before.
constexpr int najwiecej_datagramow = 400;

std::uint32_t z_gniazda(const sockaddr *a) {
  return ntohl(reinterpret_cast<const sockaddr_in *>(a)->sin_addr.s_addr);
}

bool ipv4(const sockaddr *a) { return a && a->sa_family == AF_INET; }

// Every IPv4 network of the interfaces that are up, the loopback's too. A
// mask of nothing (0.0.0.0) would hold every address: no network of ours.
std::vector<Siec4> moje_sieci() {
  std::vector<Siec4> w;
  ifaddrs *lista = nullptr;
  if (getifaddrs(&lista) != 0) return w;
  for (const ifaddrs *i = lista; i; i = i->ifa_next) {
    if (!(i->ifa_flags & IFF_UP) || !ipv4(i->ifa_addr) || !ipv4(i->ifa_netmask)) continue;
    const std::uint32_t maska = z_gniazda(i->ifa_netmask);
    if (maska != 0) w.push_back({z_gniazda(i->ifa_addr), maska});
  }
  freeifaddrs(lista);
  return w;
}

bool w_sieciach(const std::vector<Siec4> &s, std::uint32_t adres) {
  return std::any_of(s.begin(), s.end(), [&](const Siec4 &n) { return ((adres ^ n.adres) & n.maska) == 0; });
}

std::string tekst_adresu(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
         "." + std::to_string(a & 0xff);
}

// The socket closed however the search ends.
struct Gniazdo {
  int s = -1;
  ~Gniazdo() {
    if (s >= 0) close(s);
  }
};

}  // namespace

bool w_moich_sieciach(std::uint32_t adres) { return w_sieciach(moje_sieci(), adres); }

std::string nazwa_maszyny() {
  char b[256];
  if (gethostname(b, sizeof b) != 0) return {};
  b[sizeof b - 1] = '\0';
  return b;
}

std::vector<std::uint32_t> adresy_rozgloszen() {
  std::vector<std::uint32_t> w;
  bool bez_wlasnego = false;  // a network that can broadcast, with no broadcast address given
  ifaddrs *lista = nullptr;
  if (getifaddrs(&lista) != 0) return w;
  for (const ifaddrs *i = lista; i; i = i->ifa_next) {
    const unsigned f = i->ifa_flags;
    if (!(f & IFF_UP) || !(f & IFF_BROADCAST) || (f & IFF_LOOPBACK) || !ipv4(i->ifa_addr)) continue;
    // A network given no broadcast address shows its own address there (or
    // none): only an address of its network that is not its own is one.
    const std::uint32_t ja = z_gniazda(i->ifa_addr);
    const std::uint32_t maska = ipv4(i->ifa_netmask) ? z_gniazda(i->ifa_netmask) : 0;
    const std::uint32_t a = ipv4(i->ifa_broadaddr) ? z_gniazda(i->ifa_broadaddr) : ja;
    if (a == ja || ((a ^ ja) & maska) != 0) {
      bez_wlasnego = true;
      continue;
    }
    if (std::find(w.begin(), w.end(), a) == w.end()) w.push_back(a);
  }
  freeifaddrs(lista);
  if (w.empty() && bez_wlasnego) w.push_back(INADDR_BROADCAST);
  return w;
}

bool pytaj(int port, int ms, const std::vector<std::uint32_t> &adresy, std::vector<Gospodarz> &znalezione,
           std::string &blad) {
  using zegar = std::chrono::steady_clock;
  znalezione.clear();
  if (port < 1 || port > 65535) {
    blad = "no such UDP port: " + std::to_string(port);
    return false;
  }
  if (adresy.empty()) {
    blad = "no local network to search";
    return false;
  }
  Gniazdo g;
  g.s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int tak = 1;
  if (g.s < 0 || setsockopt(g.s, SOL_SOCKET, SO_BROADCAST, &tak, sizeof tak) != 0) {
    blad = std::string("cannot open a UDP socket: ") + std::strerror(errno);
    return false;
  }
  const std::vector<std::uint8_t> q = pytanie();
  const std::vector<Siec4> sieci = moje_sieci();
  const zegar::time_point koniec = zegar::now() + std::chrono::milliseconds(std::max(ms, 0));
  zegar::time_point nastepne = zegar::now();
  bool pierwsze = true;
  int datagramy = 0;
  // Each pass waits for a datagram or the next question, or reads one: the
  // count bounds it as well as the clock.
  for (int i = 0; i < 100000 && datagramy < najwiecej_datagramow; i++) {
    const zegar::time_point teraz = zegar::now();
    if (teraz >= koniec) break;
    if (teraz >= nastepne) {
      int wyslane = 0, ostatni_blad = 0;
      for (std::uint32_t a : adresy) {
        sockaddr_in do_{};
        do_.sin_family = AF_INET;
        do_.sin_addr.s_addr = htonl(a);
        do_.sin_port = htons(static_cast<std::uint16_t>(port));
        if (sendto(g.s, q.data(), q.size(), 0, reinterpret_cast<const sockaddr *>(&do_), sizeof do_) ==
            static_cast<ssize_t>(q.size()))
          wyslane++;
        else
          ostatni_blad = errno;
      }
      if (pierwsze && wyslane == 0) {
        blad = std::string("cannot ask the local network: ") + std::strerror(ostatni_blad);
        return false;
      }
      pierwsze = false;
      nastepne = teraz + std::chrono::milliseconds(co_ile_pytanie);
    }
    const zegar::time_point do_kiedy = std::min(koniec, nastepne);
    const auto czekaj = std::chrono::ceil<std::chrono::milliseconds>(do_kiedy - zegar::now()).count();
    pollfd f{g.s, POLLIN, 0};
    if (poll(&f, 1, static_cast<int>(std::clamp<long long>(czekaj, 0, co_ile_pytanie))) <= 0) continue;
    std::uint8_t b[128];
    sockaddr_in od{};
    socklen_t dl = sizeof od;
    const ssize_t n = recvfrom(g.s, b, sizeof b, 0, reinterpret_cast<sockaddr *>(&od), &dl);
    if (n < 0) continue;
    datagramy++;
    Gospodarz h;
    if (od.sin_family != AF_INET || !w_sieciach(sieci, ntohl(od.sin_addr.s_addr)) ||
        !czytaj_odpowiedz(b, static_cast<std::size_t>(n), h))
      continue;
    h.adres = tekst_adresu(ntohl(od.sin_addr.s_addr));
    if (std::none_of(znalezione.begin(), znalezione.end(),
                     [&](const Gospodarz &z) { return z.adres == h.adres && z.port == h.port; }))
      znalezione.push_back(h);
  }
  return true;
}

bool szukaj_gospodarzy(int port, int ms, std::vector<Gospodarz> &znalezione, std::string &blad) {
  return pytaj(port, ms, adresy_rozgloszen(), znalezione, blad);
}
