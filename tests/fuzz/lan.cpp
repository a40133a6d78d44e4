// A fuzz target for what a search of the local network reads: each input is
// one datagram, read as a host's answer and as a joiner's question. Whatever
// arrives, nothing may crash or read outside it; an answer the checks take
// names a port and a name that write back to an answer no larger than the
// question, and that answer reads back to the same host.
#include <cstdint>
#include <cstdlib>

#include "online/lan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dane, size_t ile) {
  (void)to_pytanie(dane, ile);
  Gospodarz g;
  if (!czytaj_odpowiedz(dane, ile, g)) return 0;
  if (g.port < 1 || g.port > 65535) std::abort();
  const std::vector<std::uint8_t> b = odpowiedz(g.port, g.nazwa);
  if (b.size() > rozmiar_pytania) std::abort();
  Gospodarz h;
  if (!czytaj_odpowiedz(b.data(), b.size(), h) || h.port != g.port) std::abort();
  return 0;
}
