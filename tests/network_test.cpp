// The network of online play: addresses as the player writes them, and two
// ends in one process over the loopback (127.0.0.1 only): connecting, both
// channels, a port in use, leaving and why each end ended. Against them, in
// the same process: ENet hosts of the test's own that connect and go silent or
// send what the game never does, a relay that changes a bit of a datagram,
// raw datagrams. A peer gone silent and an address with no game behind it take
// ENet's timeouts, 2.5 s, waited for once (both at a time). The same cases
// run in the Windows build under wine, on Winsock (tests/harness/petla.h).
#include <enet/enet.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "online/lan_os.h"
#include "online/network.h"
#include "petla.h"

// The reasons by name in a failure's message.
void PrintTo(Rozlaczenie r, std::ostream *o) {
  const char *nazwy[] = {"ROZ_BRAK_ODPOWIEDZI", "ROZ_ZAJETY", "ROZ_ZAMKNIETE", "ROZ_ZGUBIONY",
                         "ROZ_SIEC",           "ROZ_PELNY",  "ROZ_WYRZUCONY"};
  *o << (r <= ROZ_WYRZUCONY ? nazwy[r] : "?");
}

namespace {

struct Adres {
  const char *tekst;
  bool sam_port;
  bool dobry;
  const char *nazwa;
  int port;
  const char *blad;  // a piece of the reason
};

using tg::az;
using tg::Gniazdo;
using tg::petla;
using tg::wolny_port;

// Two ends in one process, served by the test, and what each brought.
struct Para {
  Siec host, gosc;
  std::vector<std::vector<std::uint8_t>> dostal[2];
  std::vector<int> kanaly[2];
  int widziane[2][Z_WIDZ_ODSZEDL + 1] = {};
  std::vector<int> widzowie;  // the host's spectators as they came (kto)
  std::vector<std::vector<std::uint8_t>> od_widzow;
  std::function<void()> pompa;  // anything else served with both ends

  // Serves both ends once, then the pump; the packets received are kept.
  void sluz() {
    for (int k = 0; k < 2; k++) {
      Siec &s = k == 0 ? host : gosc;
      std::vector<std::uint8_t> b;
      int kanal = -1;
      for (Zdarzenie e; (e = s.obsluz(b, kanal)) != Z_NIC;) {
        if (e == Z_PAKIET) {
          dostal[k].push_back(b);
          kanaly[k].push_back(kanal);
        }
        if (e == Z_WIDZ) widzowie.push_back(s.kto());
        if (e == Z_WIDZ_PAKIET) od_widzow.push_back(b);
        widziane[k][e]++;
      }
    }
    if (pompa) pompa();
  }

  // Serves until `ktora` has seen event z (each event seen counts once).
  bool czekaj(int ktora, Zdarzenie z) {
    return az(
        [&] {
          if (widziane[ktora][z] == 0) return false;
          widziane[ktora][z]--;
          return true;
        },
        [&] { sluz(); });
  }

