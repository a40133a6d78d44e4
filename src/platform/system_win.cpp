// The system's Windows side: no library there writes lines of its own, and the
// desktop is always there.
#include "platform/system.h"

void ucisz_system() {}

std::string bez_ekranu(const char *blad) {
  return blad && *blad ? blad : "the library found no DirectX display";
}
