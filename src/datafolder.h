// The data folder: where the game's files are read from. Their names stay
// "data/...", read from one folder chosen once at start-up: --data DIR alone
// when given, else the first of the working directory, the install folder
// beside the executable and the compiled-in install folder that holds data/.
// The music patch index beside data/ is handed to the library's synthesiser.
#pragma once

#include <string>
#include <vector>

extern std::string katalog;  // the folder holding data/, ending in '/'; empty: the working directory.
                             // Set once by szukaj_danych, before the library starts

// Sets katalog to the first place of miejsca_danych that holds data/. When
// none does, writes one line on stderr naming every place tried and returns
// false. Called once by gra(), before the library starts.
bool szukaj_danych();

// Hands the music patch index beside data/ (katalog + "default.cfg") to the
// library's synthesiser as its [sound] patches setting, unless the player's
// own configuration names one. Kept in memory only: nothing is written back
// to any file. Called by init, after allegro_init and before the sound starts.
void indeks_patchy();

// -------------------------------------------------------------------------
// Part of the above, declared here for the tests

// The folders that may hold data/, in the order they are tried: dane (--data)
// alone when given; else "" (the working directory), the install folder beside
// the executable program's own folder when that is PREFIX/games or PREFIX/bin,
// and the compiled-in install folder. Each but "" ends in '/'; none twice.
std::vector<std::string> miejsca_danych(const char *dane, const std::string &program);
