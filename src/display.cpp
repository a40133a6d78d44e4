// The display: opening a mode, the scaled copy to the screen, frame pacing,
// and the window's icon, class and title.
#include "display.h"

#include <allegro.h>
#include <xalleg.h>
#include <allegro/platform/aintunix.h>  // XLOCK, XUNLOCK
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "napisy.h"
#include "options.h"
#include "state.h"

// The library's X11 driver draws its window's icon from this XPM picture when
// it creates the window.
extern "C" void *allegro_icon;

namespace {

#include "zorkovider.xpm"  // zorkovider_xpm: the icon, 32x32, drawn by tools/art

const char *const tytul = "Zorko Vider";
// The window's class: its name and class, as the desktop entry's
// StartupWMClass names the class.
const char *const nazwa_klasy = "zorkovider", *const klasa_okna = "Zorkovider";

// Gives the window the game's class, title and icon where desktops look for
// them. The library's X11 driver names only its managed window, which it
// unmaps when fullscreen and shows a bare override-redirect window of the
// screen's size instead (_xwin.fs_window), holding the window drawn in: both
// get them here, after every mode set (a new fullscreen window each time).
// Only these two windows of the game's own: a window manager's frame around
// the managed window is the manager's, and may be gone at any moment.
void oznacz_okna() {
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

// Sets a w x h mode; keeps the window's title, class and icon.
bool tryb(int karta, int w = 640, int h = 480) {
  if (set_gfx_mode(karta, w, h, 0, 0) != 0) return false;
  set_window_title(tytul);
  oznacz_okna();
  return true;
}

// How the back buffer reaches the display: each pixel an n x n block, the
// picture's top left corner at (x, y); n 1 at (0, 0) is the plain copy.
struct Wyjscie {
  int n = 1;
  int x = 0, y = 0;
  BITMAP *duzy = nullptr;  // the 640n x 480n copy when n > 1
};
Wyjscie wyjscie;

// With --fps at a scale above 1, the last frame shown, so that the same
// frame again (a menu waiting for a key) is not enlarged and copied again:
// the copy of a 640n x 480n picture costs n x n times that of 640x480. The
// screen keeps what was shown (the library redraws its window from its own
// copy when the X server asks). `ostatnia_jest`: it holds the frame shown on
// the current display mode.
BITMAP *ostatnia = nullptr;
bool ostatnia_jest = false;

// Whether b is the frame last shown, with --fps at a scale above 1; when it is
// not, it becomes that frame.
bool ta_sama(BITMAP *b) {
  if (!opcje.fps || wyjscie.n == 1 || bitmap_color_depth(b) != 16) return false;
  if (!ostatnia) ostatnia = create_bitmap_ex(16, 640, 480);
  if (!ostatnia) return false;
  if (ostatnia_jest) {
    bool sama = true;
    for (int y = 0; y < 480 && sama; y++) sama = std::memcmp(ostatnia->line[y], b->line[y], 640 * 2) == 0;
    if (sama) return true;
  }
  blit(b, ostatnia, 0, 0, 0, 0, 640, 480);
  ostatnia_jest = true;
  return false;
}

// Sets the scaled display the command line asked for: a 640n x 480n window,
// or fullscreen at the desktop's own size with the largest scale that fits
// (at most the one asked for), the picture centred on black. Null when set,
// else why not.
const char *tryb_skalowany(bool pelny) {
  int dw = 0, dh = 0;
  const bool pulpit = get_desktop_resolution(&dw, &dh) == 0 && dw > 0 && dh > 0;
  const int miesci = pulpit ? najwieksza_skala(dw, dh) : 0;
  int n = opcje.skala;
  if (pelny) {
    if (!pulpit) return "the desktop's size is unknown";
    n = n ? std::min(n, miesci) : miesci;
    if (n < 1) return "the desktop is smaller than 640x480";
  } else if (n == 0) {
    n = std::max(miesci, 1);
  } else if (pulpit && n > std::max(miesci, 1)) {
    // A window larger than the desktop: the largest scale that fits, said once.
    static bool powiedziane = false;
    const int mniejsza = std::max(miesci, 1);
    // Named as the player gave it: on the command line, or in the settings file.
    const std::string skad = opcje.skala_z ? "scale = " + std::to_string(n) + " (" + czytelne(opcje.skala_z) + ")"
                                           : "--scale " + std::to_string(n);
    if (!powiedziane)
      std::fprintf(stderr,
                   "zorkovider: the %dx%d window of %s is larger than the %dx%d desktop; "
                   "showing the picture at scale %d\n",
                   640 * n, 480 * n, skad.c_str(), dw, dh, mniejsza);
    powiedziane = true;
    n = mniejsza;
  }
  const int w = pelny ? dw : 640 * n, h = pelny ? dh : 480 * n;
  // The enlargement's bitmap as przenies uses it, in the mode's depth (the
  // display's bitmap has it), so that the first frame need not make another.
  BITMAP *duzy = n > 1 ? duzy_bitmapa(get_color_depth(), 640, 480, n) : nullptr;
  if (n > 1 && !duzy) return "out of memory";
  if (!tryb(pelny ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED, w, h)) {
    if (duzy) destroy_bitmap(duzy);
    return allegro_error[0] ? allegro_error : "the display refused the mode";
  }
  if (wyjscie.duzy) destroy_bitmap(wyjscie.duzy);
  wyjscie = {n, (w - 640 * n) / 2, (h - 480 * n) / 2, duzy};
  ostatnia_jest = false;
  return nullptr;
}

// powieksz for bitmaps of the same depth whose pixels are P, at a scale known
// when compiled, which lets the compiler unroll the widening: each source line
// widened once, then copied to the n - 1 lines below it unless they are the
// same line in memory (see duzy_bitmapa).
template <typename P, int n>
void powieksz_razy(BITMAP *z, BITMAP *cel) {
  const int w = z->w, h = z->h;
  const std::size_t dl = std::size_t(w) * n * sizeof(P);
  for (int y = 0; y < h; y++) {
    const P *__restrict zr = reinterpret_cast<const P *>(z->line[y]);
    P *__restrict wiersz = reinterpret_cast<P *>(cel->line[y * n]);
    for (int x = 0; x < w; x++)
      for (int k = 0; k < n; k++) wiersz[x * n + k] = zr[x];
    for (int k = 1; k < n; k++)
      if (cel->line[y * n + k] != cel->line[y * n]) std::memcpy(cel->line[y * n + k], wiersz, dl);
  }
}

// powieksz_razy for scales 1 to 8.
template <typename P>
void powieksz_razy(BITMAP *z, BITMAP *cel, int n) {
  static void (*const skale[])(BITMAP *, BITMAP *) = {powieksz_razy<P, 1>, powieksz_razy<P, 2>, powieksz_razy<P, 3>,
                                                     powieksz_razy<P, 4>, powieksz_razy<P, 5>, powieksz_razy<P, 6>,
                                                     powieksz_razy<P, 7>, powieksz_razy<P, 8>};
  skale[n - 1](z, cel);
}

// A memory bitmap of depth g and size w x h in *b, kept from call to call and
// made anew when it is of another depth or size. False when it cannot be made.
bool miej_bitmape(BITMAP *&b, int g, int w, int h) {
  if (b && bitmap_color_depth(b) == g && b->w == w && b->h == h) return true;
  if (b) destroy_bitmap(b);
  b = create_bitmap_ex(g, w, h);
  return b != nullptr;
}

// The monotonic clock in nanoseconds.
std::int64_t teraz_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sleeps until the monotonic clock reads `kiedy` nanoseconds.
void spij_do(std::int64_t kiedy) {
  const timespec t{static_cast<time_t>(kiedy / 1000000000), static_cast<long>(kiedy % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

}  // namespace

std::vector<unsigned long> ikona_net(const char *const *xpm) {
  int w = 0, h = 0, kolory = 0, znaki = 0;
  if (!xpm || std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &kolory, &znaki) != 4 || w < 1 || h < 1 ||
      w > 1024 || h > 1024 || kolory < 1 || znaki < 1 || znaki > 4)
    return {};
  // Each colour line: its characters, then "c" and "None" or "#RRGGBB".
  std::vector<std::pair<std::string, unsigned long>> paleta;
  for (int i = 1; i <= kolory; i++) {
    const std::string linia = xpm[i];
    if (linia.size() < std::size_t(znaki)) return {};
    const std::size_t c = linia.find(" c ", znaki);
    if (c == std::string::npos) return {};
    const std::size_t od = linia.find_first_not_of(' ', c + 3);
    if (od == std::string::npos) return {};
    const std::string wartosc = linia.substr(od);
    unsigned long argb = 0;  // None: transparent
    if (wartosc.size() == 7 && wartosc[0] == '#')
      argb = 0xFF000000ul | std::strtoul(wartosc.c_str() + 1, nullptr, 16);
    else if (wartosc != "None")
      return {};
    paleta.emplace_back(linia.substr(0, znaki), argb);
  }
  std::vector<unsigned long> out{static_cast<unsigned long>(w), static_cast<unsigned long>(h)};
  for (int y = 0; y < h; y++) {
    const char *wiersz = xpm[1 + kolory + y];
    if (std::strlen(wiersz) < std::size_t(w * znaki)) return {};
    for (int x = 0; x < w; x++) {
      const std::string klucz(wiersz + x * znaki, znaki);
      const auto it = std::find_if(paleta.begin(), paleta.end(), [&](const auto &p) { return p.first == klucz; });
      if (it == paleta.end()) return {};
      out.push_back(it->second);
    }
  }
  return out;
}

void przygotuj_okno() {
  allegro_icon = const_cast<char **>(zorkovider_xpm);
  xwin_set_window_name(nazwa_klasy, klasa_okna);
}

void nazwij_okno() { set_window_title(tytul); }

void brak_ekranu() {
  std::fprintf(stderr, "zorkovider: cannot open the display (640x480, 16-bit colour): %s\n", allegro_error);
}

bool tryb_ekranu(bool pelny) {
  static bool powiedziane = false;
  if (opcje.skala != 1) {
    const char *powod = tryb_skalowany(pelny);
    if (!powod) return true;
    if (!powiedziane)
      std::fprintf(stderr, "zorkovider: the scaled %s cannot be set (%s); showing the picture at 640x480\n",
                   pelny ? "fullscreen display" : "window", powod);
    powiedziane = true;
  }
  if (!tryb(pelny ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED)) return false;
  if (wyjscie.duzy) destroy_bitmap(wyjscie.duzy);
  wyjscie = {};
  return true;
}

int najwieksza_skala(int szer, int wys) { return std::clamp(std::min(szer / 640, wys / 480), 0, 8); }

bool otworz_ekran() {
  // Fullscreen first, and a window when fullscreen is not to be had here;
  // the other way round after --window.
  const bool okno_najpierw = opcje.ekran == 2;
  for (const bool pelny : {!okno_najpierw, okno_najpierw}) {
    if (tryb_ekranu(pelny)) {
      full_sc = pelny ? 1 : 0;
      return true;
    }
  }
  return false;
}

void powieksz(BITMAP *z, BITMAP *cel, int n) {
  const int g = bitmap_color_depth(cel);
  if (bitmap_color_depth(z) != g) {
    // The enlargement copies pixels as they are: convert the colours first,
    // once per pixel of z.
    static BITMAP *tu = nullptr;
    if (!miej_bitmape(tu, g, z->w, z->h)) return;
    blit(z, tu, 0, 0, 0, 0, z->w, z->h);
    powieksz(tu, cel, n);
    return;
  }
  if (n >= 1 && n <= 8 && (g == 15 || g == 16))
    powieksz_razy<std::uint16_t>(z, cel, n);
  else if (n >= 1 && n <= 8 && g == 32)
    powieksz_razy<std::uint32_t>(z, cel, n);
  else
    stretch_blit(z, cel, 0, 0, z->w, z->h, 0, 0, z->w * n, z->h * n);
}

BITMAP *duzy_bitmapa(int g, int w, int h, int n) {
  BITMAP *d = create_bitmap_ex(g, w * n, h * n);
  if (d)
    for (int y = 0; y < d->h; y++) d->line[y] = d->line[y / n * n];
  return d;
}

void przenies(BITMAP *b, BITMAP *cel, int n, int x, int y, BITMAP *&duzy) {
  if (n == 1) {
    blit(b, cel, 0, 0, x, y, b->w, b->h);
    return;
  }
  // Enlarged in cel's own depth, the copy to cel converts no colour; the
  // enlargement converts them first, at b's size. Should no such bitmap be
  // had, the one there is serves, and the copy to cel converts.
  const int g = bitmap_color_depth(cel);
  if (!duzy || bitmap_color_depth(duzy) != g || duzy->line[1] != duzy->line[0]) {
    if (BITMAP *nowy = duzy_bitmapa(g, b->w, b->h, n)) {
      if (duzy) destroy_bitmap(duzy);
      duzy = nowy;
    }
  }
  if (!duzy) return;
  powieksz(b, duzy, n);
  blit(duzy, cel, 0, 0, x, y, b->w * n, b->h * n);
}

void pokaz(BITMAP *b) {
  tempo();
  if (!screen) return;
  if (ta_sama(b)) return;
  przenies(b, screen, wyjscie.n, wyjscie.x, wyjscie.y, wyjscie.duzy);
}

void tempo() {
  static std::int64_t termin = 0;  // when the next frame is due
  if (!opcje.fps) return;
  const std::int64_t okres = 1000000000 / opcje.fps;
  const std::int64_t teraz = teraz_ns();
  if (teraz >= termin) {
    // Late, or the first frame: the next one is due a whole period from now,
    // with no hurry to catch up.
    termin = teraz + okres;
    return;
  }
  spij_do(termin);
  termin += okres;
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
  if (host.empty() || host == "unix") {
    // A local server: its socket takes the connection, or none is there.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", n);
    const int gniazdo = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool slucha = gniazdo >= 0 && connect(gniazdo, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (gniazdo >= 0) close(gniazdo);
    if (slucha) return "the X server at " + s + " refused the connection (see XAUTHORITY, and xhost on that server)";
    return "no X server answers at " + s;
  }
  return "no X server at " + s + " lets the game in (none answers there, or it refused the connection)";
}
