// The router's port mapping over libnatpmp (NAT-PMP) and miniupnpc (UPnP-IGD,
// WANIPConnection:1 or :2): the system's side of router.h (router_os.h).
// Every wait is bounded: about 2 s a protocol; the libraries speak the
// protocols, this file only decides what to ask and reads what they say.
#include "online/router_os.h"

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
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/napisy.h"

namespace {

using zegar = std::chrono::steady_clock;

// A UDP socket of the system's own kind, closed, and waited on for a
// datagram (ms). Winsock is started already: the host's ENet did it.
#ifdef _WIN32
using gniazdo = SOCKET;
bool jest(gniazdo s) { return s != INVALID_SOCKET; }
void zamknij(gniazdo s) { closesocket(s); }
void czekaj_na(gniazdo s, int ms) {
  WSAPOLLFD f{s, POLLRDNORM, 0};
  WSAPoll(&f, 1, ms);
}
#else
using gniazdo = int;
bool jest(gniazdo s) { return s >= 0; }
void zamknij(gniazdo s) { close(s); }
void czekaj_na(gniazdo s, int ms) {
  pollfd f{s, POLLIN, 0};
  poll(&f, 1, ms);
}
#endif

constexpr int dzierzawa_prosba = 3600;  // the lease asked for, s
// What a router says when it has no outside address of its own to open a
// port on: it is itself behind another router (the provider's, a second one
// in the house), whose outside address it does not know; or it is offline.
constexpr const char *bez_zewnetrznego =
    "the router has no outside address of its own to open the port on (it is behind a second router or "
    "the provider's, which nobody outside gets through, or it is not connected)";
constexpr auto czas_protokolu = std::chrono::milliseconds(2000);
constexpr const char *opis_mapy = "Zorko Vider";

enum Uzyty { U_NIC, U_NATPMP, U_UPNP } uzyty = U_NIC;  // which protocol made the mapping
UPNPUrls urls{};
IGDdatas dane{};
bool urls_sa = false;
char lan[64] = {};

// "a.b.c.d" of an address in network byte order.
std::string tekst_adresu(in_addr a) {
  char t[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, t, sizeof t);
  return t;
}

// This machine's address towards the gateway: a UDP socket "connected" to it
// (nothing is sent) and its own end.
std::string adres_ku(in_addr_t brama) {
  const gniazdo s = socket(AF_INET, SOCK_DGRAM, 0);
  if (!jest(s)) return "";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(NATPMP_PORT);
  a.sin_addr.s_addr = brama;
  std::string t;
  socklen_t dl = sizeof a;
  if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &dl) == 0)
    t = tekst_adresu(a.sin_addr);
  zamknij(s);
  return t;
}

// The answer of kind `typ` to the NAT-PMP request pending on n, until
// `do_`: 0, a library's error, or NATPMP_TRYAGAIN when none came in time.
// An answer of another kind is passed over, the request still pending: a
// late answer to the request before, which the library sent again when its
// first answer took longer than 250 ms (a busy machine, a slow router).
int czekaj_natpmp(natpmp_t &n, natpmpresp_t &r, int typ, zegar::time_point do_) {
  for (int i = 0; i < 64; i++) {
    const int w = readnatpmpresponseorretry(&n, &r);
    if (w == 0 && r.type != typ) {
      n.has_pending_request = 1;
      continue;
    }
    if (w != NATPMP_TRYAGAIN) return w;
    timeval tv{};
    getnatpmprequesttimeout(&n, &tv);
    const auto zostalo = std::chrono::duration_cast<std::chrono::milliseconds>(do_ - zegar::now()).count();
    if (zostalo <= 0) break;
    const long ms = std::clamp<long>(tv.tv_sec * 1000 + tv.tv_usec / 1000, 1, zostalo);
    czekaj_na(static_cast<gniazdo>(n.s), static_cast<int>(ms));
  }
  return NATPMP_TRYAGAIN;
}

// Whether a NAT-PMP error is the router's own answer (it refused, or said
// what this client cannot use) rather than no answer.
bool odpowiedzial(int w) { return w <= NATPMP_ERR_UNDEFINEDERROR || w == NATPMP_ERR_UNSUPPORTEDVERSION || w == NATPMP_ERR_UNSUPPORTEDOPCODE; }

