// Hosts on the local network (lan.h), Windows' side: this machine's IPv4
// networks (GetAdaptersAddresses, iphlpapi), the search by broadcast on a
// Winsock UDP socket of its own, and the machine's name. As lan_posix.cpp,
// with Windows' calls.
// Windows' drawing header names its own BITMAP, which lan.h declares as the
// library's: Winsock's headers go without it.
#define NOGDI
#include "online/lan.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

struct Siec4 {
  std::uint32_t adres, maska;
  bool petla;        // the loopback's
  bool rozglasza;    // a network that broadcasts (not a point-to-point link or tunnel)
};

constexpr int co_ile_pytanie = 250;  // ms, as lan_posix.cpp
constexpr int najwiecej_datagramow = 400;

// Winsock for this module's own sockets and names, started once (the
// network's ENet starts it too; each start is counted by the system).
bool winsock() {
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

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
// (its on-link prefix). A mask of nothing would hold every address.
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

bool w_sieciach(const std::vector<Siec4> &s, std::uint32_t adres) {
  return std::any_of(s.begin(), s.end(), [&](const Siec4 &n) { return ((adres ^ n.adres) & n.maska) == 0; });
}

std::string tekst_adresu(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
         "." + std::to_string(a & 0xff);
}

struct Gniazdo {
  SOCKET s = INVALID_SOCKET;
  ~Gniazdo() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

}  // namespace

bool w_moich_sieciach(std::uint32_t adres) { return w_sieciach(moje_sieci(), adres); }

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
  if (!winsock()) {
    blad = "cannot start the network";
    return false;
  }
  Gniazdo g;
  g.s = socket(AF_INET, SOCK_DGRAM, 0);
  const BOOL tak = TRUE;
  u_long bez_czekania = 1;
  if (g.s == INVALID_SOCKET ||
      setsockopt(g.s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&tak), sizeof tak) != 0 ||
      ioctlsocket(g.s, FIONBIO, &bez_czekania) != 0) {
    blad = "cannot open a UDP socket: " + slowa_bledu(WSAGetLastError());
    return false;
  }
  const std::vector<std::uint8_t> q = pytanie();
  const std::vector<Siec4> sieci = moje_sieci();
  const zegar::time_point koniec = zegar::now() + std::chrono::milliseconds(std::max(ms, 0));
  zegar::time_point nastepne = zegar::now();
  bool pierwsze = true;
  int datagramy = 0;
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
        if (sendto(g.s, reinterpret_cast<const char *>(q.data()), static_cast<int>(q.size()), 0,
                   reinterpret_cast<const sockaddr *>(&do_), sizeof do_) == static_cast<int>(q.size()))
          wyslane++;
        else
          ostatni_blad = WSAGetLastError();
      }
      if (pierwsze && wyslane == 0) {
        blad = "cannot ask the local network: " + slowa_bledu(ostatni_blad);
        return false;
      }
      pierwsze = false;
      nastepne = teraz + std::chrono::milliseconds(co_ile_pytanie);
    }
    const zegar::time_point do_kiedy = std::min(koniec, nastepne);
    const auto czekaj = std::chrono::ceil<std::chrono::milliseconds>(do_kiedy - zegar::now()).count();
    WSAPOLLFD f{g.s, POLLRDNORM, 0};
    if (WSAPoll(&f, 1, static_cast<int>(std::clamp<long long>(czekaj, 0, co_ile_pytanie))) <= 0) continue;
    char b[128];
    sockaddr_in od{};
    int dl = sizeof od;
    // A question of ours that met a closed port comes back as WSAECONNRESET
    // here, a longer datagram as WSAEMSGSIZE: neither is an answer.
    const int n = recvfrom(g.s, b, sizeof b, 0, reinterpret_cast<sockaddr *>(&od), &dl);
    if (n < 0) continue;
    datagramy++;
    Gospodarz h;
    if (od.sin_family != AF_INET || !w_sieciach(sieci, ntohl(od.sin_addr.s_addr)) ||
        !czytaj_odpowiedz(reinterpret_cast<const std::uint8_t *>(b), static_cast<std::size_t>(n), h))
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
