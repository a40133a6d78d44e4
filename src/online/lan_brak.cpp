// Hosts on the local network where the build has no network (Windows): no
// search, no network of this machine, no name to answer with (lan.h).
#include "online/lan.h"

bool w_moich_sieciach(std::uint32_t) { return false; }

std::string nazwa_maszyny() { return {}; }

std::vector<std::uint32_t> adresy_rozgloszen() { return {}; }

bool pytaj(int, int, const std::vector<std::uint32_t> &, std::vector<Gospodarz> &znalezione, std::string &blad) {
  znalezione.clear();
  blad = "not in this build";
  return false;
}

bool szukaj_gospodarzy(int port, int ms, std::vector<Gospodarz> &znalezione, std::string &blad) {
  return pytaj(port, ms, {}, znalezione, blad);
}
