// The shell's Windows side: no library there writes lines of its own, and the
// desktop is always there.
#include "shell_os.h"

void ucisz_system() {}

const char *bez_ekranu() { return "the library found no DirectX display"; }
