// The display: opening a mode, the scaled copy to the screen, frame pacing,
// and the window's icon, class and title.
#include "display.h"

#include <allegro.h>
#include <xalleg.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "options.h"
#include "state.h"

// The library's X11 driver draws its window's icon from this XPM picture when
// it creates the window.
extern "C" void *allegro_icon;

namespace {

#include "zorkovider.xpm"  // zorkovider_xpm: the icon, 32x32, drawn by tools/art

const char *const tytul = "Zorko Vider";

// Sets a w x h mode; keeps the window's title.
bool tryb(int karta, int w = 640, int h = 480) {
  if (set_gfx_mode(karta, w, h, 0, 0) != 0) return false;
  set_window_title(tytul);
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
  }
  const int w = pelny ? dw : 640 * n, h = pelny ? dh : 480 * n;
  BITMAP *duzy = n > 1 ? create_bitmap(640 * n, 480 * n) : nullptr;
  if (n > 1 && !duzy) return "out of memory";
  if (!tryb(pelny ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED, w, h)) {
    if (duzy) destroy_bitmap(duzy);
    return allegro_error[0] ? allegro_error : "the display refused the mode";
  }
  if (wyjscie.duzy) destroy_bitmap(wyjscie.duzy);
  wyjscie = {n, (w - 640 * n) / 2, (h - 480 * n) / 2, duzy};
  return nullptr;
}

// powieksz for 16-bit bitmaps at a scale known when compiled, which lets the
// compiler unroll the widening: each source line widened once, then copied to
// the n - 1 lines below it.
template <int n>
void powieksz_razy(BITMAP *z, BITMAP *cel) {
  const std::size_t dl = std::size_t(z->w) * n * sizeof(std::uint16_t);
  for (int y = 0; y < z->h; y++) {
    const auto *zr = reinterpret_cast<const std::uint16_t *>(z->line[y]);
    auto *wiersz = reinterpret_cast<std::uint16_t *>(cel->line[y * n]);
    for (int x = 0; x < z->w; x++)
      for (int k = 0; k < n; k++) wiersz[x * n + k] = zr[x];
    for (int k = 1; k < n; k++) std::memcpy(cel->line[y * n + k], wiersz, dl);
  }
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

void przygotuj_okno() {
  allegro_icon = const_cast<char **>(zorkovider_xpm);
  xwin_set_window_name("zorkovider", "Zorkovider");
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
  if (bitmap_color_depth(z) != bitmap_color_depth(cel)) {
    // The enlargement copies pixels as they are: convert the colours first.
    BITMAP *tu = create_bitmap_ex(bitmap_color_depth(cel), z->w, z->h);
    if (!tu) return;
    blit(z, tu, 0, 0, 0, 0, z->w, z->h);
    powieksz(tu, cel, n);
    destroy_bitmap(tu);
    return;
  }
  if (bitmap_color_depth(z) != 16 || n < 1 || n > 8) {
    stretch_blit(z, cel, 0, 0, z->w, z->h, 0, 0, z->w * n, z->h * n);
    return;
  }
  static void (*const skale[])(BITMAP *, BITMAP *) = {powieksz_razy<1>, powieksz_razy<2>, powieksz_razy<3>,
                                                     powieksz_razy<4>, powieksz_razy<5>, powieksz_razy<6>,
                                                     powieksz_razy<7>, powieksz_razy<8>};
  skale[n - 1](z, cel);
}

void pokaz(BITMAP *b) {
  tempo();
  if (!screen) return;
  if (wyjscie.n == 1) {
    blit(b, screen, 0, 0, wyjscie.x, wyjscie.y, 640, 480);
    return;
  }
  powieksz(b, wyjscie.duzy, wyjscie.n);
  blit(wyjscie.duzy, screen, 0, 0, wyjscie.x, wyjscie.y, 640 * wyjscie.n, 480 * wyjscie.n);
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
