// The host's home router asked to open the host's UDP port to the internet
// while it waits: NAT-PMP first, then UPnP-IGD (WANIPConnection:1 or :2),
// each bounded in time, on a thread of its own so that no answer (or none)
// can hold the frame loop. The mapping is renewed before its lease ends and
// removed when the game leaves; a crash leaves only a lease that runs out by
// itself. What the router said is read by the session for its screen and
// its line on stderr (online.cpp).
#pragma once

#include <cstdint>
#include <string>

// Where the mapping stands.
enum StanMapy : std::uint8_t {
  M_PYTA,      // asking the router (the thread runs)
  M_OTWARTY,   // mapped: zewnetrzny and port_zewnetrzny are what to tell the other player
  M_BRAK,      // no router answered (powod says which protocols were tried)
  M_ODMOWA,    // a router answered but did not open the port (powod: its reason)
  M_NIE_PYTA   // not asked: turned off, a loopback address, or not in this build (powod)
};

struct Mapa {
  StanMapy stan = M_NIE_PYTA;
  std::string protokol;           // "NAT-PMP" or "UPnP"
  std::string zewnetrzny;         // the router's outside address, "a.b.c.d"
  int port_zewnetrzny = 0;        // the outside port the router opened
  std::string lokalny;            // this machine's address on the home network
  bool zewnetrzny_prywatny = false;  // the outside address is itself private or shared:
                                     // 10/8, 172.16/12, 192.168/16, 100.64/10 (a second router)
  std::string powod;              // why not, in words
};

// Whether an IPv4 address (host byte order) is private or shared, as above.
bool adres_prywatny(std::uint32_t adres);

// Starts asking for a mapping of UDP `port` to this machine; returns at once.
// Host only, once.
void mapuj_port(int port);

// What the router has said so far (a copy; cheap).
Mapa mapa();

// Removes the mapping made, if any, and ends the thread, within a bounded
// time (about 2 s); called when the session ends, however it ends.
void zwolnij_port();
