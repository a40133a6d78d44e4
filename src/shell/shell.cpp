// The program shell: gra(), the whole program (start-up, the outer loop of
// matches, the exit path); the 31 data files and their loading (their checks
// are in checks.h); the front-end menus (main menu, help, credits, options)
// with the display and sound switches.
#include "shell/shell.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/napisy.h"
#include "base/options.h"
#include "base/state.h"
#include "game/match.h"
#include "online/online.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/dzwiek.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "shell/checks.h"
#include "shell/datafolder.h"
#include "shell/settings.h"
#include "step/petle.h"
#include "step/powtorka.h"

BITMAP *bufor;

namespace {

// Brings up the library, the display (a window when fullscreen cannot be
// set), keyboard, timer and sound, and seeds ran. Says why on stderr and
// returns false when no display can be opened.
bool init();

// Whether the music synthesiser may be started: not when the patch index
// beside data/ is no regular file.
bool muzyka = true;

// Installs the sound drivers, with music if possible, else samples only.
// Returns true when sound is installed; says once when there is no sound device.
bool zainstaluj_dzwiek();

// The exit path: releases the fonts, the match tune and the samples.
void zwolnij();

// One data file: its path, where its handle goes, and whether the game can do
// without it (the images that are loaded but never drawn).
struct Plik {
  const char *nazwa;
  RodzajPliku rodzaj;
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

// The names of the table's files, for the search for their folder.
std::vector<std::string> nazwy_plikow() {
  std::vector<std::string> v;
  for (const Plik &p : pliki) v.push_back(p.nazwa);
  return v;
}

// Whether the folder the data files are read from can be listed; names the
// folder on stderr when it cannot (missing, unreadable, or a file).
bool folder_danych(const char *folder) {
  std::error_code blad;
  std::filesystem::directory_iterator spis(folder, blad);
  if (!blad) return true;
  std::fprintf(stderr, "zorkovider: cannot read the folder %s: %s\n", czytelne(folder).c_str(),
               blad.message().c_str());
  return false;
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

bool init() {
  // The window's icon and class name, for the desktop: both are read when
  // allegro_init creates the window.
  przygotuj_okno();
  if (allegro_init() != 0) {
    // Without a display the library finds no system to run on. Still start-up:
    // a signal while the reason is sought ends the game at once.
    std::fprintf(stderr, "zorkovider: cannot open the display: %s\n", bez_ekranu(allegro_error).c_str());
    return false;
  }
  po_starcie();  // a signal is noted from here on, for the normal exit path
  nazwij_okno();
  muzyka = indeks_patchy();
  set_color_depth(16);
  ucisz_system();
  if (!otworz_ekran()) {
    brak_ekranu();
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

bool zainstaluj_dzwiek() {
  // With no digital voices for the music synthesiser the full set fails;
  // samples alone may still work.
  dzwiek_linuksa();  // the game's own ALSA output, on Linux
  const bool jest = (muzyka && install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0) ||
                    install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
  // With no sound device the library settles for its silent driver.
  static bool powiedziane = false;
  if ((!jest || !digi_driver || digi_driver->id == DIGI_NONE) && !powiedziane) {
    std::fprintf(stderr, "zorkovider: no sound device found; playing without sound\n");
    powiedziane = true;
  }
  return jest;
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

}  // namespace

bool zaladuj() {
  if (!folder_danych((katalog + "data").c_str())) return false;
  for (const Plik &p : pliki) {
    const std::string plik = katalog + p.nazwa;
    // Checked before the library's loader sees it (checks.h); a file that is
    // not there has no reason, and only the never-drawn images may be absent.
    std::string bajty, powod;
    void *h = nullptr;
    if (czytaj_plik(plik.c_str(), bajty, powod)) h = wczytaj(p.rodzaj, bajty, powod);
    *static_cast<void **>(p.uchwyt) = h;
    if (!h && !(p.zbedny && powod.empty())) {
      std::fprintf(stderr, "zorkovider: cannot load %s%s%s\n", czytelne(plik).c_str(), powod.empty() ? "" : ": ",
                   czytelne(powod).c_str());
      return false;
    }
  }
  zbadaj_tlo();
  return true;
}

void przelacz_ekran() {
  if (tryb_ekranu(!full_sc)) {
    full_sc = full_sc ? 0 : 1;
  } else if (!tryb_ekranu(full_sc)) {
    // Neither mode can be set any more: there is nothing left to draw on.
    brak_ekranu();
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
  czytaj_pady();
  if (wcisniety(A_DOL)) {
    menu_wybor = menu_wybor + 1;
    rest(200);
  }
  if (wcisniety(A_GORA)) {
    menu_wybor = menu_wybor - 1;
    rest(200);
  }
  if (wcisniety(A_WYBOR)) {
    const int w = menu_wybor;
    if (w == 1 || w == 2) puszczone_najpierw();  // a pad's button that chose jumps in no pause
    if (w == 1 || w == 2) wybierz_mecz(w);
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
    if (sygnal() || !menu_krok(b)) return false;
  return true;
}

int gra(int argc, char **argv) {
  if (const int r = czytaj_opcje(argc, argv); r >= 0) return r;
  pilnuj_sygnalow();  // a signal during start-up ends the game at once
  // The settings file's choices: under the command line's, over --desktop's preset.
  const Ustawienia u = czytaj_ustawienia(opcje.ustawienia);
  uzupelnij(u.start, u.pola);
  ustaw_graczy(u.gracze);
  ustaw_pady_niczyje(u.pady_niczyje);
  // A replay is checked whole before anything is drawn; a recording's file
  // is made before the game starts.
  std::vector<Nagrany> powtorka;
  if (opcje.powtorka) {
    std::string bajty, powod;
    if (const int e = czytaj_caly(opcje.powtorka, max_powtorka + 1, bajty)) {
      std::error_code ec;
      const auto ile = e == EFBIG ? std::filesystem::file_size(opcje.powtorka, ec) : 0u;
      powod = e == ENODEV || e == ENXIO ? "not a regular file"  // a named pipe, a socket, a device
              : e != EFBIG              ? std::strerror(e)
              : ec                      ? "larger than any replay"
                                        : "larger than any replay (" + std::to_string(ile) + " bytes)";
    } else {
      powod = czytaj_powtorke(bajty, powtorka);
    }
    if (!powod.empty()) {
      std::fprintf(stderr, "zorkovider: cannot replay %s: %s\n", czytelne(opcje.powtorka).c_str(), powod.c_str());
      return 1;
    }
  }
  if (opcje.nagraj) {
    std::string blad;
    // An existing file is the player's to give up; any other fault leaves
    // the game unrecorded.
    if (const int e = nagrywanie.otworz(opcje.nagraj, opcje.nadpisz, blad)) {
      std::fprintf(stderr, "zorkovider: cannot record into %s: %s%s\n", czytelne(opcje.nagraj).c_str(), blad.c_str(),
                   e == EEXIST ? "" : "; the game goes on unrecorded");
      if (e == EEXIST) return 1;
    }
  }
  // Online play: the port bound or the name resolved before the display opens.
  if (opcje.siec)
    if (const int r = otworz_siec(u.port, u.mapuj && !opcje.bez_mapy, u.dolacz, u.widzow); r >= 0) return r;
  if (!szukaj_danych(nazwy_plikow())) return 1;
  if (!init()) return 1;
  if (!zaladuj()) return 1;
  bufor = create_bitmap(640, 480);
  if (!bufor) {
    std::fprintf(stderr, "zorkovider: cannot create the 640x480 back buffer\n");
    return 1;
  }
  int wynik = 0;
  if (opcje.siec) {
    wynik = gra_online(bufor, u.opoznienie);
  } else if (opcje.powtorka) {
    wynik = pokaz_powtorke(opcje.powtorka, powtorka, bufor);
  } else {
    for (;;) {
      nowy_mecz();    // recorded: in fixed steps from a seed of its own
      wykryj_pady();  // a pad plugged in since is found here
      if (!menu(bufor)) break;
      graj_mecz(bufor);
      zakoncz_mecz();
      if (sygnal()) break;
      game_over(bufor);
      if (sygnal()) break;
    }
    nagrywanie.zamknij();
  }
  zwolnij();
  return sygnal() ? 128 + sygnal() : wynik;
}
