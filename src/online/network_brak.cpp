// The network where the build has no network library (Windows): Siec
// opens nothing, so --host and --join say that online play is not in this
// build (online.cpp) and end the game.
#include "online/network.h"

bool siec_jest() { return false; }

Siec::~Siec() {}

bool Siec::sluchaj(const std::string &, int, std::string &blad, int) {
  blad = "no network in this build";
  return false;
}

bool Siec::polacz(const std::string &n, int p, std::string &blad, bool) { return sluchaj(n, p, blad); }

Zdarzenie Siec::obsluz(std::vector<std::uint8_t> &, int &) { return Z_NIC; }

void Siec::wyslij(const std::vector<std::uint8_t> &, bool) {}

void Siec::wypchnij() {}

void Siec::rozlacz() {}

int Siec::laczacy() const { return 0; }

std::string Siec::adres_innego() const { return {}; }

int Siec::widzow() const { return 0; }

void Siec::wyslij_widzowi(int, const std::vector<std::uint8_t> &) {}

void Siec::rozlacz_widza(int, bool) {}

void Siec::rozlacz_widzow() {}

std::string Siec::adres_widza(int) const { return {}; }
