// The data folder: the places searched for data/, the choice among them, and
// the patch index handed to the synthesiser.
#include "shell/datafolder.h"

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <winalleg.h>  // windows.h as the library can live with it
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/napisy.h"
#include "base/options.h"

std::string katalog;

namespace {

#ifdef _WIN32
// Windows has no symbolic links for the search to see through.
int lstat(const char *nazwa, struct stat *st) { return stat(nazwa, st); }

// The executable's own path.
std::string sciezka_programu() {
  wchar_t w[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, w, DWORD(std::size(w)));
  if (n == 0 || n >= std::size(w)) return "";
  return std::filesystem::path(std::wstring(w, n)).string();
}
#else
// The executable's own path.
std::string sciezka_programu() {
  std::error_code e;
  return std::filesystem::read_symlink("/proc/self/exe", e).string();
}
#endif

// Whether a place's ("" the working directory) data/ holds any of pliki (with
// no pliki, whether there is a data/ folder at all): 0 when it does, -1 when
// it holds none of them or there is no data/ folder, else the errno of why it
// cannot be examined (a folder on the way that may not be read, a loop of links).
int dane_gry(const std::string &miejsce, const std::vector<std::string> &pliki) {
  struct stat st;
  if (stat((miejsce + "data").c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? -1 : errno;
  if (!S_ISDIR(st.st_mode)) return -1;
  if (pliki.empty()) return 0;
  for (const std::string &p : pliki) {
    if (lstat((miejsce + p).c_str(), &st) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return errno;
  }
  return -1;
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
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();
#ifdef _WIN32
  // Unpacked from the zip: data/ beside zorkovider.exe.
  if (!folder.empty()) dodaj(folder.generic_string() + "/");
  return m;
#else
  // PREFIX/games/zorkovider or PREFIX/bin/zorkovider: the data is in PREFIX/share/games/zorkovider.
  if (folder.filename() == "games" || folder.filename() == "bin")
    dodaj((folder.parent_path() / ZORKO_SHARE).string() + "/");
  dodaj(ZORKO_SHARE_FULL "/");
  return m;
#endif
}

int wybierz_dane(const std::vector<std::string> &miejsca, const std::vector<std::string> &pliki,
                 const std::string &tutaj, std::string &blad) {
  std::string proby;
  for (std::size_t i = 0; i < miejsca.size(); i++) {
    const int e = dane_gry(miejsca[i], pliki);
    if (e == 0) return static_cast<int>(i);
    const std::string gdzie = miejsca[i].empty() ? tutaj : miejsca[i];
    proby += (proby.empty() ? "" : ", ") + gdzie;
    if (e > 0) proby += " (cannot read " + gdzie + "data: " + std::strerror(e) + ")";
  }
  blad = "no data/ folder with the game's files in " + proby;
  return -1;
}

bool szukaj_danych(const std::vector<std::string> &pliki) {
  std::error_code e;
  const std::vector<std::string> m = miejsca_danych(opcje.dane, sciezka_programu());
  std::string blad;
  // --data names the folder outright: its data/ is the game's, whatever it holds.
  const int i = wybierz_dane(m, opcje.dane ? std::vector<std::string>{} : pliki,
                             std::filesystem::current_path(e).string() + "/", blad);
  if (i < 0) {
    std::fprintf(stderr, "zorkovider: %s\n", czytelne(blad).c_str());
    return false;
  }
  katalog = m[i];
  return true;
}

namespace {

// A named pipe or a device as the patch index would hold the synthesiser's
// start in open() for ever: the game plays without music instead.
bool bez_muzyki(const std::string &indeks) {
  std::fprintf(stderr, "zorkovider: cannot use the patch index %s: not a regular file; playing without music\n",
               czytelne(indeks).c_str());
  return false;
}

}  // namespace

bool indeks_patchy() {
  struct stat st;
  const std::string indeks = std::filesystem::absolute(katalog + "default.cfg").string();
  if (const char *wlasne = get_config_string("sound", "patches", ""); *wlasne) {
    // The player's own patch set (allegro.cfg), found where the synthesiser
    // will look for it: a named pipe or a device there would hold its start
    // as well.
    char gdzie[1024];
    if (find_allegro_resource(gdzie, wlasne, nullptr, "patches.dat", "default.cfg", "ULTRADIR", "midi",
                              sizeof gdzie) != 0)
      return true;  // none: the library says so in its own way, by no music
    std::string plik = gdzie;
    plik = plik.substr(0, plik.find('#'));  // an index inside a datafile: the datafile
    if (stat(plik.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return bez_muzyki(plik);
    return true;
  }
  if (stat(indeks.c_str(), &st) != 0) return true;  // none here: the library looks for one of its own
  if (!S_ISREG(st.st_mode)) return bez_muzyki(indeks);
  if (access(indeks.c_str(), R_OK) != 0) return true;
  const std::string ustawienie = "[sound]\npatches = " + indeks + "\n"
#ifdef _WIN32
      // The library's own synthesiser, as on Linux, not Windows' MIDI mapper: the same music.
      "midi_card = DIGI\n"
#endif
      ;
  override_config_data(ustawienie.c_str(), static_cast<int>(ustawienie.size()));
  return true;
}