  // Serves until `warunek` holds.
  bool czekaj_az(const std::function<bool()> &warunek) {
    return az(warunek, [&] { sluz(); });
  }
};

// A third Siec beside a pair, and what it brought.
struct Trzecia {
  Siec s;
  int widziane[Z_WIDZ_ODSZEDL + 1] = {};
  std::vector<std::vector<std::uint8_t>> dostal;
  void sluz() {
    std::vector<std::uint8_t> b;
    int kanal = -1;
    for (Zdarzenie e; (e = s.obsluz(b, kanal)) != Z_NIC;) {
      if (e == Z_PAKIET) dostal.push_back(b);
      widziane[e]++;
    }
  }
};

// The largest block ENet has asked for since the last reset: its allocator
// is the test's from the start.
std::size_t najwiekszy_blok = 0;
void *przydziel(std::size_t n) {
  najwiekszy_blok = std::max(najwiekszy_blok, n);
  return std::malloc(n);
}
const bool enet_liczy = [] {
  const ENetCallbacks c{przydziel, std::free, nullptr};
  return enet_initialize_with_callbacks(ENET_VERSION, &c) == 0;
}();

// An ENet host of the test's own that connects to the game on the loopback
// as the game's ENet does (its checksum): served by the test as it likes,
// or never (a connect that sends its one datagram and then nothing).
struct Cudzy {
  ENetHost *h = nullptr;
  ENetPeer *p = nullptr;
  bool polaczony = false, rozlaczony = false;
  explicit Cudzy(int port) {
    h = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!h) return;
    h->checksum = enet_crc32;
    ENetAddress a;
    a.host = htonl(INADDR_LOOPBACK);
    a.port = static_cast<enet_uint16>(port);
    p = enet_host_connect(h, &a, 2, 0);
    enet_host_flush(h);  // the connect goes out now
  }
  ~Cudzy() {
    if (h) enet_host_destroy(h);
  }
  Cudzy(const Cudzy &) = delete;
  Cudzy &operator=(const Cudzy &) = delete;
  void sluz() {
    ENetEvent e;
    while (enet_host_service(h, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) polaczony = true;
      if (e.type == ENET_EVENT_TYPE_DISCONNECT) rozlaczony = true;
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
  }
  // Whether a datagram waits in its socket (nothing read).
  bool ma_datagram() const { return tg::czeka(h->socket, 0); }
  void wyslij(const std::vector<std::uint8_t> &b, int kanal, enet_uint32 flagi) {
    ENetPacket *pk = enet_packet_create(b.data(), b.size(), flagi);
    if (enet_peer_send(p, static_cast<enet_uint8>(kanal), pk) != 0) enet_packet_destroy(pk);
  }
};

// A datagram of n bytes to the loopback's port, from a socket of its own.
void datagram(int port, std::size_t n) { Gniazdo().wyslij(port, std::vector<std::uint8_t>(n, 0x5a)); }

// Keeps this thread on the processor it runs on while it lives, so that the
// loopback hands over datagrams in the order they were sent (each processor
// has its own queue of them; wine's sockets are Linux's).
#ifdef _WIN32
struct JedenProcesor {
  DWORD_PTR byl = 0;
  bool ok = false;
  JedenProcesor() {
    byl = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << GetCurrentProcessorNumber());
    ok = byl != 0;
  }
  ~JedenProcesor() {
    if (ok) SetThreadAffinityMask(GetCurrentThread(), byl);
  }
};
#else
struct JedenProcesor {
  cpu_set_t byl;
  bool ok = false;
  JedenProcesor() {
    ok = sched_getaffinity(0, sizeof byl, &byl) == 0;
    const int cpu = sched_getcpu();
    if (!ok || cpu < 0) return;
    cpu_set_t jeden;
    CPU_ZERO(&jeden);
    CPU_SET(cpu, &jeden);
    ok = sched_setaffinity(0, sizeof jeden, &jeden) == 0;
  }
  ~JedenProcesor() {
    if (ok) sched_setaffinity(0, sizeof byl, &byl);
  }
};
#endif

// The game's UDP socket bound to the loopback's port, found among the
// process's descriptors (Windows' sockets are handles, multiples of 4).
#ifdef _WIN32
constexpr tg::gniazdo_t zadne = INVALID_SOCKET;
constexpr tg::gniazdo_t pierwsze = 4, ostatnie = 65536, co_ile = 4;
#else
constexpr tg::gniazdo_t zadne = -1;
constexpr tg::gniazdo_t pierwsze = 3, ostatnie = 1024, co_ile = 1;
#endif
tg::gniazdo_t gniazdo_na(int port) {
  for (tg::gniazdo_t fd = pierwsze; fd < ostatnie; fd += co_ile) {
    sockaddr_in a{};
    socklen_t dl = sizeof a;
    int typ = 0;
    socklen_t dt = sizeof typ;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &dl) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port &&
        getsockopt(fd, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&typ), &dt) == 0 && typ == SOCK_DGRAM)
      return fd;
  }
  return zadne;
}

// A relay on the loopback between a joiner and the host, which changes one
// bit of the first datagram from the joiner that holds `wzor`.
struct Posrednik {
  Gniazdo g;  // first: the port is its
  int port = 0, port_hosta = 0;
  sockaddr_in gosc{};
  bool zna_gosc = false, zmienil = false;
  std::vector<std::uint8_t> wzor;
  explicit Posrednik(int port_hosta_) : port(g.port), port_hosta(port_hosta_) {}
  void pompuj() {
    std::vector<std::uint8_t> d;
    for (int i = 0; i < 100; i++) {
      sockaddr_in od{};
      if (!g.odbierz(d, od)) return;
      std::uint8_t *b = d.data();
      const std::size_t n = d.size();
      sockaddr_in dokad = petla(port_hosta);
      if (ntohs(od.sin_port) == port_hosta) {
        if (!zna_gosc) continue;
        dokad = gosc;
      } else {
        gosc = od;
        zna_gosc = true;
        std::uint8_t *w = std::search(b, b + n, wzor.begin(), wzor.end());
        if (!zmienil && !wzor.empty() && w != b + n) {
          w[wzor.size() / 2] ^= 0x10;
          zmienil = true;
        }
      }
      g.wyslij(dokad, b, n);
    }
  }
};

}  // namespace

