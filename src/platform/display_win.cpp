// The display's Windows side: the library's window takes its icon from the
// executable's resource "allegro_icon" (packaging/windows/zorkovider.rc) and
// its title from set_window_title; there is no window class to name.
#include "platform/display.h"
#include "platform/display_os.h"

void oznacz_okna(const char *) {}

void sledz_przerysowania(void (*)(), bool (*)()) {}

void przygotuj_okno() {}
