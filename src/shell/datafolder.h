// The data folder: where the game's files are read from. Their names stay
// "data/...", read from one folder chosen once at start-up: --data DIR alone
// when given, else the first of the working directory, the install folder
// beside the executable and the compiled-in install folder whose data/ holds
// any of the game's files (a data/ with none of them is someone else's).
// The music patch index beside data/ is handed to the library's synthesiser.
#pragma once

#include <string>
#include <vector>

extern std::string katalog;  // the folder holding data/, ending in '/'; empty: the working directory.
                             // Set once by szukaj_danych, before the library starts

// Sets katalog to the first place of miejsca_danych whose data/ holds any of
// pliki, the game's files ("data/NAME"); to --data's folder when its data/
// exists, whatever it holds. When none qualifies, writes one line on stderr
// naming every place tried and returns false. Called once by gra(), before
// the library starts.
bool szukaj_danych(const std::vector<std::string> &pliki);

// Hands the music patch index beside data/ (katalog + "default.cfg") to the
// library's synthesiser as its [sound] patches setting, unless the player's
// own configuration names one. Kept in memory only: nothing is written back
// to any file. Called by init, after allegro_init and before the sound starts.
// False when the index there is no regular file (a named pipe, a device): said
// on stderr, and the sound is then installed without music.
bool indeks_patchy();

// -------------------------------------------------------------------------
// Part of the above, declared here for the tests

// The folders that may hold data/, in the order they are tried: dane (--data)
// alone when given; else "" (the working directory), the install folder beside
// the executable program's own folder when that is PREFIX/games or PREFIX/bin,
// and the compiled-in install folder. Each but "" ends in '/'; none twice.
std::vector<std::string> miejsca_danych(const char *dane, const std::string &program);

// The index of the first of miejsca whose data/ holds any of pliki (with no
// pliki, the first that has a data/ folder); -1 when none does, with blad set to the line that says so (without the program's
// name): every place tried ("" as the working directory, tutaj), each data/
// that could not be examined with the reason.
int wybierz_dane(const std::vector<std::string> &miejsca, const std::vector<std::string> &pliki,
                 const std::string &tutaj, std::string &blad);
