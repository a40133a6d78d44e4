// The program shell: start-up, loading the data files, the front-end menus
// (main menu, help, credits, options) and the exit path.
#include "shell.h"

#include <alsa/asoundlib.h>
#include <allegro.h>
#include <xalleg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "match.h"
#include "players.h"
#include "state.h"

MIDI *zorko_mid, *end_mid;
BITMAP *zorko, *zorko_j, *zorko_g, *zorko_die;
BITMAP *wesko, *wesko_j, *wesko_g, *wesko_die;
BITMAP *tupta, *tupta_d, *tlo, *tramp0, *tramp1, *chmur;
BITMAP *p_coin, *p_tupta, *p_zorko, *p_time, *p_points, *p_jumpk, *p_multijumpk, *p_multik;
FONT *font1, *font2;
BITMAP *bufor;
Opcje opcje;
std::string katalog;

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
struct Obraz {
  int n = 1;
  int x = 0, y = 0;
  BITMAP *duzy = nullptr;  // the 640n x 480n copy when n > 1
};
Obraz obraz;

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
  if (obraz.duzy) destroy_bitmap(obraz.duzy);
  obraz = {n, (w - 640 * n) / 2, (h - 480 * n) / 2, duzy};
  return nullptr;
}

// Sets fullscreen or a window, scaled when the command line asks for it; when
// the scaled mode cannot be had, the plain 640x480 one, said once on stderr.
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
  if (obraz.duzy) destroy_bitmap(obraz.duzy);
  obraz = {};
  return true;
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

// The sound library's own error lines, kept from the terminal: the game says
// in its own words when it runs without sound.
void bez_alsy(const char *, int, const char *, int, const char *, ...) {}

