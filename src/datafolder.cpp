// The data folder: the places searched for data/, the choice among them, and
// the patch index handed to the synthesiser.
#include "datafolder.h"

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "options.h"

// Builds an ordered list of candidate prefixes, takes the first that has a data directory and
// keeps it in katalog, which indeks_patchy later reads, so szukaj_danych must have succeeded
// before it. Prefixes are joined to names by plain concatenation, hence the trailing '/'.
std::string katalog;

namespace {

// Whether a folder ("" the working directory) holds data/.
bool ma_dane(const std::string &miejsce) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts too.
  return stat((miejsce + "data").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  // /usr/bin/zorkovider yields the prefix /usr; an empty program path matches neither name and
  // adds nothing.
  if (folder.filename() == "games" || folder.filename() == "bin")
    dodaj((folder.parent_path() / ZORKO_SHARE).string() + "/");
  dodaj(ZORKO_SHARE_FULL "/");
  return m;
}

bool szukaj_danych() {
  std::error_code blad;
  // If the link cannot be read, blad takes the error instead of an exception and program stays
  // empty.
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

void indeks_patchy() {
  const std::string indeks = std::filesystem::absolute(katalog + "default.cfg").string();
  // Override data outranks the player's configuration, so an existing patches setting must be
  // checked for first; an unreadable index changes nothing.
  if (*get_config_string("sound", "patches", "") || access(indeks.c_str(), R_OK) != 0) return;
  const std::string ustawienie = "[sound]\npatches = " + indeks + "\n";
  override_config_data(ustawienie.c_str(), static_cast<int>(ustawienie.size()));
}