TEST(Network, AddressesAsThePlayerWritesThem) {
  const Adres adresy[] = {
      {"example.org", false, true, "example.org", port_domyslny, ""},
      {"example.org:4000", false, true, "example.org", 4000, ""},
      {"10.0.0.2:65535", false, true, "10.0.0.2", 65535, ""},
      {"4000", true, true, "", 4000, ""},
      {"127.0.0.1:4000", true, true, "127.0.0.1", 4000, ""},
      {"4000", false, true, "4000", port_domyslny, ""},  // --join 4000: a host named 4000
      {"", false, false, "", 0, "empty"},
      {"host:", false, false, "", 0, "port"},
      {"host:0", false, false, "", 0, "port"},
      {"host:65536", false, false, "", 0, "port"},
      {"host:12x", false, false, "", 0, "port"},
      {":4000", false, false, "", 0, "names no host"},
      {"::1", false, false, "", 0, "IPv6"},
      {"[::1]:4000", true, false, "", 0, "IPv6"},
      // What the player wrote reaches the terminal escaped, never as it is.
      {"h:1\x1b[2J", false, false, "", 0, "not '1\\x1B[2J'"},
      {"a:b:c\nzorkovider: forged", false, false, "", 0, "'a:b:c\\nzorkovider: forged' is an IPv6"},
  };
  for (const Adres &a : adresy) {
    std::string nazwa, blad;
    int port = 0;
    const bool ok = rozbierz_adres(a.tekst, a.sam_port, port_domyslny, nazwa, port, blad);
    ASSERT_EQ(ok, a.dobry) << a.tekst << ": " << blad;
    if (ok) {
      EXPECT_EQ(nazwa, a.nazwa) << a.tekst;
      EXPECT_EQ(port, a.port) << a.tekst;
    } else {
      EXPECT_NE(blad.find(a.blad), std::string::npos) << a.tekst << ": " << blad;
    }
  }
}

TEST(Network, TwoEndsTalkOnBothChannelsAndHearALeaving) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  // A second game on the same port is refused with the reason.
  Siec druga;
  EXPECT_FALSE(druga.sluchaj("127.0.0.1", port, blad));
  EXPECT_NE(blad.find("in use"), std::string::npos) << blad;
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  p.gosc.wyslij({4, 1, 2}, false);
  p.gosc.wyslij({1, 9}, true);
  ASSERT_TRUE(p.czekaj(0, Z_PAKIET));
  ASSERT_TRUE(p.czekaj(0, Z_PAKIET));
  ASSERT_EQ(p.dostal[0].size(), 2u);
  for (std::size_t i = 0; i < 2; i++) {
    const bool pewny = p.dostal[0][i] == std::vector<std::uint8_t>{1, 9};
    EXPECT_TRUE(pewny || p.dostal[0][i] == std::vector<std::uint8_t>({4, 1, 2}));
    EXPECT_EQ(p.kanaly[0][i], pewny ? 0 : 1);
  }
  p.gosc.rozlacz();
  EXPECT_TRUE(p.czekaj(0, Z_ROZLACZONO));
  EXPECT_FALSE(p.host.polaczony());
}

TEST(Network, AConnectNeverCompletedKeepsNoJoinerOut) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  // One datagram, a connect whose sender never answers again.
  Cudzy milczy(port);
  ASSERT_TRUE(milczy.p);
  ASSERT_TRUE(p.czekaj_az([&] { return p.host.laczacy() == 1; }));
  // A player still gets in, at once.
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  EXPECT_EQ(p.widziane[1][Z_ROZLACZONO], 0);
  // The silent one is dropped after a short bound; the player plays on.
  ASSERT_TRUE(p.czekaj_az([&] { return p.host.laczacy() == 0; }));
  EXPECT_TRUE(p.host.polaczony());
  EXPECT_TRUE(p.gosc.polaczony());
  p.gosc.wyslij({1, 7}, true);
  ASSERT_TRUE(p.czekaj(0, Z_PAKIET));
  EXPECT_EQ(p.dostal[0].back(), std::vector<std::uint8_t>({1, 7}));
}

