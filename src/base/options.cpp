// The command line: parsing the options into opcje, the usage text, --help
// and --version.
#include "base/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/napisy.h"

// Turns the command line into the one global set of choices, and lets later layers fill in what
// the player did not choose. One loop splits each word into a name and an optional value and
// either stores the result or leaves at once with an exit status. Every bad word goes through
// zla_opcja, which prints the reason and supplies status 2. The podane bits link the two halves:
// the loop sets them, and uzupelnij skips the fields they mark. So czytaj_opcje has to run before
// any other layer is laid over the result.
Opcje opcje;

// Leaves n untouched on failure, so a caller can pass a field of opcje directly and its old value
// survives a bad word.
bool liczba(const char *t, int lo, int hi, int &n) {
  if (!t || !*t) return false;
  // strtol reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  char *koniec = nullptr;
  const long v = std::strtol(t, &koniec, 10);
  // *koniec catches trailing text: "60fps" stops at the f. strtol itself would accept leading
  // spaces and a sign, so the first character must be a digit; that refuses "+5" and " 5", while
  // "007" still gives 7.
  if (errno || *koniec || v < lo || v > hi || !(*t >= '0' && *t <= '9')) return false;
  n = static_cast<int>(v);
  return true;
}

namespace {

// A word of the command line as quoted in a message: whole up to 40 bytes,
// else its first 40 (no UTF-8 character cut) and "..."; control characters
// escaped.
std::string skrot(const char *a) {
  const std::string s = a;
  // The limit counts raw bytes before escaping, so the quoted text can come out longer than 40
  // characters.
  if (s.size() <= 40) return czytelne(s);
  // s[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would split a
  // character, so n moves back to that character's lead byte: with a two-byte character at 39 and
  // 40, n becomes 39 and the whole character is dropped.
  std::size_t n = 40;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
  return czytelne(s.substr(0, n)) + "...";
}

// A bad command line: what is wrong, and where to find the usage, on stderr.
int zla_opcja(const char *fmt, const char *a) {
  std::fprintf(stderr, "zorkovider: ");
  std::fprintf(stderr, fmt, skrot(a).c_str());
  std::fprintf(stderr, "\nTry 'zorkovider --help' for more information.\n");
  return 2;
}

// After --help or --version: 0 when everything reached stdout, else the
// write error on stderr and 1 (a full disk, a closed pipe).
int wypisane() {
  // stdout is buffered, so a failed write may show only at the flush; ferror also catches one that
  // failed earlier, while the text was being printed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "zorkovider: write error: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

void uzycie(std::FILE *f) {
  // The text is an argument and not the format, because the Windows variant contains percent signs
  // in %APPDATA%.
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
               "  --desktop        the desktop menu's start: --scale auto and --fps 60, where\n"
               "                   neither the settings file nor the command line sets them\n"
               "  --config FILE    read the settings from FILE instead of\n"
#ifdef _WIN32
               "                   %APPDATA%\\zorkovider\\zorkovider.cfg\n"
#else
               "                   $XDG_CONFIG_HOME/zorkovider/zorkovider.cfg (by default\n"
               "                   ~/.config/zorkovider/zorkovider.cfg)\n"
#endif
               "  --host [PORT]    wait for one other player to play online, on UDP port\n"
               "                   PORT (default 29240; [ADDRESS:]PORT binds one address);\n"
               "                   the host asks its router (NAT-PMP, then UPnP) to open\n"
               "                   that port while it waits, and says the address to give\n"
               "                   the other player; where no router does, forward the UDP\n"
               "                   port to this machine by hand. The host is player one\n"
               "  --no-port-map    do not ask the router to open the port (--host)\n"
               "  --join [HOST[:PORT]]  play online with the player waiting at HOST (a name\n"
               "                   or an IPv4 address; port 29240 by default) as player two;\n"
               "                   with no HOST, look for hosts on the local network\n"
               "  --watch [HOST[:PORT]]  watch the matches of the host at HOST as they are\n"
               "                   played, a little behind the players (joining at any\n"
               "                   moment, even mid-match); Esc leaves; with no HOST, look\n"
               "                   for hosts on the local network\n"
               "  --record FILE    record every match of the session into FILE, as it is\n"
               "                   played (a new file: see --overwrite)\n"
               "  --overwrite      let --record replace FILE when it exists\n"
               "  --replay FILE    play the matches recorded in FILE again, exactly, then\n"
               "                   exit: hold Tab to watch at 4 times the speed, P\n"
               "                   pauses and goes on, N plays one step while paused, Esc\n"
               "                   leaves\n"
               "  -h, --help       show this help and exit\n"
               "  --version        show the version and exit\n"
               "\n"
               "Controls:\n"
               "  player one: Left and Right arrows walk, Up jumps\n"
               "  player two (2 Players): A and D walk, W jumps\n"
               "  menus: Up and Down choose, Enter confirms; Esc ends a match;\n"
               "  Enter leaves the game-over screen; \"Exit\" on the main menu quits.\n"
               "  Gamepads: the first steers player one, the second player two; the left\n"
               "  stick or the d-pad walks, the south button (A, cross) jumps and chooses\n"
               "  in the menus, Start ends a match.\n"
               "\n"
               "Settings (keys, pads, the defaults of these options; the command line\n"
               "wins): see the example zorkovider.cfg with the game's documentation.\n");
}

// The text fields keep pointers into argv instead of copies, so argv must live as long as opcje is
// read.
int czytaj_opcje(int argc, char **argv) {
  // Starts from the defaults, podane included, so nothing remains from an earlier call.
  opcje = Opcje{};
  bool po_opcjach = false;  // after "--": arguments only
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (po_opcjach) return zla_opcja("unexpected argument '%s'", a);
    if (std::strcmp(a, "--") == 0) {
      po_opcjach = true;
      continue;
    }
    // "--name=value" or "--name value"
    const char *rowna = std::strncmp(a, "--", 2) == 0 ? std::strchr(a, '=') : nullptr;
    // The length of the name alone: 7 for both "--scale" and "--scale=4". jest demands this exact
    // length, so a shortened name such as "--sca" matches nothing.
    const std::size_t dl = rowna ? static_cast<std::size_t>(rowna - a) : std::strlen(a);
    auto jest = [&](const char *nazwa) { return std::strlen(nazwa) == dl && std::strncmp(a, nazwa, dl) == 0; };
    // Gives -1 when there is no "=value" and 2 after reporting one, hence the callers' test for r
    // >= 0.
    auto bez_wartosci = [&]() { return rowna ? zla_opcja("option '%s' takes no argument", a) : -1; };
    const char *wartosc = nullptr;
    // Takes the text after "=", or else uses up the next word by advancing i, even when that word
    // starts with a dash. False means that no word was left; an empty value still counts as found,
    // so the callers check for it themselves.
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
      // Leaves immediately: words after --help are not examined, but an error before it has
      // already ended the parse.
      return wypisane();
    }
    if (jest("--version")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      std::printf("zorkovider %s\n", ZORKO_VERSION);
      return wypisane();
    }
    if (jest("--window") || jest("--fullscreen")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.ekran = jest("--window") ? 2 : 1;  // the last one given counts
      opcje.podane |= P_EKRAN;
    } else if (jest("--mute")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.cisza = true;
      opcje.podane |= P_CISZA;
    } else if (jest("--desktop")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.pulpit = true;
    } else if (jest("--host")) {
      // The port is optional: a next word that is no option is it.
      if (rowna || (i + 1 < argc && argv[i + 1][0] != '-')) {
        // The result can be ignored, since the condition above has made sure that a value exists.
        z_wartoscia();
        // Reached with "--host=" or an empty next word, whose first character is not a dash.
        if (!*wartosc) return zla_opcja("%s", "--host needs a port");
        opcje.adres = wartosc;
      }
      // siec still holds the mode chosen by an earlier word, so a clash is found whichever of the
      // two options comes first.
      if (opcje.siec == 2) return zla_opcja("%s", "--host and --join cannot go together");
      if (opcje.siec == 3) return zla_opcja("%s", "--watch cannot go with --host or --join");
      opcje.siec = 1;
    } else if (jest("--join") || jest("--watch")) {
      // The host is optional: with none, the settings file's, or one found
      // on the local network.
      const bool widz = jest("--watch");
      if (rowna || (i + 1 < argc && argv[i + 1][0] != '-')) {
        z_wartoscia();
        if (!*wartosc) return zla_opcja("%s", widz ? "--watch needs a host" : "--join needs a host");
        opcje.adres = wartosc;
      }
      if (opcje.siec && (widz || opcje.siec == 3)) return zla_opcja("%s", "--watch cannot go with --host or --join");
      if (opcje.siec == 1) return zla_opcja("%s", "--host and --join cannot go together");
      opcje.siec = widz ? 3 : 2;
    } else if (jest("--no-port-map")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.bez_mapy = true;
    } else if (jest("--overwrite")) {
      if (int r = bez_wartosci(); r >= 0) return r;
      opcje.nadpisz = true;
    } else if (jest("--record") || jest("--replay")) {
      // Only the name, without any "=value", so the messages name the option and the comparison
      // below works for both spellings.
      const std::string nazwa(a, dl);
      if (!z_wartoscia()) return zla_opcja("option '%s' needs an argument", nazwa.c_str());
      if (!*wartosc) return zla_opcja("%s needs a file", nazwa.c_str());
      (nazwa == "--record" ? opcje.nagraj : opcje.powtorka) = wartosc;
    } else if (jest("--data") || jest("--scale") || jest("--fps") || jest("--config")) {
      const std::string nazwa(a, dl);
      if (!z_wartoscia()) return zla_opcja("option '%s' needs an argument", nazwa.c_str());
      if (nazwa == "--data") {
        if (!*wartosc) return zla_opcja("%s", "--data needs a folder");
        opcje.dane = wartosc;
        opcje.podane |= P_DANE;
      } else if (nazwa == "--config") {
        if (!*wartosc) return zla_opcja("%s", "--config needs a file");
        opcje.ustawienia = wartosc;
      } else if (nazwa == "--scale") {
        // auto is stored as 0, which liczba refuses here, so "--scale 0" is an error and not
        // another way to ask for auto.
        if (std::strcmp(wartosc, "auto") == 0)
          opcje.skala = 0;
        else if (!liczba(wartosc, 1, 8, opcje.skala))
          return zla_opcja("--scale takes a whole number from 1 to 8, or auto, not '%s'", wartosc);
        // Set for auto as well; otherwise a later layer would replace an explicit --scale auto.
        opcje.podane |= P_SKALA;
      } else if (!liczba(wartosc, 30, 1000, opcje.fps)) {
        return zla_opcja("--fps takes a whole number from 30 to 1000, not '%s'", wartosc);
      } else {
        opcje.podane |= P_FPS;
      }
    } else if (a[0] == '-') {
      // A lone "-" also ends up here.
      return zla_opcja("unknown option '%s'", a);
    } else {
      return zla_opcja("unexpected argument '%s'", a);
    }
  }
  // Checked after the loop, when all words are known, so the order of the options does not matter.
  if (opcje.nagraj && opcje.powtorka) return zla_opcja("%s", "--record and --replay go one at a time");
  if (opcje.siec && opcje.powtorka)
    return zla_opcja("%s", opcje.siec == 3 ? "--replay cannot go with --watch" : "--replay cannot go with --host or --join");
  // Applied after the loop so that --desktop may stand anywhere. With "--desktop --fps 30" the
  // P_FPS bit is already set, so fps stays 30 and only the scale becomes 0.
  if (opcje.pulpit) {
    Opcje preset;
    preset.skala = pulpit_skala;
    preset.fps = pulpit_fps;
    // uzupelnij does not set podane, so a settings file laid over afterwards can still replace
    // these two values.
    uzupelnij(preset, P_SKALA | P_FPS);
  }
  return -1;
}

void uzupelnij(const Opcje &z, unsigned pola) {
  // Fields that are asked for and still free: with pola = P_SKALA | P_FPS (18) and --fps given
  // (16), 2 remains and only the scale is taken.
  const unsigned wolne = pola & ~opcje.podane;
  // Copies the pointer, not the text, so the string behind z.dane must outlive its use through
  // opcje.
  if (wolne & P_DANE) opcje.dane = z.dane;
  if (wolne & P_SKALA) {
    opcje.skala = z.skala;
    // Travels with the scale, so the recorded origin belongs to the value in force; it is a
    // borrowed pointer too.
    opcje.skala_z = z.skala_z;
  }
  if (wolne & P_EKRAN) opcje.ekran = z.ekran;
  if (wolne & P_CISZA) opcje.cisza = z.cisza;
  if (wolne & P_FPS) opcje.fps = z.fps;
}
