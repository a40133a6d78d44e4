// Hosts on the local network where the build has no network (lan_os.h): no
// network of this machine to search or answer, no socket, no name.
#include "online/lan_os.h"

#include "online/lan.h"

std::string slowa_bledu(int e) { return "error " + std::to_string(e); }

std::vector<Siec4> moje_sieci() { return {}; }

std::string nazwa_maszyny() { return {}; }

std::vector<std::uint32_t> adresy_rozgloszen() { return {}; }

GniazdoLan::GniazdoLan() : blad_(0) {}

GniazdoLan::~GniazdoLan() {}

int GniazdoLan::wyslij(std::uint32_t, int, const std::uint8_t *, std::size_t) { return 0; }

long GniazdoLan::odbierz(int, std::uint8_t *, std::size_t, std::uint32_t &) { return -1; }
