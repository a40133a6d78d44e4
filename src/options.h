// The command line: the choices a player or a desktop launcher makes at
// start-up (--data, --scale, --window, --fullscreen, --mute, --fps), read once
// into opcje before anything else starts, and --help, --version and the usage
// text. With no options every field keeps its default and the game runs as it
// always has.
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
};
extern Opcje opcje;  // read by start-up, the menus and the frame loop; written only by czytaj_opcje

// Reads the command line into opcje. Returns -1 when the game is to start,
// otherwise the exit status: 0 after --help or --version (printed on stdout;
// 1 when that cannot be written, said on stderr), 2 for an unknown option, a
// missing or bad argument (the reason, the word quoted to 40 characters, and a
// line pointing at --help, on stderr). "--" ends the options: every word after
// it is an argument, which the game takes none of.
int czytaj_opcje(int argc, char **argv);

// Writes the usage: every option and the controls.
void uzycie(std::FILE *f);
