// The display's X11 side: the window's icon, class and title where desktops
// look for them, set through Xlib on the library's windows.
#include <allegro.h>
#include <xalleg.h>
#include <allegro/platform/aintunix.h>  // XLOCK, XUNLOCK
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/napisy.h"
#include "base/options.h"
#include "platform/display.h"
#include "platform/display_os.h"

// The library's X11 driver draws its window's icon from this XPM picture when
// it creates the window.
extern "C" void *allegro_icon;

namespace {

#include "zorkovider.xpm"  // zorkovider_xpm: the icon, 32x32, drawn by tools/art

// The window's class: its name and class, as the desktop entry's
// StartupWMClass names the class.
const char *const nazwa_klasy = "zorkovider", *const klasa_okna = "Zorkovider";

// sledz_przerysowania's routines, and the library X11 driver's routine that
// redraws part of the window from its own copy of the screen, which ours wraps.
void (*po_dotknieciu)() = nullptr;
bool (*czy_wlasna)() = nullptr;
void (*przerysuj_biblioteki)(int, int, int, int) = nullptr;

// Stands in for the library's window redraw: on the library's input thread
// for an expose, or on the main thread inside the game's own copy.
void przerysuj(int x, int y, int w, int h) {
  if (po_dotknieciu && !(czy_wlasna && czy_wlasna())) po_dotknieciu();
  if (przerysuj_biblioteki) przerysuj_biblioteki(x, y, w, h);
}

}  // namespace

void sledz_przerysowania(void (*dotkniety)(), bool (*wlasna)()) {
  po_dotknieciu = dotkniety;
  czy_wlasna = wlasna;
  if (!_xwin.display) return;  // no X11 display: the tests
  XLOCK();
  if (_xwin_window_redrawer != przerysuj) {
    przerysuj_biblioteki = _xwin_window_redrawer;
    _xwin_window_redrawer = przerysuj;
  }
  XUNLOCK();
}

// Gives the window the game's class, title and icon where desktops look for
// them. The library's X11 driver names only its managed window, which it
// unmaps when fullscreen and shows a bare override-redirect window of the
// screen's size instead (_xwin.fs_window), holding the window drawn in: both
// get them here, after every mode set (a new fullscreen window each time).
// Only these two windows of the game's own: a window manager's frame around
// the managed window is the manager's, and may be gone at any moment.
void oznacz_okna(const char *tytul) {
  if (!_xwin.display) return;  // no X11 display: the tests
  static const std::vector<unsigned long> ikona = ikona_net(zorkovider_xpm);
  XLOCK();
  Display *d = _xwin.display;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom nazwa = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom net_ikona = XInternAtom(d, "_NET_WM_ICON", False);
  XClassHint klasa{const_cast<char *>(nazwa_klasy), const_cast<char *>(klasa_okna)};
  const Window widoczne = _xwin.fs_window;
  if (widoczne && widoczne != _xwin.wm_window && _xwin.wm_window) {
    // The managed window's hints, with the icon the library drew from allegro_icon.
    if (XWMHints *wskazowki = XGetWMHints(d, _xwin.wm_window)) {
      XSetWMHints(d, widoczne, wskazowki);
      XFree(wskazowki);
    }
  }
  for (const Window w : {_xwin.wm_window, widoczne}) {
    if (!w) continue;
    XSetClassHint(d, w, &klasa);
    XStoreName(d, w, tytul);
    XChangeProperty(d, w, nazwa, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char *>(tytul),
                    static_cast<int>(std::strlen(tytul)));
    if (!ikona.empty())
      XChangeProperty(d, w, net_ikona, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(ikona.data()), static_cast<int>(ikona.size()));
  }
  XFlush(d);
  XUNLOCK();
}

void przygotuj_okno() {
  allegro_icon = const_cast<char **>(zorkovider_xpm);
  xwin_set_window_name(nazwa_klasy, klasa_okna);
}
std::string czemu_bez_x(const char *nazwa, const char *blad) {
  if (!nazwa || !*nazwa) return "DISPLAY is not set";
  const std::string d = nazwa, gdzie = "DISPLAY=" + czytelne(d);
  // [HOST]:NUMBER[.SCREEN]
  const std::size_t dwukropek = d.rfind(':');
  const std::string host = dwukropek == std::string::npos ? "" : d.substr(0, dwukropek);
  const std::string reszta = dwukropek == std::string::npos ? "" : d.substr(dwukropek + 1);
  const std::size_t kropka = reszta.find('.');
  const std::string numer = reszta.substr(0, kropka);
  int n = 0, ekran = 0;
  if (dwukropek == std::string::npos || !liczba(numer.c_str(), 0, 65535, n))
    return gdzie + " names no display (that is :NUMBER or HOST:NUMBER, such as :0)";
  const std::string serwer = host + ":" + numer, s = czytelne(serwer);
  if (Display *x = XOpenDisplay(serwer.c_str())) {
    const int ile = ScreenCount(x);
    XCloseDisplay(x);
    if (kropka != std::string::npos && (!liczba(reszta.c_str() + kropka + 1, 0, 65535, ekran) || ekran >= ile))
      return "the X server at " + s + " has no screen " + czytelne(reszta.substr(kropka + 1)) + " (it has " +
             (ile == 1 ? std::string("only screen 0") : "screens 0 to " + std::to_string(ile - 1)) + ")";
    return blad && *blad ? czytelne(blad) : "the X server at " + s + " answers, but the library cannot start on it";
  }
  // Out of file descriptors, no server could even be tried.
  const int gniazdo = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (gniazdo < 0 && (errno == EMFILE || errno == ENFILE))
    return "no file descriptor left to reach the X server at " + s + " (" + std::strerror(errno) + ")";
  if (host.empty() || host == "unix") {
    // A local server: its socket takes the connection, or none is there.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", n);
    const bool slucha = gniazdo >= 0 && connect(gniazdo, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (gniazdo >= 0) close(gniazdo);
    if (slucha) return "the X server at " + s + " refused the connection (see XAUTHORITY, and xhost on that server)";
    return "no X server answers at " + s;
  }
  if (gniazdo >= 0) close(gniazdo);
  return "no X server at " + s + " lets the game in (none answers there, or it refused the connection)";
}

