// Hosts on the local network (lan.h): the search itself, the same on every
// system, over the system's networks and socket (lan_os.h): the question
// every 250 ms, the answers read and checked, each host kept once. The
// question and the answer: lan.cpp.
#include <algorithm>
#include <chrono>
#include <string>

#include "online/lan.h"
#include "online/lan_os.h"

namespace {

// The question goes out again this often while the search lasts, so that
// one lost datagram loses no host.
constexpr int co_ile_pytanie = 250;  // ms
// At most this many datagrams are read in one search: a flood of them ends
// it with what came before.
constexpr int najwiecej_datagramow = 400;

bool w_sieciach(const std::vector<Siec4> &s, std::uint32_t adres) {
  return std::any_of(s.begin(), s.end(), [&](const Siec4 &n) { return ((adres ^ n.adres) & n.maska) == 0; });
}

std::string tekst_adresu(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
         "." + std::to_string(a & 0xff);
}

}  // namespace

bool w_moich_sieciach(std::uint32_t adres) { return w_sieciach(moje_sieci(), adres); }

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
  GniazdoLan g;
  if (!g.otwarte()) {
    blad = "cannot open a UDP socket: " + slowa_bledu(g.blad());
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
        if (const int e = g.wyslij(a, port, q.data(), q.size()); e == 0)
          wyslane++;
        else
          ostatni_blad = e;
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
    std::uint8_t b[128];
    std::uint32_t od = 0;
    const long n = g.odbierz(static_cast<int>(std::clamp<long long>(czekaj, 0, co_ile_pytanie)), b, sizeof b, od);
    if (n < 0) continue;
    datagramy++;
    Gospodarz h;
    if (!w_sieciach(sieci, od) || !czytaj_odpowiedz(b, static_cast<std::size_t>(n), h)) continue;
    h.adres = tekst_adresu(od);
    if (std::none_of(znalezione.begin(), znalezione.end(),
                     [&](const Gospodarz &z) { return z.adres == h.adres && z.port == h.port; }))
      znalezione.push_back(h);
  }
  return true;
}

bool szukaj_gospodarzy(int port, int ms, std::vector<Gospodarz> &znalezione, std::string &blad) {
  return pytaj(port, ms, adresy_rozgloszen(), znalezione, blad);
}
