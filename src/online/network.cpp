// The network's portable part (network.h): the address a player writes.
#include "online/network.h"

#include "base/napisy.h"
#include "base/options.h"

// Fills nazwa and port before its checks are done, so after false they may hold partial values.
bool rozbierz_adres(const std::string &t, bool sam_port, int domyslny, std::string &nazwa, int &port,
                    std::string &blad) {
  port = domyslny;
  nazwa = t;
  if (t.empty()) {
    blad = "an empty address";
    return false;
  }
  // The first and last colon differ only when there are two or more, as in "::1".
  if (t[0] == '[' || t.find(':') != t.rfind(':')) {
    blad = "'" + czytelne(t) + "' is an IPv6 address: online play speaks IPv4 only (name an IPv4 address or a host name)";
    return false;
  }
  const std::size_t dwukropek = t.find(':');
  std::string p;
  if (dwukropek != std::string::npos) {
    nazwa = t.substr(0, dwukropek);
    p = t.substr(dwukropek + 1);
  } else if (sam_port && t.find_first_not_of("0123456789") == std::string::npos) {
    // With sam_port, "29240" is port 29240 and no name; without it, the same text stays a host
    // name on domyslny.
    nazwa.clear();
    p = t;
  }
  // "host:" has an empty p but still goes through the number check, instead of quietly keeping
  // domyslny.
  if (!p.empty() || dwukropek != std::string::npos) {
    if (!liczba(p.c_str(), 1, 65535, port)) {
      blad = "a port is a whole number from 1 to 65535, not '" + czytelne(p) + "'";
      return false;
    }
  }
  // ":5000" passes only with sam_port, where sluchaj takes the empty name as every address.
  if (nazwa.empty() && !sam_port) {
    blad = "'" + czytelne(t) + "' names no host";
    return false;
  }
  return true;
}