TEST(Network, OneAddressHoldsTwoSlotsAtMost) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  JedenProcesor jeden;
  ASSERT_TRUE(jeden.ok);
  Cudzy a(port), b(port), c(port);
  // A datagram too long for ENet after the three connects: once the host has
  // counted it, it has taken all three.
  datagram(port, 5000);
  ASSERT_TRUE(p.czekaj_az([&] { return p.host.odrzucone() == 1; }));
  EXPECT_EQ(p.host.laczacy(), 2);
  ASSERT_TRUE(p.czekaj_az([&] { return a.ma_datagram() && b.ma_datagram(); }));
  EXPECT_FALSE(c.ma_datagram());
}

TEST(Network, APlayerNeverTakesMorePacketsThanTheGameSends) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  Cudzy wrogi(port);
  p.pompa = [&] { wrogi.sluz(); };
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj_az([&] { return wrogi.polaczony; }));
  // Its connection ends a second after the first of its packets goes
  // unanswered.
  enet_peer_timeout(wrogi.p, 8, 500, 1000);
  ASSERT_TRUE(enet_liczy);
  static std::vector<std::uint8_t> mib(1 << 20, 0x33);
  najwiekszy_blok = 0;
  ENetPacket *pk = enet_packet_create(mib.data(), mib.size(), ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE);
  ASSERT_EQ(enet_peer_send(wrogi.p, 0, pk), 0);
  ASSERT_TRUE(p.czekaj_az([&] { return wrogi.rozlaczony || !p.dostal[0].empty(); }));
  EXPECT_TRUE(wrogi.rozlaczony);
  EXPECT_TRUE(p.dostal[0].empty()) << p.dostal[0][0].size() << " bytes taken";
  EXPECT_LT(najwiekszy_blok, mib.size());
}

TEST(Network, ABitChangedOnTheWayIsNeverBelieved) {
  // One datagram carries a packet of each channel; the relay changes a bit of
  // one of them. The reliable one comes again whole; the other is lost.
  const std::vector<std::uint8_t> niepewny = {4, 'n', 'i', 'e', 'p', 'e', 'w', 'n', 'y', 0x01};
  const std::vector<std::uint8_t> pewny = {1, 'p', 'e', 'w', 'n', 'y', 0x02, 0x03, 0x04, 0x05};
  for (const bool zmien_pewny : {false, true}) {
    SCOPED_TRACE(zmien_pewny ? "the reliable packet changed" : "the unsequenced packet changed");
    const int port = wolny_port();
    Para p;
    std::string blad;
    ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
    Posrednik m(port);
    p.pompa = [&] { m.pompuj(); };
    ASSERT_TRUE(p.gosc.polacz("127.0.0.1", m.port, blad)) << blad;
    ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
    ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
    m.wzor = zmien_pewny ? pewny : niepewny;
    p.gosc.wyslij(niepewny, false);
    p.gosc.wyslij(pewny, true);
    p.gosc.wypchnij();
    ASSERT_TRUE(p.czekaj_az([&] {
      return std::find(p.dostal[0].begin(), p.dostal[0].end(), pewny) != p.dostal[0].end();
    }));
    EXPECT_TRUE(m.zmienil);
    for (const auto &b : p.dostal[0]) EXPECT_TRUE(b == pewny || b == niepewny) << b.size() << " bytes changed";
  }
}

TEST(Network, AControlPacketCountsOnlyWhenItCameReliable) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  Cudzy wrogi(port);
  p.pompa = [&] { wrogi.sluz(); };
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj_az([&] { return wrogi.polaczony; }));
  // In one datagram, in this order: what channel 0 must not take, then a
  // reliable packet that it takes.
  wrogi.wyslij({3, 0, 1}, 0, ENET_PACKET_FLAG_UNSEQUENCED);
  wrogi.wyslij({3, 0, 2}, 0, 0);
  wrogi.wyslij({3, 0, 3}, 0, ENET_PACKET_FLAG_RELIABLE);
  enet_host_flush(wrogi.h);
  ASSERT_TRUE(p.czekaj(0, Z_PAKIET));
  EXPECT_EQ(p.dostal[0], std::vector<std::vector<std::uint8_t>>({{3, 0, 3}}));
  EXPECT_EQ(p.kanaly[0], std::vector<int>({0}));
  EXPECT_EQ(p.host.odrzucone(), 2);
}

