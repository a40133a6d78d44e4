// Hosts on the local network (lan.h), the system's side (lan_os.h): this
// machine's IPv4 networks and their broadcast addresses (getifaddrs), the
// search's UDP socket, errno's words, and the machine's name.
#include "online/lan_os.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "online/lan.h"

namespace {

// Reads the address as IPv4 without looking at its family, so callers test it with ipv4() first.
// The result is in host byte order, ready for the mask arithmetic below.
std::uint32_t z_gniazda(const sockaddr *a) {
  return ntohl(reinterpret_cast<const sockaddr_in *>(a)->sin_addr.s_addr);
}

// getifaddrs gives a null address for an interface that has none, so the null test must come
// before the family is read.
bool ipv4(const sockaddr *a) { return a && a->sa_family == AF_INET; }

// The no-socket value zadne, all bits set, becomes -1 here: sendto then fails with EBADF, and poll
// ignores the descriptor and just waits out its time.
int gniazdo(std::uintptr_t s) { return static_cast<int>(s); }

}  // namespace

std::string slowa_bledu(int e) { return std::strerror(e); }

std::vector<Siec4> moje_sieci() {
  std::vector<Siec4> w;
  ifaddrs *lista = nullptr;
  if (getifaddrs(&lista) != 0) return w;
  for (const ifaddrs *i = lista; i; i = i->ifa_next) {
    if (!(i->ifa_flags & IFF_UP) || !ipv4(i->ifa_addr) || !ipv4(i->ifa_netmask)) continue;
    const std::uint32_t maska = z_gniazda(i->ifa_netmask);
    if (maska != 0)
      w.push_back({z_gniazda(i->ifa_addr), maska, (i->ifa_flags & IFF_LOOPBACK) != 0,
                   (i->ifa_flags & IFF_BROADCAST) != 0});
  }
  freeifaddrs(lista);
  return w;
}

std::string nazwa_maszyny() {
  char b[256];
  if (gethostname(b, sizeof b) != 0) return {};
  // A name too long for the buffer may come back without its terminator.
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
    // Example: host byte 5, mask 0xffffff00, broadcast byte 255: a ^ ja is 0xfa, which the mask
    // clears to 0, so a is kept. A difference in the network bits survives the mask and rejects
    // it.
    if (a == ja || ((a ^ ja) & maska) != 0) {
      bez_wlasnego = true;
      continue;
    }
    // Two addresses of this machine on one network share a broadcast address, which is listed
    // once.
    if (std::find(w.begin(), w.end(), a) == w.end()) w.push_back(a);
  }
  freeifaddrs(lista);
  // The fallback needs an empty list: one usable broadcast address is enough to keep it out.
  if (w.empty() && bez_wlasnego) w.push_back(INADDR_BROADCAST);
  return w;
}

GniazdoLan::GniazdoLan() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int tak = 1;
  if (s < 0 || setsockopt(s, SOL_SOCKET, SO_BROADCAST, &tak, sizeof tak) != 0) {
    // errno is saved before close, which may overwrite it. s_ stays zadne, so the destructor
    // closes nothing and the descriptor must be closed here.
    blad_ = errno;
    if (s >= 0) close(s);
    return;
  }
  s_ = static_cast<std::uintptr_t>(s);
}

GniazdoLan::~GniazdoLan() {
  if (otwarte()) close(gniazdo(s_));
}

int GniazdoLan::wyslij(std::uint32_t adres, int port, const std::uint8_t *b, std::size_t n) {
  sockaddr_in do_{};
  do_.sin_family = AF_INET;
  do_.sin_addr.s_addr = htonl(adres);
  do_.sin_port = htons(static_cast<std::uint16_t>(port));
  if (sendto(gniazdo(s_), b, n, 0, reinterpret_cast<const sockaddr *>(&do_), sizeof do_) == static_cast<ssize_t>(n))
    return 0;
  return errno ? errno : EIO;
}

long GniazdoLan::odbierz(int ms, std::uint8_t *b, std::size_t n, std::uint32_t &od) {
  pollfd f{gniazdo(s_), POLLIN, 0};
  // A timeout (0) and a failure (-1), such as a wait cut short by a signal, both count as no
  // datagram, and od is left untouched.
  if (poll(&f, 1, ms) <= 0) return -1;
  sockaddr_in kto{};
  socklen_t dl = sizeof kto;
  // A datagram longer than n is cut to n bytes and its rest dropped, so the length returned never
  // exceeds n.
  const ssize_t r = recvfrom(gniazdo(s_), b, n, 0, reinterpret_cast<sockaddr *>(&kto), &dl);
  if (r < 0 || kto.sin_family != AF_INET) return -1;
  od = ntohl(kto.sin_addr.s_addr);
  return static_cast<long>(r);
}
