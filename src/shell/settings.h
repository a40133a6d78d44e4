// The player's settings file, which the game only reads: each player's keys
// and pad, and the defaults of the start-up options. It is
// $XDG_CONFIG_HOME/zorkovider/zorkovider.cfg (~/.config/... when that is unset
// or empty), or the file given with --config FILE. A small INI-like text:
//
//   # a comment
//   [player1]          sections: player1, player2, pads, display, sound, online
//   left = LEFT        name = value; names, sections and key names in any case
//
// Every bad line is named on stderr as "zorkovider: FILE:LINE: what is wrong"
// and its setting keeps its default; the game starts all the same. The example
// file packaging/zorkovider.cfg, installed with the documentation, holds every
// setting at its default.
#pragma once

#include <string>

#include "base/options.h"
#include "platform/controls.h"

struct Ustawienia {
  Gracz gracze[2] = {gracz_domyslny(0), gracz_domyslny(1)};  // player one, player two
  Opcje start;        // the start-up options' defaults: scale, window or fullscreen, mute, fps
  unsigned pola = 0;  // which of them the file gives: P_* bits (options.h), for uzupelnij
  int port = 0;        // [online] port: the port when --host or --join names none; 0 the default
  int opoznienie = -1; // [online] delay: the input delay in steps, 0..8; -1 the default
  bool mapuj = true;   // [online] map_port: the host asks its router to open its port (yes)
  std::string dolacz;  // [online] join: the host --join takes when it names none; "": the local network's
  int widzow = 4;      // [online] spectators: how many may watch the host's matches at once, 0..16
  bool pady_niczyje = true;  // [pads] menus: any (a pad no player uses acts in the menus) or players
};

// The settings file read at start-up: the given one (--config FILE: a missing
// one is said), or else the default one (missing: silent, built-in settings).
// Says every fault on stderr. Called once by gra(), before the library starts.
Ustawienia czytaj_ustawienia(const char *podany);

// -------------------------------------------------------------------------
// Parts of the above, declared here for the tests

// The default settings file, from XDG_CONFIG_HOME or HOME; "" when neither is set.
std::string plik_ustawien();

// Settings from the text of a file named plik, over the built-in ones; each
// fault said on stderr with its line.
Ustawienia ustawienia_z_tekstu(const std::string &tekst, const std::string &plik);

// The library's name of a key (KEY_LEFT: "LEFT"), and the key of a name in any
// case (0 when no key has it).
const char *nazwa_klawisza(int k);
int klawisz_o_nazwie(const std::string &nazwa);