TEST(Network, EachEndSaysWhyTheOtherLeft) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  EXPECT_EQ(p.host.adres_innego(), "");
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  EXPECT_EQ(p.gosc.adres_innego(), "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(p.host.adres_innego().rfind("127.0.0.1:", 0), 0u) << p.host.adres_innego();
  // A second joiner while the player plays: refused, and told why.
  Trzecia druga;
  p.pompa = [&] { druga.sluz(); };
  ASSERT_TRUE(druga.s.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj_az([&] { return druga.widziane[Z_ROZLACZONO] > 0; }));
  EXPECT_EQ(druga.s.powod(), ROZ_ZAJETY);
  EXPECT_FALSE(druga.s.polaczony());
  EXPECT_TRUE(p.host.polaczony());
  EXPECT_EQ(p.widziane[0][Z_ROZLACZONO], 0);
  // Leaving, from either end: the host, then a new player.
  p.host.rozlacz();
  ASSERT_TRUE(p.czekaj(1, Z_ROZLACZONO));
  EXPECT_EQ(p.gosc.powod(), ROZ_ZAMKNIETE);
  EXPECT_EQ(p.gosc.adres_innego(), "");
  Trzecia trzeci;
  p.pompa = [&] { trzeci.sluz(); };
  ASSERT_TRUE(trzeci.s.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj_az([&] { return trzeci.s.polaczony(); }));
  trzeci.s.rozlacz();
  ASSERT_TRUE(p.czekaj(0, Z_ROZLACZONO));
  EXPECT_EQ(p.host.powod(), ROZ_ZAMKNIETE);
  EXPECT_EQ(p.host.adres_innego(), "");
}

// Spectators have slots of their own beside the player's: as many as the
// host takes (one more hears that it is full), never taken for the player
// nor reset as strangers; what one sends comes as its own, on the reliable
// channel only; each hears why it was dropped.
TEST(Network, SpectatorsHaveSlotsOfTheirOwnAndNeverSpeakForThePlayer) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad, 2)) << blad;
  Trzecia w[3];
  p.pompa = [&] {
    for (Trzecia &t : w) t.sluz();
  };
  for (Trzecia &t : w) ASSERT_TRUE(t.s.polacz("127.0.0.1", port, blad, true)) << blad;
  ASSERT_TRUE(p.czekaj_az([&] { return p.widzowie.size() == 2 && w[0].s.polaczony() + w[1].s.polaczony() + w[2].widziane[Z_ROZLACZONO] == 3; }));
  // Which of the three was refused: the one that is not connected.
  int pelny = 0;
  while (w[pelny].s.polaczony()) pelny++;
  EXPECT_EQ(w[pelny].s.powod(), ROZ_PELNY);
  EXPECT_EQ(p.host.widzow(), 2);
  EXPECT_FALSE(p.host.polaczony());
  // The player still comes in, and hears nothing of the spectators.
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  Trzecia &a = w[pelny == 0 ? 1 : 0], &b = w[pelny == 2 ? 1 : 2];
  a.s.wyslij({18, 1, 0, 5, 0, 0, 0}, true);  // a report: the spectator's own
  a.s.wyslij({4, 1, 2}, false);               // inputs: never taken from a spectator
  ASSERT_TRUE(p.czekaj(0, Z_WIDZ_PAKIET));
  ASSERT_TRUE(p.czekaj_az([&] { return p.host.odrzucone() == 1; }));
  EXPECT_EQ(p.od_widzow, std::vector<std::vector<std::uint8_t>>({{18, 1, 0, 5, 0, 0, 0}}));
  EXPECT_TRUE(p.dostal[0].empty());
  // Past a stranger's bound, both spectators are still there.
  const long long od = tg::ms_teraz();  // the real clock: the tests' C library's is virtual
  ASSERT_TRUE(p.czekaj_az([&] { return tg::ms_teraz() - od > 2500; }));
  EXPECT_EQ(p.host.widzow(), 2);
  EXPECT_TRUE(a.s.polaczony() && b.s.polaczony());
  // A packet to one of them; one dropped, the other leaving.
  p.host.wyslij_widzowi(p.widzowie[0], {17, 0, 1});
  p.host.wyslij_widzowi(p.widzowie[1], {17, 0, 1});
  ASSERT_TRUE(p.czekaj_az([&] { return a.dostal.size() == 1 && b.dostal.size() == 1; }));
  EXPECT_EQ(a.dostal[0], std::vector<std::uint8_t>({17, 0, 1}));
  EXPECT_EQ(p.host.adres_widza(p.widzowie[0]).rfind("127.0.0.1:", 0), 0u);
  p.host.rozlacz_widza(p.widzowie[0], true);
  p.host.rozlacz_widza(p.widzowie[1], true);
  ASSERT_TRUE(p.czekaj_az([&] { return a.widziane[Z_ROZLACZONO] + b.widziane[Z_ROZLACZONO] == 2; }));
  EXPECT_EQ(a.s.powod(), ROZ_WYRZUCONY);
  EXPECT_EQ(b.s.powod(), ROZ_WYRZUCONY);
  EXPECT_EQ(p.host.widzow(), 0);
  EXPECT_TRUE(p.host.polaczony());
  // A spectator that leaves by itself is heard of.
  Trzecia c;
  p.pompa = [&] { c.sluz(); };
  p.widziane[0][Z_WIDZ] = 0;
  ASSERT_TRUE(c.s.polacz("127.0.0.1", port, blad, true)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_WIDZ));
  ASSERT_TRUE(p.czekaj_az([&] { return c.s.polaczony(); }));
  c.s.rozlacz();
  ASSERT_TRUE(p.czekaj(0, Z_WIDZ_ODSZEDL));
  EXPECT_EQ(p.host.widzow(), 0);
}

