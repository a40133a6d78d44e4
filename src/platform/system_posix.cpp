// The system's Linux side: ALSA's error lines kept quiet, and why there is no
// X11 display.
#include <alsa/asoundlib.h>

#include <cstdlib>

#include "platform/display.h"
#include "platform/system.h"

namespace {

// The sound library's own error lines, kept from the terminal: the game says
// in its own words when it runs without sound.
void bez_alsy(const char *, int, const char *, int, const char *, ...) {}

}  // namespace

void ucisz_system() { snd_lib_error_set_handler(bez_alsy); }

std::string bez_ekranu(const char *blad) { return czemu_bez_x(std::getenv("DISPLAY"), blad); }
