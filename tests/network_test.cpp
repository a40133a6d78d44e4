// The network of online play: addresses as the player writes them, and two
// ends in one process over the loopback (127.0.0.1 only): connecting, both
// channels, a port in use, leaving. A peer gone silent and an address with no
// game behind it take ENet's timeouts, seconds: the end-to-end test
// (online.e2e_online) has them, with the real game.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "online/network.h"

namespace {

struct Adres {
  const char *tekst;
  bool sam_port;
  bool dobry;
  const char *nazwa;
  int port;
  const char *blad;  // a piece of the reason
};

// A UDP port of the loopback that nothing holds now.
int wolny_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t dl = sizeof a;
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &dl);
  close(s);
  return ntohs(a.sin_port);
}

// Serves both ends until `ktora` has seen event z (each event seen counts
// once), for at most 10 s; the packets received are kept.
struct Para {
  Siec host, gosc;
  std::vector<std::vector<std::uint8_t>> dostal[2];
  std::vector<int> kanaly[2];
  int widziane[2][4] = {};

  bool czekaj(int ktora, Zdarzenie z) {
    for (int i = 0; i < 10000; i++) {
      if (widziane[ktora][z] > 0) {
        widziane[ktora][z]--;
        return true;
      }
      for (int k = 0; k < 2; k++) {
        Siec &s = k == 0 ? host : gosc;
        std::vector<std::uint8_t> b;
        int kanal = -1;
        for (Zdarzenie e; (e = s.obsluz(b, kanal)) != Z_NIC;) {
          if (e == Z_PAKIET) {
            dostal[k].push_back(b);
            kanaly[k].push_back(kanal);
          }
          widziane[k][e]++;
        }
      }
      usleep(1000);
    }
    return false;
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
