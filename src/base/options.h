// The command line: the choices a player or a desktop launcher makes at
// start-up (--data, --scale, --window, --fullscreen, --mute, --fps, --desktop,
// --config, --record, --overwrite, --replay, --host, --join, --watch,
// --no-port-map),
// read once into opcje before anything else starts, and --help, --version and
// the usage text. With no options every field keeps its default and the game
// runs as it always has.
//
// Where a start-up choice comes from, the later winning:
//   1. the default of Opcje;
//   2. --desktop, the desktop entry's preset: --scale auto and --fps 60;
//   3. the settings file (settings.h: --config FILE or the default one), laid
//      over by uzupelnij;
//   4. the options given on the command line.
#pragma once

#include <cstdio>

struct Opcje {
  const char *dane = nullptr;  // --data DIR: the folder that holds data/; null: searched for
  int skala = 1;               // --scale N: each pixel an N x N block, 1..8; 0 for --scale auto
  int ekran = 0;               // how start-up opens the display: 0 (no option) and 1 (--fullscreen)
                               // fullscreen first, a window when that cannot be had; 2 (--window)
                               // the other way round
  bool cisza = false;          // --mute: start with sound switched off
  int fps = 0;                 // --fps N: frames a second at most, 30..1000; 0 unthrottled
  bool pulpit = false;         // --desktop: started from the desktop menu
  unsigned podane = 0;         // the fields given on the command line: P_* bits
  const char *ustawienia = nullptr;  // --config FILE: the settings file; null: the default one
  int siec = 0;                // online play: 1 --host, 2 --join, 3 --watch; 0 none
  const char *adres = nullptr; // --host's [ADDRESS:]PORT, --join's or --watch's HOST[:PORT]; null:
                               // none given (--join, --watch: the settings file's [online] join, or else a host
                               // looked for on the local network)
  bool bez_mapy = false;       // --no-port-map: the host does not ask its router to open its port
  const char *nagraj = nullptr;      // --record FILE: the replay written; null: none
  bool nadpisz = false;              // --overwrite: --record may replace an existing file
  const char *powtorka = nullptr;    // --replay FILE: the replay played; null: the game as usual
  const char *skala_z = nullptr;     // where the settings file gave the scale ("FILE:LINE"); null: not there
};

// The fields of Opcje that a layer can give, as bits of Opcje::podane.
enum Pole : unsigned { P_DANE = 1, P_SKALA = 2, P_EKRAN = 4, P_CISZA = 8, P_FPS = 16 };

// What --desktop gives where the command line gives nothing.
constexpr int pulpit_skala = 0, pulpit_fps = 60;
// Read by start-up, the menus, the display and online play; written only at
// start-up, by czytaj_opcje and then uzupelnij, and read-only from then on.
extern Opcje opcje;

// Reads the command line into opcje. Returns -1 when the game is to start,
// otherwise the exit status: 0 after --help or --version (printed on stdout;
// 1 when that cannot be written, said on stderr), 2 for an unknown option, a
// missing or bad argument (the reason, the word quoted to 40 characters, and a
// line pointing at --help, on stderr). "--" ends the options: every word after
// it is an argument, which the game takes none of.
int czytaj_opcje(int argc, char **argv);

// Lays a settings file's choices over opcje: the fields named by `pola` (P_*
// bits) are taken from `z`, but for those given on the command line. Called
// after czytaj_opcje, so a file's choice wins over --desktop's preset.
void uzupelnij(const Opcje &z, unsigned pola);

// Writes the usage: every option and the controls.
void uzycie(std::FILE *f);

// A whole decimal number from lo to hi, nothing else (no sign, no spaces): a
// value of the command line or of the settings file. Sets n only when true.
bool liczba(const char *t, int lo, int hi, int &n);
