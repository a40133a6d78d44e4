// Online play where the build has no network library (Windows): --host and
// --join say so and end the game.
#include <cstdio>

#include "online.h"

int otworz_siec() {
  std::fprintf(stderr, "zorkovider: online play (--host, --join) is not in this build of the game\n");
  return 2;
}

int gra_online(BITMAP *) { return 2; }
