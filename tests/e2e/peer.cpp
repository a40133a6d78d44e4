// A hostile peer of online play for the end-to-end tests, on the game's own
// network code (so its packets pass the network's checks) and the loopback
// only: it says what the game would not.
//
//   zorko_peer join HOST:PORT HOW N   connects N times in a row, each time
//       behaving as HOW says until the host drops it (at most 5 s a time)
//   zorko_peer host PORT HOW          waits for one joiner on 127.0.0.1:PORT
//       and answers it as HOW says, until it leaves (at most 30 s)
//
// HOW: version (a hello of another version), game (a hello of another
// game), delay (a hello with an input delay out of range), silent (no hello
// at all), close (the connection closed at once), nostart (a good hello and
// ready, and never a match: the host's side only).
// Prints "ready" on stdout once listening (host) and "done" at the end.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "online/network.h"
#include "online/packets.h"

namespace {

using zegar = std::chrono::steady_clock;

// The hello HOW says, or none.
std::vector<std::uint8_t> witaj_jak(const std::string &jak) {
  Pakiet p = witaj(2);
  if (jak == "version") p.poboczna++;
  std::vector<std::uint8_t> b = zapisz_pakiet(p);
  if (jak == "game") std::memcpy(b.data() + 1, "XXXX", 4);
  if (jak == "delay") b[8] = 99;
  return b;
}

// Serves s until it disconnects or `sekundy` pass; answers a connection as HOW
// says. Returns whether the other side disconnected.
bool sluz(Siec &s, const std::string &jak, double sekundy) {
  const auto koniec = zegar::now() + std::chrono::duration<double>(sekundy);
  std::vector<std::uint8_t> b;
  int kanal = 0;
  while (zegar::now() < koniec) {
    for (Zdarzenie z; (z = s.obsluz(b, kanal)) != Z_NIC;) {
      if (z == Z_ROZLACZONO) return true;
      if (z == Z_POLACZONO) {
        if (jak == "close") {
          s.rozlacz();
          return true;
        }
        if (jak != "silent") s.wyslij(witaj_jak(jak), true);
        if (jak == "nostart") {
          Pakiet g;
          g.rodzaj = K_GOTOW;
          g.mecz = 1;
          s.wyslij(zapisz_pakiet(g), true);
        }
      }
    }
    s.wypchnij();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zorko_peer join HOST:PORT HOW N | host PORT HOW\n");
    return 2;
  }
  const std::string rola = argv[1], jak = argv[3];
  std::string nazwa, blad;
  int port = 0;
  if (!rozbierz_adres(argv[2], rola == "host", port_domyslny, nazwa, port, blad)) {
    std::fprintf(stderr, "zorko_peer: %s\n", blad.c_str());
    return 2;
  }
  if (rola == "host") {
    Siec s;
    if (!s.sluchaj("127.0.0.1", port, blad)) {
      std::fprintf(stderr, "zorko_peer: %s\n", blad.c_str());
      return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    sluz(s, jak, 30);
  } else {
    const int razy = argc > 4 ? std::atoi(argv[4]) : 1;
    for (int i = 0; i < razy && i < 100; i++) {
      Siec s;
      if (!s.polacz(nazwa, port, blad)) {
        std::fprintf(stderr, "zorko_peer: %s\n", blad.c_str());
        return 3;
      }
      sluz(s, jak, 5);
    }
  }
  std::printf("done\n");
  return 0;
}
