// The system's side of the router's port mapping (router.h): the protocols'
// calls, each bounded in time (about 2 s a protocol). router_upnp.cpp over
// libnatpmp and miniupnpc; router_brak.cpp where the build has neither (it
// asks nothing). Called only by the mapping's thread (router.cpp).
#pragma once

#include "online/router.h"

// Asks for a mapping of UDP `port` to this machine, NAT-PMP first, then
// UPnP-IGD; fills m (its stan, and what the router said). Returns the lease
// in seconds to renew at half of (0: none to renew).
int router_otworz(int port, Mapa &m);

// Renews the mapping made, by the protocol that made it; fills m again.
// Returns the new lease (0: none to renew).
int router_odnow(int port, Mapa &m);

// Removes the mapping made.
void router_zamknij(int port);
