// The player's settings file: finding it, reading it safely, and its lines
// turned into the players' controls and the start-up options' defaults.
#include "shell/settings.h"

#include <allegro.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/napisy.h"
#include "online/network.h"
#include "shell/checks.h"

// The library's names of the keys, by scancode ("A", "LEFT", "0 PAD"...):
// the same on every keyboard layout.
extern "C" const char *_keyboard_common_names[];

namespace {

constexpr std::size_t najwiecej = 65536;  // bytes read at most: a settings file is a few dozen lines
constexpr std::size_t linia_max = 256;    // characters in a line at most, before its comment
constexpr std::size_t ile_bledow = 10;    // faulty lines named at most; the rest are counted

// Where the settings file gives the scale ("FILE:LINE"), for the message of
// a window too large for the desktop (Opcje::skala_z).
std::string skad_skali;

// A fault of a line, said once the whole file is read, in the order of the lines.
struct Blad {
  int linia;
  std::string co;
};

std::string male(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// s without the spaces and tabs at either end.
std::string bez_spacji(const std::string &s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The words the file uses for the players and their keys.
const char *const sekcje_graczy[2] = {"player1", "player2"};
const char *const nazwy_klawiszy[3] = {"left", "right", "jump"};

int &klawisz_gracza(Gracz &g, int k) { return k == 0 ? g.lewo : k == 1 ? g.prawo : g.skok; }

// Reads one "name = value" of a section into u; false with the fault said in co.
bool ustaw(Ustawienia &u, const std::string &sekcja, const std::string &nazwa, const std::string &wartosc,
           std::string &co) {
  const std::string w = male(wartosc);
  auto zle = [&](const std::string &czego) {
    co = nazwa + " takes " + czego + ", not '" + wartosc + "'";
    return false;
  };
  for (int n = 0; n < 2; n++) {
    if (sekcja != sekcje_graczy[n]) continue;
    Gracz &g = u.gracze[n];
    for (int k = 0; k < 3; k++) {
      if (nazwa != nazwy_klawiszy[k]) continue;
      const int klawisz = klawisz_o_nazwie(wartosc);
      if (!klawisz) {
        co = "no key is named '" + wartosc + "'";
        return false;
      }
      if (klawisz == KEY_ESC) {
        co = "ESC ends a match: it cannot be a player's key";
        return false;
      }
      klawisz_gracza(g, k) = klawisz;
      return true;
    }
    if (nazwa == "pad") {
      if (w == "none") {
        g.pad = 0;
        return true;
      }
      return liczba(w.c_str(), 1, MAX_JOYSTICKS, g.pad) || zle("a pad number from 1 to 8, or none");
    }
    if (nazwa == "pad_jump" || nazwa == "pad_start")
      return liczba(w.c_str(), 0, MAX_JOYSTICK_BUTTONS - 1, nazwa == "pad_jump" ? g.pad_skok : g.pad_start) ||
             zle("a button number from 0 to 31");
    if (nazwa == "dead_zone") return liczba(w.c_str(), 0, 90, g.martwa) || zle("a whole number from 0 to 90 (percent)");
    co = "unknown setting '" + nazwa + "' in [" + sekcja + "]";
    return false;
  }
  Opcje &o = u.start;
  // A start-up option's value read: the file gives that option.
  auto podane = [&](unsigned pole) {
    u.pola |= pole;
    return true;
  };
  // A number from lo to hi, or the word that stands for 0 (scale auto, fps off).
  auto liczba_lub = [&](const char *slowo, int lo, int hi, int &pole, unsigned bit, const char *czego) {
    if (w == slowo) {
      pole = 0;
      return podane(bit);
    }
    return liczba(w.c_str(), lo, hi, pole) ? podane(bit) : zle(czego);
  };
  if (sekcja == "display" && nazwa == "scale")
    return liczba_lub("auto", 1, 8, o.skala, P_SKALA, "a whole number from 1 to 8, or auto");
  if (sekcja == "display" && nazwa == "mode") {
    if (w != "fullscreen" && w != "window") return zle("fullscreen or window");
    o.ekran = w == "window" ? 2 : 1;
    return podane(P_EKRAN);
  }
  if (sekcja == "display" && nazwa == "fps")
    return liczba_lub("off", 30, 1000, o.fps, P_FPS, "off or a whole number from 30 to 1000");
  if (sekcja == "online" && nazwa == "port") return liczba(w.c_str(), 1, 65535, u.port) || zle("a whole number from 1 to 65535");
  if (sekcja == "online" && nazwa == "delay")
    return liczba(w.c_str(), 0, 8, u.opoznienie) || zle("a whole number of steps from 0 to 8");
  if (sekcja == "online" && nazwa == "spectators")
    return liczba(w.c_str(), 0, 16, u.widzow) || zle("a whole number from 0 to 16");
  if (sekcja == "online" && nazwa == "map_port") {
    if (w != "yes" && w != "no") return zle("yes or no");
    u.mapuj = w == "yes";
    return true;
  }
  if (sekcja == "online" && nazwa == "join") {
    std::string n, blad;
    int p = 0;
    if (!rozbierz_adres(w, false, port_domyslny, n, p, blad)) return zle("HOST or HOST:PORT (" + blad + ")");
    u.dolacz = w;
    return true;
  }
  if (sekcja == "pads" && nazwa == "menus") {
    if (w != "any" && w != "players") return zle("any or players");
    u.pady_niczyje = w == "any";
    return true;
  }
  if (sekcja == "sound" && nazwa == "mute") {
    if (w != "yes" && w != "no") return zle("yes or no");
    o.cisza = w == "yes";
    return podane(P_CISZA);
  }
  co = "unknown setting '" + nazwa + "' in [" + sekcja + "]";
  return false;
}

// One key given to two actions, one pad to both players, or one button to a
// pad's jump and start: the setting of the later line keeps its default, said
// at that line, until none is shared.
void rozdziel(Ustawienia &u, int linie[2][6], std::vector<Blad> &bledy) {
  Gracz dom[2] = {gracz_domyslny(0), gracz_domyslny(1)};
  auto opis = [](int n, int k) { return "[" + std::string(sekcje_graczy[n]) + "] " + nazwy_klawiszy[k]; };
  for (bool dalej = true; dalej;) {
    dalej = false;
    for (int a = 0; a < 6 && !dalej; a++)
      for (int b = a + 1; b < 6 && !dalej; b++) {
        int &ka = klawisz_gracza(u.gracze[a / 3], a % 3), &kb = klawisz_gracza(u.gracze[b / 3], b % 3);
        if (ka != kb) continue;
        const bool pozniej_a = linie[a / 3][a % 3] > linie[b / 3][b % 3];
        const int x = pozniej_a ? a : b, y = pozniej_a ? b : a;
        int &kx = pozniej_a ? ka : kb;
        const int wlasny = klawisz_gracza(dom[x / 3], x % 3);
        bledy.push_back({linie[x / 3][x % 3], std::string("key ") + nazwa_klawisza(kx) + " is already " +
                                                  opis(y / 3, y % 3) + "; " + opis(x / 3, x % 3) +
                                                  " keeps its default " + nazwa_klawisza(wlasny)});
        kx = wlasny;
        linie[x / 3][x % 3] = 0;
        dalej = true;
      }
    if (!dalej && u.gracze[0].pad && u.gracze[0].pad == u.gracze[1].pad) {
      const int x = linie[0][3] > linie[1][3] ? 0 : 1;
      bledy.push_back({linie[x][3], "pad " + std::to_string(u.gracze[x].pad) + " is already [" +
                                        sekcje_graczy[1 - x] + "]'s; [" + sekcje_graczy[x] +
                                        "] pad keeps its default " + std::to_string(dom[x].pad)});
      u.gracze[x].pad = dom[x].pad;
      linie[x][3] = 0;
      dalej = true;
    }
    for (int n = 0; n < 2 && !dalej; n++) {
      Gracz &g = u.gracze[n];
      if (g.pad_skok != g.pad_start) continue;
      const bool skok = linie[n][4] > linie[n][5];  // the later of the two keeps its default
      const std::string sekcja = "[" + std::string(sekcje_graczy[n]) + "] ";
      bledy.push_back({linie[n][skok ? 4 : 5], "button " + std::to_string(g.pad_skok) + " is already " + sekcja +
                                                   (skok ? "pad_start; " : "pad_jump; ") + sekcja +
                                                   (skok ? "pad_jump" : "pad_start") + " keeps its default " +
                                                   std::to_string(skok ? dom[n].pad_skok : dom[n].pad_start)});
      (skok ? g.pad_skok : g.pad_start) = skok ? dom[n].pad_skok : dom[n].pad_start;
      linie[n][skok ? 4 : 5] = 0;
      dalej = true;
    }
  }
}

// The keys that the library's table of names calls only "KEY60" and the like
// (the punctuation keys, the Japanese and Brazilian ones...), by the names of
// the library's own constants (KEY_MINUS: MINUS).
struct Wlasna {
  int klawisz;
  const char *nazwa;
};
const Wlasna wlasne_nazwy[] = {
    {KEY_TILDE, "TILDE"},         {KEY_MINUS, "MINUS"},       {KEY_EQUALS, "EQUALS"},
    {KEY_OPENBRACE, "OPENBRACE"}, {KEY_CLOSEBRACE, "CLOSEBRACE"}, {KEY_COLON, "COLON"},
    {KEY_QUOTE, "QUOTE"},         {KEY_BACKSLASH2, "BACKSLASH2"}, {KEY_COMMA, "COMMA"},
    {KEY_STOP, "STOP"},           {KEY_SLASH, "SLASH"},       {KEY_ABNT_C1, "ABNT_C1"},
    {KEY_YEN, "YEN"},             {KEY_KANA, "KANA"},         {KEY_CONVERT, "CONVERT"},
    {KEY_NOCONVERT, "NOCONVERT"}, {KEY_AT, "AT"},             {KEY_CIRCUMFLEX, "CIRCUMFLEX"},
    {KEY_COLON2, "COLON2"},       {KEY_KANJI, "KANJI"},       {KEY_BACKQUOTE, "BACKQUOTE"},
    {KEY_SEMICOLON, "SEMICOLON"}, {KEY_COMMAND, "COMMAND"},   {KEY_UNKNOWN1, "UNKNOWN1"},
    {KEY_UNKNOWN2, "UNKNOWN2"},   {KEY_UNKNOWN3, "UNKNOWN3"}, {KEY_UNKNOWN4, "UNKNOWN4"},
    {KEY_UNKNOWN5, "UNKNOWN5"},   {KEY_UNKNOWN6, "UNKNOWN6"}, {KEY_UNKNOWN7, "UNKNOWN7"},
    {KEY_UNKNOWN8, "UNKNOWN8"},
};

}  // namespace

const char *nazwa_klawisza(int k) {
  for (const Wlasna &w : wlasne_nazwy)
    if (w.klawisz == k) return w.nazwa;
  return k > 0 && k < KEY_MAX ? _keyboard_common_names[k] : "(none)";
}

int klawisz_o_nazwie(const std::string &nazwa) {
  const std::string szukana = male(nazwa);
  for (int k = 1; k < KEY_MAX; k++) {
    const std::string n = male(nazwa_klawisza(k));
    // "KEY60" and the like name no key of their own.
    if (n.rfind("key", 0) == 0 && n.size() > 3 && n[3] >= '0' && n[3] <= '9') continue;
    if (n == szukana) return k;
  }
  return 0;
}

std::string plik_ustawien() {
#ifdef _WIN32
  // Windows keeps a user's program settings in %APPDATA%.
  const char *dane = std::getenv("APPDATA");
  if (dane && *dane) return std::string(dane) + "\\zorkovider\\zorkovider.cfg";
  return "";
#else
  // An XDG_CONFIG_HOME that is no absolute path counts as unset, as the XDG rules say.
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zorkovider/zorkovider.cfg";
  const char *dom = std::getenv("HOME");
  if (dom && *dom) return std::string(dom) + "/.config/zorkovider/zorkovider.cfg";
  return "";
#endif
}

Ustawienia ustawienia_z_tekstu(const std::string &tekst, const std::string &plik) {
  Ustawienia u;
  std::vector<Blad> bledy;
  int linie[2][6] = {};  // the line that set each player's left, right, jump, pad, pad_jump and pad_start;
                         // 0: the default
  std::string sekcja;    // "" before the first section; "?" in an unknown one
  std::size_t poczatek = tekst.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a byte-order mark
  for (int nr = 1; poczatek < tekst.size(); nr++) {
    std::size_t koniec = tekst.find('\n', poczatek);
    if (koniec == std::string::npos) koniec = tekst.size();
    std::string l = tekst.substr(poczatek, koniec - poczatek);
    poczatek = koniec + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (std::any_of(l.begin(), l.end(), [](char c) { return (c >= 0 && c < ' ' && c != '\t') || c == 0x7f; })) {
      bledy.push_back({nr, "not text: a control character or a zero byte"});
      continue;
    }
    if (const std::size_t h = l.find('#'); h != std::string::npos) l.erase(h);  // a comment, of any length
    if (l.size() > linia_max) {
      bledy.push_back({nr, "a line longer than " + std::to_string(linia_max) + " characters"});
      continue;
    }
    l = bez_spacji(l);
    if (l.empty()) continue;
    if (l.front() == '[') {
      const std::string s = male(bez_spacji(l.substr(1, l.size() - 1 - (l.back() == ']'))));
      if (l.back() != ']' || s.empty()) {
        bledy.push_back({nr, "a section is a name in brackets, such as [player1]"});
        sekcja = "?";
      } else if (s == "player1" || s == "player2" || s == "pads" || s == "display" || s == "sound" || s == "online") {
        sekcja = s;
      } else {
        bledy.push_back({nr, "unknown section [" + s + "] (its settings are left out)"});
        sekcja = "?";
      }
      continue;
    }
    const std::size_t r = l.find('=');
    if (r == std::string::npos) {
      bledy.push_back({nr, "not a setting (name = value) or a [section]"});
      continue;
    }
    const std::string nazwa = male(bez_spacji(l.substr(0, r))), wartosc = bez_spacji(l.substr(r + 1));
    if (sekcja == "?") continue;
    std::string co;
    if (sekcja.empty()) {
      bledy.push_back({nr, "'" + l + "' comes before any [section]"});
    } else if (nazwa.empty() || wartosc.empty()) {
      bledy.push_back({nr, nazwa.empty() ? "a setting without a name" : nazwa + " has no value"});
    } else if (!ustaw(u, sekcja, nazwa, wartosc, co)) {
      bledy.push_back({nr, co});
    } else if (sekcja == "display" && nazwa == "scale") {
      skad_skali = plik + ":" + std::to_string(nr);
      u.start.skala_z = skad_skali.c_str();
    } else if (sekcja == "player1" || sekcja == "player2") {
      const int n = sekcja == "player2";
      for (int k = 0; k < 3; k++)
        if (nazwa == nazwy_klawiszy[k]) linie[n][k] = nr;
      if (nazwa == "pad") linie[n][3] = nr;
      if (nazwa == "pad_jump") linie[n][4] = nr;
      if (nazwa == "pad_start") linie[n][5] = nr;
    }
  }
  rozdziel(u, linie, bledy);
  std::stable_sort(bledy.begin(), bledy.end(), [](const Blad &a, const Blad &b) { return a.linia < b.linia; });
  const std::string nazwa = czytelne(plik);
  for (std::size_t i = 0; i < bledy.size() && i < ile_bledow; i++)
    std::fprintf(stderr, "zorkovider: %s:%d: %s\n", nazwa.c_str(), bledy[i].linia, czytelne(bledy[i].co).c_str());
  if (bledy.size() > ile_bledow)
    std::fprintf(stderr, "zorkovider: %s: ... and %s more lines the game cannot use\n", nazwa.c_str(),
                 z_przecinkami(bledy.size() - ile_bledow).c_str());
  return u;
}

Ustawienia czytaj_ustawienia(const char *podany) {
  const std::string plik = podany ? podany : plik_ustawien();
  if (plik.empty()) return {};
  auto zly = [&](const char *co) {
    std::fprintf(stderr, "zorkovider: %s: %s; playing with the built-in settings\n", czytelne(plik).c_str(), co);
    return Ustawienia{};
  };
  // Read without blocking, so that a named pipe or a device cannot hold the start-up.
  std::string tekst;
  switch (const int blad = czytaj_caly(plik.c_str(), najwiecej, tekst)) {
    case 0: break;
    case ENOENT:
    case ENOTDIR:
      if (!podany) return {};  // no settings file: nothing to say
      return zly(std::strerror(blad));
    case EACCES: {
      // The default file behind a folder that may not be searched (~/.config
      // of mode 700 of another user, say) is no settings file the player has:
      // one there could not be read by anybody but that folder's owner.
      struct stat st;
      if (!podany && stat(plik.c_str(), &st) != 0) return {};
      return zly(std::strerror(blad));
    }
    case EISDIR:
    case ENODEV: return zly("not a regular file");
    case EFBIG: return zly("larger than 64 KiB, which no settings file is");
    default: return zly(std::strerror(blad));
  }
  return ustawienia_z_tekstu(tekst, plik);
}
