// Hosts on the local network (lan.h), Windows' side (lan_os.h): this
// machine's IPv4 networks (GetAdaptersAddresses, iphlpapi) and their
// broadcast addresses, the search's Winsock UDP socket, Winsock's errors'
// words (FormatMessage), and the machine's name.
// Windows' drawing header names its own BITMAP, which lan.h declares as the
// library's: Winsock's headers go without it.
#define NOGDI
#include "online/lan_os.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <string>

#include "online/lan.h"

namespace {

// Winsock for this module's own sockets and names, started once (the
// network's ENet starts it too; each start is counted by the system).
bool winsock() {
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

SOCKET gniazdo(std::uintptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

std::string slowa_bledu(int e) {
  char t[256] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(e), 0, t,
                     sizeof t, nullptr) == 0)
    return "Winsock error " + std::to_string(e);
  std::string w = t;
  while (!w.empty() && (w.back() == '\n' || w.back() == '\r' || w.back() == ' ' || w.back() == '.')) w.pop_back();
  return w;
}

// Every IPv4 address of the adapters that are up, with its network's mask
// (its on-link prefix).
std::vector<Siec4> moje_sieci() {
  std::vector<Siec4> w;
  ULONG dl = 16 * 1024;
  std::vector<unsigned char> b;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  // The table may grow between the calls: three tries at most.
  for (int i = 0; i < 3 && r == ERROR_BUFFER_OVERFLOW; i++) {
    b.assign(dl, 0);
    r = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                             nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(b.data()), &dl);
  }
  if (r != NO_ERROR) return w;
  for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(b.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    const bool petla = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    // Not a point-to-point link or a tunnel.
    const bool rozglasza = !petla && a->IfType != IF_TYPE_PPP && a->IfType != IF_TYPE_TUNNEL;
    for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr *s = u->Address.lpSockaddr;
      if (!s || s->sa_family != AF_INET || u->OnLinkPrefixLength == 0 || u->OnLinkPrefixLength > 32) continue;
      const std::uint32_t maska = u->OnLinkPrefixLength == 32 ? 0xffffffffu : ~(0xffffffffu >> u->OnLinkPrefixLength);
      w.push_back({ntohl(reinterpret_cast<const sockaddr_in *>(s)->sin_addr.s_addr), maska, petla, rozglasza});
    }
  }
  return w;
}

std::string nazwa_maszyny() {
  char b[256];
  if (!winsock() || gethostname(b, sizeof b) != 0) return {};
  b[sizeof b - 1] = '\0';
  return b;
}

// Windows names no broadcast address: a network's is its address with every
// host bit set, for a network that broadcasts and has host bits to spare.
std::vector<std::uint32_t> adresy_rozgloszen() {
  std::vector<std::uint32_t> w;
  bool bez_wlasnego = false;
  for (const Siec4 &n : moje_sieci()) {
    if (n.petla || !n.rozglasza) continue;
    if (n.maska >= 0xfffffffeu) {
      bez_wlasnego = true;
      continue;
    }
    const std::uint32_t a = n.adres | ~n.maska;
    if (std::find(w.begin(), w.end(), a) == w.end()) w.push_back(a);
  }
  if (w.empty() && bez_wlasnego) w.push_back(INADDR_BROADCAST);
  return w;
}

GniazdoLan::GniazdoLan() {
  if (!winsock()) {
    blad_ = WSASYSNOTREADY;
    return;
  }
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  const BOOL tak = TRUE;
  u_long bez_czekania = 1;
  if (s == INVALID_SOCKET ||
      setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&tak), sizeof tak) != 0 ||
      ioctlsocket(s, FIONBIO, &bez_czekania) != 0) {
    blad_ = WSAGetLastError();
    if (s != INVALID_SOCKET) closesocket(s);
    return;
  }
  s_ = static_cast<std::uintptr_t>(s);
}

GniazdoLan::~GniazdoLan() {
  if (otwarte()) closesocket(gniazdo(s_));
}

int GniazdoLan::wyslij(std::uint32_t adres, int port, const std::uint8_t *b, std::size_t n) {
  sockaddr_in do_{};
  do_.sin_family = AF_INET;
  do_.sin_addr.s_addr = htonl(adres);
  do_.sin_port = htons(static_cast<std::uint16_t>(port));
  if (sendto(gniazdo(s_), reinterpret_cast<const char *>(b), static_cast<int>(n), 0,
             reinterpret_cast<const sockaddr *>(&do_), sizeof do_) == static_cast<int>(n))
    return 0;
  const int e = WSAGetLastError();
  return e ? e : WSAEFAULT;
}

long GniazdoLan::odbierz(int ms, std::uint8_t *b, std::size_t n, std::uint32_t &od) {
  WSAPOLLFD f{gniazdo(s_), POLLRDNORM, 0};
  if (WSAPoll(&f, 1, ms) <= 0) return -1;
  sockaddr_in kto{};
  int dl = sizeof kto;
  // A question of ours that met a closed port comes back as WSAECONNRESET
  // here, a longer datagram as WSAEMSGSIZE: neither is an answer.
  const int r = recvfrom(gniazdo(s_), reinterpret_cast<char *>(b), static_cast<int>(n), 0,
                         reinterpret_cast<sockaddr *>(&kto), &dl);
  if (r < 0 || kto.sin_family != AF_INET) return -1;
  od = ntohl(kto.sin_addr.s_addr);
  return r;
}