// The monotonic clock in nanoseconds.
std::int64_t zegar() {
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

// One data file: its path, where its handle goes, and whether the game can do
// without it (the images that are loaded but never drawn).
enum Rodzaj { R_MIDI, R_WAV, R_BMP, R_PCX };
struct Plik {
  const char *nazwa;
  Rodzaj rodzaj;
  void *uchwyt;
  bool zbedny;
};

const Plik pliki[] = {
    {"data/zorko.mid", R_MIDI, &zorko_mid, false},
    {"data/end.mid", R_MIDI, &end_mid, false},
    {"data/jump.wav", R_WAV, &jump_s, false},
    {"data/die.wav", R_WAV, &die_s, false},
    {"data/go.wav", R_WAV, &go_s, false},
    {"data/kill.wav", R_WAV, &kill_s, false},
    {"data/tramp.wav", R_WAV, &tramp_s, false},
    {"data/zorko.bmp", R_BMP, &zorko, false},
    {"data/zorko_j.bmp", R_BMP, &zorko_j, false},
    {"data/zorko_g.bmp", R_BMP, &zorko_g, false},
    {"data/zorko_die.bmp", R_BMP, &zorko_die, true},
    {"data/wesko.bmp", R_BMP, &wesko, false},
    {"data/wesko_j.bmp", R_BMP, &wesko_j, false},
    {"data/wesko_g.bmp", R_BMP, &wesko_g, false},
    {"data/wesko_die.bmp", R_BMP, &wesko_die, true},
    {"data/tupta.bmp", R_BMP, &tupta, false},
    {"data/tupta_d.bmp", R_BMP, &tupta_d, false},
    {"data/tlo.bmp", R_BMP, &tlo, false},
    {"data/tramp0.bmp", R_BMP, &tramp0, false},
    {"data/tramp1.bmp", R_BMP, &tramp1, false},
    {"data/chmur.bmp", R_BMP, &chmur, false},
    {"data/p_coin.bmp", R_BMP, &p_coin, false},
    {"data/p_tupta.bmp", R_BMP, &p_tupta, false},
    {"data/p_zorko.bmp", R_BMP, &p_zorko, false},
    {"data/p_time.bmp", R_BMP, &p_time, false},
    {"data/p_points.bmp", R_BMP, &p_points, false},
    {"data/p_jumpk.bmp", R_BMP, &p_jumpk, true},
    {"data/p_multijumpk.bmp", R_BMP, &p_multijumpk, true},
    {"data/p_multik.bmp", R_BMP, &p_multik, true},
    {"data/font1.pcx", R_PCX, &font1, false},
    {"data/font2.pcx", R_PCX, &font2, false},
};

// Whether the folder the data files are read from can be listed; names the
// folder on stderr when it cannot (missing, unreadable, or a file).
bool folder_danych(const char *folder) {
  std::error_code blad;
  std::filesystem::directory_iterator spis(folder, blad);
  if (!blad) return true;
  std::fprintf(stderr, "zorkovider: cannot read the folder %s: %s\n", folder, blad.message().c_str());
  return false;
}

// Whether an image file has the shape of a font sheet the library's loader can
// cut: on a background of the separator colour (its top-left pixel), a box for
// every character from ' ' to '~', each framed by that colour inside the image
// and as tall as the other boxes of its row. The loader reads past an image of
// another shape instead of refusing it. A file that is no image passes: the
// loader itself refuses it safely.
bool arkusz_glifow(const char *nazwa) {
  BITMAP *b = load_bitmap(nazwa, nullptr);
  if (!b) return true;  // no image at all: the font loader refuses it by name, as any missing file
  const int sep = getpixel(b, 0, 0);
  int pudla = 0;
  bool dobrze = b->w >= 3 && b->h >= 3;
  for (int y = 1; dobrze && y < b->h; y++) {
    int wysokosc = 0;  // of the boxes of this row
    for (int x = 1; dobrze && x < b->w; x++) {
      // A box's top-left pixel: not the separator, the separator left of and above it.
      if (getpixel(b, x, y) == sep || getpixel(b, x - 1, y) != sep || getpixel(b, x, y - 1) != sep) continue;
      int w = 0, h = 0;
      while (x + w < b->w && getpixel(b, x + w, y) != sep) w++;
      while (y + h < b->h && getpixel(b, x, y + h) != sep) h++;
      if (x + w >= b->w || y + h >= b->h || (wysokosc && h != wysokosc)) dobrze = false;
      wysokosc = h;
      pudla++;
      x += w;
    }
  }
  destroy_bitmap(b);
  return dobrze && pudla >= '~' - ' ' + 1;
}

// Text in a font, colour -1 (the font's own colours) on a transparent background.
void napis(BITMAP *b, FONT *f, int x, int y, const char *t) { textprintf_ex(b, f, x, y, -1, -1, "%s", t); }

// A menu item: big font while highlighted, normal font otherwise.
void pozycja(BITMAP *b, int numer, int x, int y, const char *t) {
  napis(b, menu_wybor == numer ? font1 : font2, x, y, t);
}

// Brings the highlight into a screen's range: two tests, in this order.
void zakres(int ponizej, int na_dol, int powyzej, int na_gore) {
  if (menu_wybor < ponizej) menu_wybor = na_dol;
  if (menu_wybor > powyzej) menu_wybor = na_gore;
}

void menu_glowne(BITMAP *b) {
  zakres(1, 6, 6, 1);
  static const char *const teksty[] = {"1 Player", "2 Players", "Options", "Help", "Credits", "Exit"};
  for (int i = 0; i < 6; i++) pozycja(b, i + 1, 200, 130 + 50 * i, teksty[i]);
}

void ekran_pomocy(BITMAP *b) {
  zakres(7, 7, 7, 7);
  pozycja(b, 7, 200, 380, "Back");
  draw_sprite(b, p_coin, 150, 150);
  draw_sprite(b, p_tupta, 150, 200);
  draw_sprite(b, p_zorko, 150, 250);
  draw_sprite(b, p_time, 150, 300);
  napis(b, font2, 182, 150, "- coins = (");
  napis(b, font2, 182, 200, "- killed tuptaks");
  napis(b, font2, 182, 250, "- highest combo");
  napis(b, font2, 182, 300, "- elapsed time");
  draw_sprite(b, p_tupta, 370, 150);
  napis(b, font2, 402, 150, "-");
  draw_sprite(b, p_time, 420, 150);
  napis(b, font2, 452, 150, ")*");
  draw_sprite(b, p_zorko, 485, 150);
}

// A credits line in the small built-in font. Its own colour is white, which
// the light sky behind it all but swallows, so a dark shadow goes under it.
void linia_autorow(BITMAP *b, int y, const char *t) {
  textprintf_ex(b, font, 11, y + 1, makecol(24, 32, 72), -1, "%s", t);
  napis(b, font, 10, y, t);
}

void ekran_autorow(BITMAP *b) {
  zakres(7, 7, 7, 7);
  pozycja(b, 7, 200, 380, "Back");
  linia_autorow(b, 130, "Code and art: Brant \"Tuptak\" Zorkowski and the Brantsoft crew");
  linia_autorow(b, 180, "Written in C++ with the Allegro 4 game library");
  linia_autorow(b, 230, "Zorko, Wesko and the tuptaks are characters of Brantsoft");
  linia_autorow(b, 280, "Inspired by the stomp-them-all arcade games of old");
  linia_autorow(b, 330, "Fonts are from Allegro Font Editor.");
}

void ekran_opcji(BITMAP *b) {
  zakres(7, 9, 9, 7);
  pozycja(b, 7, 200, 380, "Back");
  pozycja(b, 8, 200, 230, full_sc ? "Fullscreen" : "Windowed");
  pozycja(b, 9, 200, 280, dzwiek ? "Sound On" : "Sound Off");
}

void linie_tytulu(BITMAP *b) {
  napis(b, font2, 225, 30, "Brantsoft");
  napis(b, font1, 210, 70, "Zorko Vider");
  textprintf_ex(b, font, 390, 110, 1, -1, "%s", "v 0.8");
  textprintf_ex(b, font, 495, 400, 1, -1, "%s", "brantsoft.example");
}

// A whole decimal number from lo to hi, nothing else.
bool liczba(const char *t, int lo, int hi, int &n) {
  if (!t || !*t) return false;
  errno = 0;
  char *koniec = nullptr;
  const long v = std::strtol(t, &koniec, 10);
  if (errno || *koniec || v < lo || v > hi || !(*t >= '0' && *t <= '9')) return false;
  n = static_cast<int>(v);
  return true;
}

// A bad command line: what is wrong, then the usage, on stderr.
int zla_opcja(const char *fmt, const char *a) {
  std::fprintf(stderr, "zorkovider: ");
  std::fprintf(stderr, fmt, a);
  std::fprintf(stderr, "\n\n");
  uzycie(stderr);
  return 2;
}

// Whether a folder ("" the working directory) holds data/.
bool ma_dane(const std::string &miejsce) {
  struct stat st;
  return stat((miejsce + "data").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands the music patch index beside data/ to the library's synthesiser
// (its [sound] patches setting), unless the player's own configuration names
// one. Kept in memory only: nothing is written back to any file.
void indeks_patchy() {
  const std::string indeks = std::filesystem::absolute(katalog + "default.cfg").string();
  if (*get_config_string("sound", "patches", "") || access(indeks.c_str(), R_OK) != 0) return;
  const std::string ustawienie = "[sound]\npatches = " + indeks + "\n";
  override_config_data(ustawienie.c_str(), static_cast<int>(ustawienie.size()));
}

}  // namespace

std::vector<std::string> miejsca_danych(const char *dane, const std::string &program) {
  if (dane) {
    std::string d = dane;
    if (d.back() != '/') d += '/';
    return {d};
  }
  std::vector<std::string> m = {""};
  auto dodaj = [&](const std::string &d) {
    for (const std::string &x : m)
      if (x == d) return;
    m.push_back(d);
  };
  // PREFIX/games/zorkovider or PREFIX/bin/zorkovider: the data is in PREFIX/share/games/zorkovider.
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();
  if (folder.filename() == "games" || folder.filename() == "bin")
    dodaj((folder.parent_path() / ZORKO_SHARE).string() + "/");
  dodaj(ZORKO_SHARE_FULL "/");
  return m;
}

bool szukaj_danych() {
  std::error_code blad;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", blad).string();
  const std::vector<std::string> m = miejsca_danych(opcje.dane, program);
  std::string proby;
  for (const std::string &d : m) {
    if (ma_dane(d)) {
      katalog = d;
      return true;
    }
    proby += (proby.empty() ? "" : ", ") + (d.empty() ? std::filesystem::current_path(blad).string() + "/" : d);
  }
  std::fprintf(stderr, "zorkovider: no data/ folder with the game's files in %s\n", proby.c_str());
  return false;
}

void uzycie(std::FILE *f) {
  std::fprintf(f, "%s",
               "Usage: zorkovider [OPTION]...\n"
               "Zorko Vider: stomp the tuptaks that drop in and walk in without end.\n"
               "\n"
               "Options:\n"
               "  --data DIR       read the game's files from DIR/data\n"
               "  --scale N|auto   show every pixel as an N x N block (N = 1 to 8); auto:\n"
               "                   the largest scale that fits the desktop or screen\n"
               "  --window         start in a window\n"
               "  --fullscreen     start fullscreen (the default; a window when it cannot be had)\n"
               "  --mute           start with the sound switched off\n"
               "  --fps N          draw at most N frames a second (N = 30 to 1000) to spare\n"
               "                   the CPU; the game plays the same, but the pressed\n"
               "                   trampoline and the record line's climb, counted in\n"
               "                   frames, then last as long as they do at that rate\n"
               "  -h, --help       show this help and exit\n"
               "  --version        show the version and exit\n"
               "\n"
               "Controls:\n"
               "  player one: Left and Right arrows walk, Up jumps\n"
               "  player two (2 Players): A and D walk, W jumps\n"
               "  menus: Up and Down choose, Enter confirms; Esc ends a match;\n"
               "  Enter leaves the game-over screen; \"Exit\" on the main menu quits.\n");
}

int czytaj_opcje(int argc, char **argv) {
  opcje = Opcje{};
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    // "--name=value" or "--name value"
    const char *rowna = std::strncmp(a, "--", 2) == 0 ? std::strchr(a, '=') : nullptr;
    const std::size_t dl = rowna ? static_cast<std::size_t>(rowna - a) : std::strlen(a);
    auto jest = [&](const char *nazwa) { return std::strlen(nazwa) == dl && std::strncmp(a, nazwa, dl) == 0; };
    auto bez_wartosci = [&]() { return rowna ? zla_opcja("option '%s' takes no argument", a) : -1; };
    const char *wartosc = nullptr;
    auto z_wartoscia = [&]() {
      if (rowna) {
        wartosc = rowna + 1;
      } else if (i + 1 < argc) {
        wartosc = argv[++i];
      } else {
        return false;
      }
      return true;
    };
    if (jest("-h") || jest("--help")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      uzycie(stdout);
      return 0;
    }
    if (jest("--version")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      std::printf("zorkovider %s\n", ZORKO_VERSION);
      return 0;
    }
    if (jest("--window") || jest("--fullscreen")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.ekran = jest("--window") ? 2 : 1;  // the last one given counts
    } else if (jest("--mute")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.cisza = true;
    } else if (jest("--data") || jest("--scale") || jest("--fps")) {
      const std::string nazwa(a, dl);
      if (!z_wartoscia()) return zla_opcja("option '%s' needs an argument", nazwa.c_str());
      if (nazwa == "--data") {
        if (!*wartosc) return zla_opcja("%s", "--data needs a folder");
        opcje.dane = wartosc;
      } else if (nazwa == "--scale") {
        if (std::strcmp(wartosc, "auto") == 0)
          opcje.skala = 0;
        else if (!liczba(wartosc, 1, 8, opcje.skala))
          return zla_opcja("--scale takes a whole number from 1 to 8, or auto, not '%s'", wartosc);
      } else if (!liczba(wartosc, 30, 1000, opcje.fps)) {
        return zla_opcja("--fps takes a whole number from 30 to 1000, not '%s'", wartosc);
      }
    } else if (a[0] == '-') {
      return zla_opcja("unknown option '%s'", a);
    } else {
      return zla_opcja("unexpected argument '%s'", a);
    }
  }
  return -1;
}

bool init() {
  // The window's icon and class name, for the desktop: both are read when
  // allegro_init creates the window.
  allegro_icon = const_cast<char **>(zorkovider_xpm);
  xwin_set_window_name("zorkovider", "Zorkovider");
  if (allegro_init() != 0) {
    // Without a display the library finds no system to run on.
    const char *d = std::getenv("DISPLAY");
    std::fprintf(stderr, "zorkovider: cannot open the display: %s\n",
                 allegro_error[0] ? allegro_error
                 : d && *d        ? "no X server answers there"
                                  : "DISPLAY is not set");
    return false;
  }
  set_window_title(tytul);
  indeks_patchy();
  set_color_depth(16);
  snd_lib_error_set_handler(bez_alsy);
  if (!otworz_ekran()) {
    std::fprintf(stderr, "zorkovider: cannot open the display (640x480, 16-bit colour): %s\n", allegro_error);
    return false;
  }
  install_keyboard();
  install_timer();
  if (opcje.cisza)
    dzwiek = 0;  // no sound device opened; "Sound On" on the options screen installs it
  else
    dzwiek_gra = zainstaluj_dzwiek();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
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

bool zainstaluj_dzwiek() {
  // With no digital voices for the music synthesiser the full set fails;
  // samples alone may still work.
  const bool jest = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0 ||
                    install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
  // With no sound device the library settles for its silent driver.
  static bool powiedziane = false;
  if ((!jest || !digi_driver || digi_driver->id == DIGI_NONE) && !powiedziane) {
    std::fprintf(stderr, "Zorko Vider: no sound device found; playing without sound.\n");
    powiedziane = true;
  }
  return jest;
}

bool zaladuj() {
  if (!folder_danych((katalog + "data").c_str())) return false;
  for (const Plik &p : pliki) {
    const std::string plik = katalog + p.nazwa;
    if (p.rodzaj == R_PCX && !arkusz_glifow(plik.c_str())) {
      std::fprintf(stderr, "zorkovider: cannot load %s: not a font sheet of the characters ' ' to '~'\n",
                   plik.c_str());
      return false;
    }
    void *h = nullptr;
    switch (p.rodzaj) {
      case R_MIDI: h = load_midi(plik.c_str()); break;
      case R_WAV: h = load_sample(plik.c_str()); break;
      case R_BMP: h = load_bitmap(plik.c_str(), nullptr); break;
      case R_PCX: h = load_font(plik.c_str(), nullptr, nullptr); break;
    }
    *static_cast<void **>(p.uchwyt) = h;
    if (!h && !p.zbedny) {
      std::fprintf(stderr, "zorkovider: cannot load %s\n", plik.c_str());
      return false;
    }
  }
  return true;
}

void zwolnij() {
  if (font1) destroy_font(font1);
  if (font2) destroy_font(font2);
  font1 = font2 = nullptr;
  if (zorko_mid) destroy_midi(zorko_mid);
  zorko_mid = nullptr;
  for (SAMPLE **s : {&jump_s, &go_s, &die_s, &kill_s, &tramp_s}) {
    if (*s) destroy_sample(*s);
    *s = nullptr;
  }
  clear_keybuf();
}

void powieksz(BITMAP *z, BITMAP *cel, int n) {
  if (bitmap_color_depth(z) != 16 || bitmap_color_depth(cel) != 16 || n < 1 || n > 8) {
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
  if (obraz.n == 1) {
    blit(b, screen, 0, 0, obraz.x, obraz.y, 640, 480);
    return;
  }
  powieksz(b, obraz.duzy, obraz.n);
  blit(obraz.duzy, screen, 0, 0, obraz.x, obraz.y, 640 * obraz.n, 480 * obraz.n);
}

void tempo() {
  static std::int64_t termin = 0;  // when the next frame is due
  if (!opcje.fps) return;
  const std::int64_t okres = 1000000000 / opcje.fps;
  const std::int64_t teraz = zegar();
  if (teraz >= termin) {
    // Late, or the first frame: the next one is due a whole period from now,
    // with no hurry to catch up.
    termin = teraz + okres;
    return;
  }
  spij_do(termin);
  termin += okres;
}

void graj_midi(MIDI *m, int loop) {
  if (m && dzwiek && dzwiek_gra) play_midi(m, loop);
}

void stop_muzyki() {
  if (dzwiek && dzwiek_gra) stop_midi();
}

void przelacz_ekran() {
  if (tryb_ekranu(!full_sc)) {
    full_sc = full_sc ? 0 : 1;
  } else if (!tryb_ekranu(full_sc)) {
    // Neither mode can be set any more: there is nothing left to draw on.
    std::fprintf(stderr, "zorkovider: cannot open the display (640x480, 16-bit colour): %s\n", allegro_error);
    std::exit(1);
  }
}

void przelacz_dzwiek() {
  if (dzwiek) {
    dzwiek = 0;
    if (dzwiek_gra) remove_sound();
    dzwiek_gra = 0;
  } else {
    dzwiek = 1;
    dzwiek_gra = zainstaluj_dzwiek();
  }
}

bool menu_krok(BITMAP *b) {
  if (key[KEY_DOWN]) {
    menu_wybor = menu_wybor + 1;
    rest(200);
  }
  if (key[KEY_UP]) {
    menu_wybor = menu_wybor - 1;
    rest(200);
  }
  if (key[KEY_ENTER]) {
    const int w = menu_wybor;
    if (w == 1) {
      menu_poziom = 0;
      player_1 = 1;
      install_int_ex(zorko_go, 5965);
    }
    if (w == 2) {
      menu_poziom = 0;
      player_1 = 0;
      install_int_ex(zorko_go, 5965);
    }
    if (w == 3) menu_poziom = 4;
    if (w == 4) menu_poziom = 2;
    if (w == 5) menu_poziom = 3;
    if (w == 6) return false;
    if (w == 7) menu_poziom = 1;
    if (w == 8) przelacz_ekran();
    if (w == 9) przelacz_dzwiek();
    rest(200);
  }
  blit(tlo, b, 0, 0, 0, 0, 640, 480);
  if (menu_poziom == 1) menu_glowne(b);
  if (menu_poziom == 2) ekran_pomocy(b);
  if (menu_poziom == 3) ekran_autorow(b);
  if (menu_poziom == 4) ekran_opcji(b);
  linie_tytulu(b);
  pokaz(b);
  return true;
}

bool menu(BITMAP *b) {
  while (menu_poziom != 0)
    if (!menu_krok(b)) return false;
  return true;
}

int gra(int argc, char **argv) {
  if (const int r = czytaj_opcje(argc, argv); r >= 0) return r;
  if (!szukaj_danych()) return 1;
  if (!init()) return 1;
  if (!zaladuj()) return 1;
  bufor = create_bitmap(640, 480);
  if (!bufor) {
    std::fprintf(stderr, "zorkovider: cannot create the 640x480 back buffer\n");
    return 1;
  }
  for (;;) {
    reset_meczu();
    if (!menu(bufor)) break;
    start_meczu();
    mecz(bufor);
    koniec_meczu();
    game_over(bufor);
  }
  zwolnij();
  return 0;
}