TEST(Network, ATimeoutSaysWhetherTheOtherWasEverThere) {
  // Both at once: a joiner with no game behind its port, and a pair whose
  // joiner stops answering.
  const int port = wolny_port(), nikt = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  Trzecia sam;
  ASSERT_TRUE(sam.s.polacz("127.0.0.1", nikt, blad)) << blad;
  // The joiner of the pair is no longer served: only the host and the lone one.
  ASSERT_TRUE(az([&] { return sam.widziane[Z_ROZLACZONO] > 0 && p.widziane[0][Z_ROZLACZONO] > 0; },
                 [&] {
                   sam.sluz();
                   std::vector<std::uint8_t> b;
                   int kanal = -1;
                   for (Zdarzenie e; (e = p.host.obsluz(b, kanal)) != Z_NIC;) p.widziane[0][e]++;
                 }));
  EXPECT_EQ(sam.s.powod(), ROZ_BRAK_ODPOWIEDZI);
  EXPECT_EQ(p.host.powod(), ROZ_ZGUBIONY);
  EXPECT_EQ(sam.widziane[Z_POLACZONO], 0);
}

TEST(Network, TheSystemRefusingToSendEndsTheConnectionAndSaysWhy) {
  const int port = wolny_port();
  Para p;
  std::string blad;
  ASSERT_TRUE(p.host.sluchaj("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.gosc.polacz("127.0.0.1", port, blad)) << blad;
  ASSERT_TRUE(p.czekaj(0, Z_POLACZONO));
  ASSERT_TRUE(p.czekaj(1, Z_POLACZONO));
  // A datagram longer than ENet reads is no refusal: it is counted, and the
  // player plays on.
  datagram(port, 5000);
  p.gosc.wyslij({1, 8}, true);
  ASSERT_TRUE(p.czekaj_az([&] { return p.host.odrzucone() == 1 && !p.dostal[0].empty(); }));
  EXPECT_TRUE(p.host.polaczony());
  EXPECT_EQ(p.widziane[0][Z_ROZLACZONO], 0);
  // The host's socket no longer sends: its next packet is refused.
  const tg::gniazdo_t fd = gniazdo_na(port);
  ASSERT_NE(fd, zadne);
#ifdef _WIN32
  shutdown(fd, SD_SEND);
  const int blad_wysylania = WSAESHUTDOWN;
#else
  shutdown(fd, SHUT_WR);
  const int blad_wysylania = EPIPE;
#endif
  p.host.wyslij({1, 9}, true);
  ASSERT_TRUE(p.czekaj(0, Z_ROZLACZONO));
  EXPECT_EQ(p.host.powod(), ROZ_SIEC);
  EXPECT_EQ(p.host.blad_sieci(), slowa_bledu(blad_wysylania));
  EXPECT_FALSE(p.host.polaczony());
}