const char *slowa_natpmp(int w) {
  switch (w) {
    case NATPMP_ERR_NOTAUTHORIZED: return "not authorised";
    case NATPMP_ERR_NETWORKFAILURE: return "its network is down";
    case NATPMP_ERR_OUTOFRESOURCES: return "out of resources";
    case NATPMP_ERR_UNSUPPORTEDOPCODE: return "it does not map ports";
    case NATPMP_ERR_UNSUPPORTEDVERSION: return "another version of NAT-PMP";
    default: return "an error";
  }
}

// NAT-PMP: the outside address, then the mapping with `dzierzawa` s (0:
// removed). 1: mapped (m filled), 0: no answer, -1: refused (m.powod).
int natpmp(int port, int dzierzawa, Mapa &m, int &dostana) {
  natpmp_t n;
  if (initnatpmp(&n, 0, 0) != 0) return 0;  // no default route: nobody to ask
  natpmpresp_t r{};
  int wynik = 0;
  if (sendpublicaddressrequest(&n) >= 0) {
    int w = czekaj_natpmp(n, r, NATPMP_RESPTYPE_PUBLICADDRESS, zegar::now() + czas_protokolu);
    if (w == 0) {
      m.zewnetrzny = tekst_adresu(r.pnu.publicaddress.addr);
      const std::uint32_t zew = ntohl(r.pnu.publicaddress.addr.s_addr);
      if (zew == 0) {
        m.powod = bez_zewnetrznego;
        wynik = -1;
      } else if (sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, static_cast<std::uint16_t>(port),
                                           static_cast<std::uint16_t>(port), static_cast<std::uint32_t>(dzierzawa)) >= 0) {
        r = natpmpresp_t{};
        w = czekaj_natpmp(n, r, NATPMP_RESPTYPE_UDPPORTMAPPING, zegar::now() + czas_protokolu);
        if (w == 0 && r.pnu.newportmapping.privateport == port &&
            (dzierzawa == 0 || (r.pnu.newportmapping.mappedpublicport != 0 && r.pnu.newportmapping.lifetime > 0))) {
          m.port_zewnetrzny = r.pnu.newportmapping.mappedpublicport;
          m.zewnetrzny_prywatny = adres_prywatny(zew);
          dostana = static_cast<int>(std::min<std::uint32_t>(r.pnu.newportmapping.lifetime, 86400));
          wynik = 1;
        } else if (w == 0 || odpowiedzial(w)) {
          m.powod = std::string("the router (NAT-PMP) did not open the port: ") +
                    (w == 0 ? "its answer is not for this port" : slowa_natpmp(w));
          wynik = -1;
        }
      }
    } else if (w == NATPMP_ERR_NETWORKFAILURE) {
      m.powod = bez_zewnetrznego;
      wynik = -1;
    } else if (odpowiedzial(w)) {
      m.powod = std::string("the router (NAT-PMP) gave no outside address: ") + slowa_natpmp(w);
      wynik = -1;
    }
  }
  if (wynik == 1) {
    m.protokol = "NAT-PMP";
    m.lokalny = adres_ku(n.gateway);
  }
  closenatpmp(&n);
  return wynik;
}

