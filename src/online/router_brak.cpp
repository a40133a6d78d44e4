// The router's port mapping where the build has no router libraries
// (Windows): nothing is asked (router_os.h).
#include "online/router_os.h"

int router_otworz(int, Mapa &m) {
  m.stan = M_NIE_PYTA;
  m.powod = "port mapping is not in this build";
  return 0;
}

int router_odnow(int port, Mapa &m) { return router_otworz(port, m); }

void router_zamknij(int) {}
