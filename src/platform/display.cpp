// The display: opening a mode, the scaled copy to the screen, frame pacing,
// and the window's icon, class and title.
#include "platform/display.h"

#include <allegro.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/napisy.h"
#include "base/options.h"
#include "base/state.h"
#include "platform/display_os.h"

namespace {

const char *const tytul = "Zorko Vider";

// Set by bez_tempa: the caller paces the frames, as if --fps were not given.
bool cudze_tempo = false;

// --fps's frames a second, 0 when unthrottled or paced by the caller.
int fps() { return cudze_tempo ? 0 : opcje.fps; }

// Under --fps or at a scale above 1, the frame last shown, so that only what
// differs from it is enlarged and copied: the copy of a 640n x 480n picture
// costs n x n times that of 640x480, and most of a match frame is the same
// as the one before. `ostatnia_jest`: the screen holds it, on the current
// display mode; else the next frame is copied whole. (The library's X11
// driver redraws an exposed window from its own copy of the screen; the
// whole frame after an expose does not rely on it.)
BITMAP *ostatnia = nullptr;
bool ostatnia_jest = false;

// Whether the screen may have lost what was shown since the last copy: an
// expose, a switch back to the game. Set on the library's threads, read by
// pokaz, which then copies the whole frame.
std::atomic<bool> tkniety{false};

// Set on the main thread while pokaz copies to the screen: the library's
// window redraws this copy causes are no sign of anything touching it.
thread_local bool w_kopii = false;

// Whether a redraw of the window comes from the game's own copy (sledz_przerysowania).
bool wlasna_kopia() { return w_kopii; }

// After every mode set, where pokaz may copy only what changed (--fps or
// --scale): the library's signs that something may have touched the screen
// (a switch back to the game, a window redraw) lead to ekran_dotkniety. A
// mode set forgets the switch callbacks of some drivers.
void czuwaj() {
  if (!fps() && opcje.skala == 1) return;  // no options: every frame whole
  remove_display_switch_callback(ekran_dotkniety);
  set_display_switch_callback(SWITCH_IN, ekran_dotkniety);
  sledz_przerysowania(ekran_dotkniety, wlasna_kopia);
}

// Sets a w x h mode; keeps the window's title, class and icon.
bool tryb(int karta, int w = 640, int h = 480) {
  if (set_gfx_mode(karta, w, h, 0, 0) != 0) return false;
  set_window_title(tytul);
  oznacz_okna(tytul);
  czuwaj();
  ostatnia_jest = false;  // a new screen: the next frame is copied whole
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
  return nullptr;
}

// A memory bitmap of depth g and size w x h in *b, kept from call to call and
// made anew when it is of another depth or size. False when it cannot be made.
bool miej_bitmape(BITMAP *&b, int g, int w, int h) {
  if (b && bitmap_color_depth(b) == g && b->w == w && b->h == h) return true;
  if (b) destroy_bitmap(b);
  b = create_bitmap_ex(g, w, h);
  return b != nullptr;
}

// powieksz for bitmaps of the same depth whose pixels are P, at a scale known
// when compiled, which lets the compiler unroll the widening: the part r of z
// to (n r.x, n r.y) in cel, each source line widened once, then
// copied to the n - 1 lines below it unless they are the same line in memory
// (see duzy_bitmapa).
template <typename P, int n>
void powieksz_razy(BITMAP *z, BITMAP *cel, const Prostokat &r) {
  const std::size_t dl = std::size_t(r.w) * n * sizeof(P);
  for (int y = r.y; y < r.y + r.h; y++) {
    const P *__restrict zr = reinterpret_cast<const P *>(z->line[y]) + r.x;
    P *__restrict wiersz = reinterpret_cast<P *>(cel->line[y * n]) + r.x * n;
    for (int x = 0; x < r.w; x++)
      for (int k = 0; k < n; k++) wiersz[x * n + k] = zr[x];
    for (int k = 1; k < n; k++)
      if (cel->line[y * n + k] != cel->line[y * n])
        std::memcpy(reinterpret_cast<P *>(cel->line[y * n + k]) + r.x * n, wiersz, dl);
  }
}

// powieksz_razy for scales 1 to 8.
template <typename P>
void powieksz_razy(BITMAP *z, BITMAP *cel, int n, const Prostokat &r) {
  static void (*const skale[])(BITMAP *, BITMAP *, const Prostokat &) = {
      powieksz_razy<P, 1>, powieksz_razy<P, 2>, powieksz_razy<P, 3>, powieksz_razy<P, 4>,
      powieksz_razy<P, 5>, powieksz_razy<P, 6>, powieksz_razy<P, 7>, powieksz_razy<P, 8>};
  skale[n - 1](z, cel, r);
}

// powieksz for the part r of z only, to the same place enlarged in cel.
void powieksz_czesc(BITMAP *z, BITMAP *cel, int n, const Prostokat &r) {
  const int g = bitmap_color_depth(cel);
  if (bitmap_color_depth(z) != g) {
    // The enlargement copies pixels as they are: convert the colours first,
    // once per pixel of the part.
    static BITMAP *tu = nullptr;
    if (!miej_bitmape(tu, g, z->w, z->h)) return;
    blit(z, tu, r.x, r.y, r.x, r.y, r.w, r.h);
    powieksz_czesc(tu, cel, n, r);
    return;
  }
  if (n >= 1 && n <= 8 && (g == 15 || g == 16))
    powieksz_razy<std::uint16_t>(z, cel, n, r);
  else if (n >= 1 && n <= 8 && g == 32)
    powieksz_razy<std::uint32_t>(z, cel, n, r);
  else
    stretch_blit(z, cel, r.x, r.y, r.w, r.h, r.x * n, r.y * n, r.w * n, r.h * n);
}

// The enlargement's bitmap in *duzy for b at scale n, of depth g, kept when it
// is one already (its lines shared by blocks, see duzy_bitmapa), else made
// anew; should it not be had, the one there is serves, and the copy to the
// display converts. False when there is none.
bool miej_duzy(BITMAP *&duzy, int g, BITMAP *b, int n) {
  if (!duzy || bitmap_color_depth(duzy) != g || duzy->w != b->w * n || duzy->h != b->h * n ||
      duzy->line[1] != duzy->line[0]) {
    if (BITMAP *nowy = duzy_bitmapa(g, b->w, b->h, n)) {
      if (duzy) destroy_bitmap(duzy);
      duzy = nowy;
    }
  }
  return duzy != nullptr;
}

// The side of the tiles in which zmienione notes the changed pixels.
constexpr int kafel = 16;

// The changed pixels' extent in one tile, inclusive; x0 > x1 when none.
struct Kafel {
  int x0, x1, y0, y1;
};

// Notes the pixels x0..x1 of row y as changed in the tiles that hold them.
void oznacz(std::vector<Kafel> &kafle, int szer, int x0, int x1, int y) {
  Kafel *wiersz = &kafle[std::size_t(y / kafel) * szer];
  for (int t = x0 / kafel; t <= x1 / kafel; t++) {
    Kafel &k = wiersz[t];
    k.x0 = std::min(k.x0, std::max(x0, t * kafel));
    k.x1 = std::max(k.x1, std::min(x1, t * kafel + kafel - 1));
    k.y0 = std::min(k.y0, y);
    k.y1 = std::max(k.y1, y);
  }
}

// The area of a rectangle, in pixels.
long pole(const Prostokat &r) { return long(r.w) * r.h; }

// The smallest rectangle that holds both.
Prostokat oba(const Prostokat &a, const Prostokat &b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether two rectangles share a pixel.
bool przecina(const Prostokat &a, const Prostokat &b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Where b differs from o (of its size and depth), into out: rectangles that
// hold every differing pixel and share none. Each row is compared whole, a
// changed one 8 bytes at a time, and the changed pixels' extent is noted per
// tile of 16 x 16; each run of changed tiles in a row of tiles becomes the
// rectangle of its changed pixels, joined with the one of the same tiles in
// the row above; then two rectangles that overlap, or whose joint rectangle
// holds fewer than `zapas` pixels more than both (a copy's own cost in
// pixels), become one.
void zmienione(BITMAP *b, BITMAP *o, long zapas, std::vector<Prostokat> &out) {
  static std::vector<Kafel> kafle;
  const int szer = (b->w + kafel - 1) / kafel, wys = (b->h + kafel - 1) / kafel;
  kafle.assign(std::size_t(szer) * wys, Kafel{b->w, -1, b->h, -1});
  const int bajty = (bitmap_color_depth(b) + 7) / 8;
  const std::size_t dl = std::size_t(b->w) * bajty;
  bool cos = false;
  for (int y = 0; y < b->h; y++) {
    const unsigned char *p = b->line[y], *q = o->line[y];
    if (std::memcmp(p, q, dl) == 0) continue;
    cos = true;
    std::size_t i = 0;
    for (; i + 8 <= dl; i += 8) {
      std::uint64_t u, v;
      std::memcpy(&u, p + i, 8);
      std::memcpy(&v, q + i, 8);
      if (const std::uint64_t d = u ^ v) {
        // The first and the last differing byte (little-endian words).
        const std::size_t od = i + std::size_t(__builtin_ctzll(d)) / 8, doo = i + 7 - std::size_t(__builtin_clzll(d)) / 8;
        oznacz(kafle, szer, int(od / bajty), int(doo / bajty), y);
      }
    }
    for (; i < dl; i++)
      if (p[i] != q[i]) oznacz(kafle, szer, int(i / bajty), int(i / bajty), y);
  }
  if (!cos) return;
  // Runs of changed tiles, joined with the rectangle of the same tiles above.
  struct Bieg {
    int t0, t1, ty;  // tiles t0..t1 - 1 of tile row ty
  };
  static std::vector<Bieg> biegi;
  biegi.clear();
  const std::size_t od = out.size();
  for (int ty = 0; ty < wys; ty++) {
    const Kafel *wiersz = &kafle[std::size_t(ty) * szer];
    for (int t = 0; t < szer;) {
      if (wiersz[t].x0 > wiersz[t].x1) {
        t++;
        continue;
      }
      const int t0 = t;
      Kafel k = wiersz[t];
      for (; t < szer && wiersz[t].x0 <= wiersz[t].x1; t++) {
        k.x0 = std::min(k.x0, wiersz[t].x0);
        k.x1 = std::max(k.x1, wiersz[t].x1);
        k.y0 = std::min(k.y0, wiersz[t].y0);
        k.y1 = std::max(k.y1, wiersz[t].y1);
      }
      const Prostokat r{k.x0, k.y0, k.x1 - k.x0 + 1, k.y1 - k.y0 + 1};
      std::size_t j = od;
      while (j < out.size() && !(biegi[j - od].t0 == t0 && biegi[j - od].t1 == t && biegi[j - od].ty == ty - 1)) j++;
      if (j < out.size()) {
        out[j] = oba(out[j], r);
        biegi[j - od].ty = ty;
      } else {
        out.push_back(r);
        biegi.push_back({t0, t, ty});
      }
    }
  }
  // Joined while joining pays off or they overlap.
  for (bool zmiana = true; zmiana;) {
    zmiana = false;
    for (std::size_t i = od; i < out.size() && !zmiana; i++)
      for (std::size_t j = i + 1; j < out.size() && !zmiana; j++) {
        const Prostokat u = oba(out[i], out[j]);
        if (przecina(out[i], out[j]) || pole(u) - pole(out[i]) - pole(out[j]) < zapas) {
          out[i] = u;
          out.erase(out.begin() + long(j));
          zmiana = true;
        }
      }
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

void powieksz(BITMAP *z, BITMAP *cel, int n) { powieksz_czesc(z, cel, n, {0, 0, z->w, z->h}); }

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
  if (!miej_duzy(duzy, bitmap_color_depth(cel), b, n)) return;
  powieksz(b, duzy, n);
  blit(duzy, cel, 0, 0, x, y, b->w * n, b->h * n);
}

namespace {

// The parts of the frame that przygotuj found, for wyslij.
std::vector<Prostokat> czesci;

// The first half of przenies_zmiany, for a display of depth gc: finds the
// parts of b to copy, enlarges them into duzy (at n above 1), and makes
// `ostatnia` hold b. False when there is no memory for `ostatnia` or the
// enlargement: then b goes whole by przenies.
bool przygotuj(BITMAP *b, int gc, int n, BITMAP *&duzy, BITMAP *&ostatnia, bool cala) {
  const int g = bitmap_color_depth(b);
  if (!ostatnia || bitmap_color_depth(ostatnia) != g || ostatnia->w != b->w || ostatnia->h != b->h) cala = true;
  czesci.clear();
  if (!miej_bitmape(ostatnia, g, b->w, b->h) || (n > 1 && !miej_duzy(duzy, gc, b, n))) return false;
  if (cala)
    czesci.push_back({0, 0, b->w, b->h});
  else
    zmienione(b, ostatnia, std::max(16384 / (n * n), 256), czesci);
  const std::size_t bajty = std::size_t((g + 7) / 8);
  for (const Prostokat &r : czesci) {
    if (n > 1) powieksz_czesc(b, duzy, n, r);
    for (int k = r.y; k < r.y + r.h; k++)
      std::memcpy(ostatnia->line[k] + r.x * bajty, b->line[k] + r.x * bajty, r.w * bajty);
  }
  return true;
}

// The second half: the parts przygotuj found, from z (b, or duzy at n above
// 1), to cel at (x, y), in one go: on the library's X11 screen, under its
// lock. The number of b's pixels copied.
long wyslij(BITMAP *z, BITMAP *cel, int n, int x, int y) {
  long pole = 0;
  acquire_bitmap(cel);
  for (const Prostokat &r : czesci) {
    blit(z, cel, r.x * n, r.y * n, x + r.x * n, y + r.y * n, r.w * n, r.h * n);
    pole += long(r.w) * r.h;
  }
  release_bitmap(cel);
  return pole;
}

}  // namespace

long przenies_zmiany(BITMAP *b, BITMAP *cel, int n, int x, int y, BITMAP *&duzy, BITMAP *&ostatnia, bool cala) {
  if (!przygotuj(b, bitmap_color_depth(cel), n, duzy, ostatnia, cala)) {
    przenies(b, cel, n, x, y, duzy);
    return long(b->w) * b->h;
  }
  return wyslij(n > 1 ? duzy : b, cel, n, x, y);
}

void ekran_dotkniety() { tkniety = true; }

void bez_tempa(bool bez) { cudze_tempo = bez; }

void pokaz(BITMAP *b) {
  if (!screen || (!fps() && wyjscie.n == 1)) {
    // With no options: the whole frame in one copy, as always.
    tempo();
    if (screen) przenies(b, screen, 1, wyjscie.x, wyjscie.y, wyjscie.duzy);
    return;
  }
  // What changed is found and enlarged before the wait for the frame's time,
  // while the frame just composed is still in the caches; then copied.
  const int n = wyjscie.n, g = bitmap_color_depth(screen);
  bool gotowe = przygotuj(b, g, n, wyjscie.duzy, ostatnia, tkniety.exchange(false) || !ostatnia_jest);
  tempo();
  if (tkniety.exchange(false)) gotowe = przygotuj(b, g, n, wyjscie.duzy, ostatnia, true);
  w_kopii = true;
  if (gotowe)
    wyslij(n > 1 ? wyjscie.duzy : b, screen, n, wyjscie.x, wyjscie.y);
  else
    przenies(b, screen, n, wyjscie.x, wyjscie.y, wyjscie.duzy);
  w_kopii = false;
  ostatnia_jest = true;
}

void tempo() {
  static std::int64_t termin = 0;  // when the next frame is due
  if (!fps()) return;
  const std::int64_t okres = 1000000000 / fps();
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

// The monotonic clock in nanoseconds.
std::int64_t teraz_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sleeps until the monotonic clock reads `kiedy` nanoseconds.
void spij_do(std::int64_t kiedy) {
  const timespec t{static_cast<time_t>(kiedy / 1000000000), static_cast<long>(kiedy % 1000000000)};
  int r;
  while ((r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr)) == EINTR) {
  }
#ifdef _WIN32
  // mingw-w64's clock_nanosleep sleeps on the real-time clock only and
  // refuses the monotonic one at once: what is left is slept as a span.
  for (std::int64_t zostalo; r != 0 && (zostalo = kiedy - teraz_ns()) > 0;) {
    const timespec s{static_cast<time_t>(zostalo / 1000000000), static_cast<long>(zostalo % 1000000000)};
    nanosleep(&s, nullptr);
  }
#else
  (void)r;
#endif
}