// UPnP: a gateway found on the local network, its outside address, the
// mapping to this machine's address on it. 1, 0, -1 as natpmp.
int upnp(int port, Mapa &m, int &dostana) {
  // Each kind searched waits its share of the bound when nobody answers; a
  // gateway of either kind offers WANIPConnection:1 or :2.
  const char *typy[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                        "urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
  int blad = 0;
  UPNPDev *lista = upnpDiscoverDevices(typy, static_cast<int>(czas_protokolu.count()) / 2, nullptr, nullptr, 0, 0, 2,
                                       &blad, 0);
  if (!lista) return 0;
  const int igd = UPNP_GetValidIGD(lista, &urls, &dane, lan, sizeof lan);
  freeUPNPDevlist(lista);
  if (igd != 1 && igd != 2) {
    if (igd) FreeUPNPUrls(&urls);
    return 0;
  }
  urls_sa = true;
  lan[sizeof lan - 1] = 0;
  char zew[64] = {};
  in_addr a{};
  if (UPNP_GetExternalIPAddress(urls.controlURL, dane.first.servicetype, zew) != UPNPCOMMAND_SUCCESS ||
      inet_pton(AF_INET, zew, &a) != 1 || a.s_addr == 0) {
    m.powod = bez_zewnetrznego;
    return -1;
  }
  if (inet_pton(AF_INET, lan, &a) != 1) {
    m.powod = "the router (UPnP) is not on this machine's network";
    return -1;
  }
  const std::string p = std::to_string(port);
  std::string dzierzawa = std::to_string(dzierzawa_prosba);
  int w = UPNP_AddPortMapping(urls.controlURL, dane.first.servicetype, p.c_str(), p.c_str(), lan, opis_mapy, "UDP",
                              nullptr, dzierzawa.c_str());
  if (w == 725) {  // only leases without an end: one, removed when the game leaves
    dzierzawa = "0";
    w = UPNP_AddPortMapping(urls.controlURL, dane.first.servicetype, p.c_str(), p.c_str(), lan, opis_mapy, "UDP",
                            nullptr, dzierzawa.c_str());
  }
  if (w != UPNPCOMMAND_SUCCESS) {
    const char *s = strupnperror(w);
    m.powod = "the router (UPnP) did not open the port: " + czytelne(s ? s : std::to_string(w));
    return -1;
  }
  m.protokol = "UPnP";
  m.zewnetrzny = zew;
  m.zewnetrzny_prywatny = adres_prywatny(ntohl(inet_addr(zew)));
  m.port_zewnetrzny = port;
  m.lokalny = lan;
  dostana = dzierzawa == "0" ? 0 : dzierzawa_prosba;
  return 1;
}

}  // namespace

int router_otworz(int port, Mapa &m) {
  int dostana = 0;
  m = Mapa{};
  // A router is the way out of the house: with no default route there is
  // none to ask (and UPnP's search would find no way to send).
  natpmp_t proba;
  if (initnatpmp(&proba, 0, 0) != 0) {
    m.stan = M_BRAK;
    m.powod = "no router to ask (this machine has no default route)";
    return 0;
  }
  closenatpmp(&proba);
  const int n = natpmp(port, dzierzawa_prosba, m, dostana);
  if (n == 1) {
    uzyty = U_NATPMP;
    m.stan = M_OTWARTY;
    return dostana;
  }
  const std::string po_natpmp = m.powod;
  Mapa u;
  const int w = upnp(port, u, dostana);
  if (w == 1) {
    uzyty = U_UPNP;
    m = u;
    m.stan = M_OTWARTY;
    return dostana;
  }
  m.stan = n < 0 || w < 0 ? M_ODMOWA : M_BRAK;
  m.powod = po_natpmp == bez_zewnetrznego ? po_natpmp
            : w < 0                      ? u.powod
            : n < 0                      ? po_natpmp
                                         : "no router answered (NAT-PMP, UPnP)";
  return 0;
}

int router_odnow(int port, Mapa &m) {
  int dostana = 0;
  Mapa nowa;
  if (uzyty == U_NATPMP && natpmp(port, dzierzawa_prosba, nowa, dostana) == 1) {
    nowa.stan = M_OTWARTY;
    m = nowa;
    return dostana;
  }
  if (uzyty == U_UPNP) {
    const std::string p = std::to_string(port), d = std::to_string(dzierzawa_prosba);
    if (UPNP_AddPortMapping(urls.controlURL, dane.first.servicetype, p.c_str(), p.c_str(), lan, opis_mapy, "UDP",
                            nullptr, d.c_str()) == UPNPCOMMAND_SUCCESS)
      return dzierzawa_prosba;
  }
  // Not renewed: the lease runs on until it ends; asked again next time.
  return 60;
}

void router_zamknij(int port) {
  if (uzyty == U_NATPMP) {
    Mapa m;
    int d = 0;
    natpmp(port, 0, m, d);
  } else if (uzyty == U_UPNP && urls_sa) {
    const std::string p = std::to_string(port);
    UPNP_DeletePortMapping(urls.controlURL, dane.first.servicetype, p.c_str(), "UDP", nullptr);
  }
  if (urls_sa) FreeUPNPUrls(&urls);
  urls_sa = false;
  uzyty = U_NIC;
}
