// The shell's Linux side: ALSA's error lines kept quiet, why there is no X11
// display, and the sound's threads given the priority a game's sound may ask
// for.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "display.h"
#include "shell_os.h"

namespace {

// The sound library's own error lines, kept from the terminal: the game says
// in its own words when it runs without sound.
void bez_alsy(const char *, int, const char *, int, const char *, ...) {}

// The process's threads, by their kernel ids.
std::set<long> watki() {
  std::set<long> w;
  if (DIR *d = opendir("/proc/self/task")) {
    while (const dirent *e = readdir(d))
      if (long id = std::strtol(e->d_name, nullptr, 10); id > 0) w.insert(id);
    closedir(d);
  }
  return w;
}

std::set<long> przed;      // the threads before the library's call being watched
std::set<long> dzwiekowe;  // the threads that mix and play the sound

// The threads started since przed was taken join the sound's; those that
// ended leave it.
void dopisz_nowe() {
  const std::set<long> teraz = watki();
  for (long id : teraz)
    if (!przed.count(id)) dzwiekowe.insert(id);
  std::erase_if(dzwiekowe, [&](long id) { return !teraz.count(id); });
}

// The nice value a sound thread at `teraz` asks for: 11 steps above the rest
// of the game, as sound servers ask, never below `dno`, never lower priority.
int nice_dzwieku(int teraz, int dno) {
  const int cel = std::max({teraz - 11, dno, -20});
  return std::min(cel, teraz);
}

}  // namespace

void ucisz_system() { snd_lib_error_set_handler(bez_alsy); }

std::string bez_ekranu(const char *blad) { return czemu_bez_x(std::getenv("DISPLAY"), blad); }

void przed_watkami() { przed = watki(); }

void po_watkach() { dopisz_nowe(); }

void pierwszenstwo_dzwieku() {
  dopisz_nowe();
  rlimit r{};
  const rlim_t limit = getrlimit(RLIMIT_NICE, &r) == 0 ? r.rlim_cur : 0;
  for (long id : dzwiekowe) {
    errno = 0;
    const int teraz = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (errno) continue;  // gone
    // What a privileged process may have, else what the resource limit lets
    // anyone have (a nice value down to 20 - limit); a refusal leaves the
    // thread as it was.
    const int cel = nice_dzwieku(teraz, -20);
    if (cel == teraz || setpriority(PRIO_PROCESS, static_cast<id_t>(id), cel) == 0) continue;
    const int dno = limit == RLIM_INFINITY || limit >= 40 ? -20 : 20 - static_cast<int>(limit);
    if (const int mozna = nice_dzwieku(teraz, dno); mozna < teraz)
      setpriority(PRIO_PROCESS, static_cast<id_t>(id), mozna);
  }
}
