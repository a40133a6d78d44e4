// Replays: the file's reader and its writer.
#include "step/powtorka.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/napisy.h"


#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

Nagrywanie nagrywanie;

namespace {

constexpr char znak[8] = {'Z', 'O', 'R', 'K', 'O', 'R', 'E', 'P'};
constexpr std::uint8_t format = 1;
constexpr std::uint8_t poczatek_meczu = 'M', koniec_meczu_znak = 0xFF;
constexpr int max_serii = 60;  // a run is written at least once a second
// The writer stores its length in one byte and the reader takes 1 to 32, so the version must stay
// within that range. Any change to it makes replays recorded before refused.
constexpr const char *wersja = ZORKO_VERSION;

// Takes the highest byte first so that p[0] ends lowest: bytes 01 02 with n = 2 give 2, then 2 <<
// 8 | 1 = 513. n may be at most 8, and the caller has checked that n bytes are there.
std::uint64_t liczba_le(const std::uint8_t *p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// The inverse of liczba_le: 513 with n = 4 is appended as 01 02 00 00.
void dopisz_le(std::string &s, std::uint64_t v, int n) {
  for (int i = 0; i < n; i++) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// The kernel's own file system that fd is on, or null for any other: a file
// there may look regular, but what is written into it goes to the kernel
// (/proc/self/comm renames the process).
const char *system_jadra(int fd) {
#ifdef __linux__
  static const struct {
    unsigned long magia;
    const char *nazwa;
  } jadra[] = {
      {0x9fa0, "proc"},           {0x62656572, "sysfs"},    {0x64626720, "debugfs"},  {0x74726163, "tracefs"},
      {0x73636673, "securityfs"}, {0x27e0eb, "cgroup"},     {0x63677270, "cgroup2"},  {0x62656570, "configfs"},
      {0x6165676c, "pstore"},     {0xcafe4a11, "bpf"},      {0xde5e81e4, "efivarfs"}, {0xf97cff8c, "selinuxfs"},
      {0x43415d53, "smackfs"},    {0x1cd1, "devpts"},       {0x65735543, "fusectl"},  {0x42494e4d, "binfmt_misc"},
      {0x6e736673, "nsfs"},
  };
  struct statfs s {};
  // A failed query counts as an ordinary file system, so it does not stop the recording.
  if (fstatfs(fd, &s) != 0) return nullptr;
  for (const auto &j : jadra)
    if (static_cast<unsigned long>(s.f_type) == j.magia) return j.nazwa;
#else
  (void)fd;
#endif
  return nullptr;
}

}  // namespace

// Each length is tested before the bytes it covers are read. After a refusal mecze still holds the
// matches read before the damage, so the returned text must be looked at first.
std::string czytaj_powtorke(const std::string &bajty, std::vector<Nagrany> &mecze) {
  mecze.clear();
  const auto *p = reinterpret_cast<const std::uint8_t *>(bajty.data());
  const std::size_t n = bajty.size();
  char opis[160];
  if (n > max_powtorka) return "larger than any replay (" + std::to_string(n) + " bytes)";
  if (n < sizeof znak || std::memcmp(p, znak, sizeof znak) != 0) return "not a replay of this game";
  std::size_t i = sizeof znak;
  if (i >= n) return "cut off in its head";
  if (p[i] != format) {
    std::snprintf(opis, sizeof opis, "a replay of format %u; this game reads format %u", p[i], format);
    return opis;
  }
  i++;
  // p[i] is the length of the version that follows: with 3 there, i + 4 bytes must exist.
  if (i >= n || p[i] < 1 || p[i] > 32 || i + 1 + p[i] > n) return "cut off or damaged in its head";
  const std::string jego(bajty, i + 1, p[i]);
  i += 1 + p[i];
  if (jego != wersja) {
    std::string pokaz_wersje;
    // These bytes come from the file, so unprintable ones become '?' before they reach a message.
    for (char c : jego) pokaz_wersje += c >= 0x20 && c < 0x7F ? c : '?';
    return "recorded by version " + pokaz_wersje + " of the game; this is version " + wersja;
  }
  while (i < n) {
    if (!mecze.empty() && !mecze.back().skonczony) {
      std::snprintf(opis, sizeof opis, "damaged at byte %zu: match %zu has no end", i, mecze.size());
      return opis;
    }
    // The size test stands before the read of p[i + 5], the last of the match's 6 opening bytes.
    if (p[i] != poczatek_meczu || i + 6 > n || (p[i + 5] != 1 && p[i + 5] != 2)) {
      std::snprintf(opis, sizeof opis, "damaged at byte %zu: no match begins there", i);
      return opis;
    }
    Nagrany m;
    m.ziarno = static_cast<std::uint32_t>(liczba_le(p + i + 1, 4));
    m.gracze = p[i + 5];
    i += 6;
    std::int64_t kroki = 0;
    while (i < n && p[i] != poczatek_meczu && p[i] != koniec_meczu_znak) {
      if (i + 2 > n || p[i] > W_WSZYSTKO || p[i + 1] < 1 || p[i + 1] > max_serii) {
        std::snprintf(opis, sizeof opis, "damaged at byte %zu: not a run of steps", i);
        return opis;
      }
      m.serie.push_back({p[i], p[i + 1]});
      kroki += p[i + 1];
      i += 2;
    }
    if (i < n && p[i] == koniec_meczu_znak) {
      if (i + 17 > n) {
        std::snprintf(opis, sizeof opis, "cut off at byte %zu, in the end of match %zu", i, mecze.size() + 1);
        return opis;
      }
      m.skonczony = true;
      const std::uint64_t po = liczba_le(p + i + 1, 8);
      m.suma = liczba_le(p + i + 9, 8);
      // A match that ended took at least the input that ended it.
      if (m.serie.empty()) {
        std::snprintf(opis, sizeof opis, "damaged at byte %zu: match %zu ends but holds no step", i, mecze.size() + 1);
        return opis;
      }
      // The input that ended the match is the one step more than were run.
      if (po != static_cast<std::uint64_t>(kroki - 1)) {
        std::snprintf(opis, sizeof opis, "damaged at byte %zu: match %zu ends after %llu steps but holds %lld", i,
                      mecze.size() + 1, static_cast<unsigned long long>(po), static_cast<long long>(kroki));
        return opis;
      }
      m.kroki = kroki - 1;
      i += 17;
    }
    // A match without its end is kept too, with skonczony false; odtworz then compares neither
    // steps nor checksum.
    mecze.push_back(std::move(m));
  }
  if (mecze.empty()) return "holds no match";
  return "";
}

// Call it with no recording open, since fd is overwritten. The path is checked before opening and
// the descriptor after it; the file is emptied by ftruncate only once both have passed, which is
// why the flags hold no O_TRUNC.
int Nagrywanie::otworz(const char *plik, bool nadpisz, std::string &blad) {
  nazwa = czytelne(plik);  // as messages show it
  // Never blocks on a FIFO, never follows a link to another file.
  const int flagi = O_WRONLY | O_CREAT | O_BINARY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (nadpisz ? 0 : O_EXCL);
  struct stat st {};
  // A failing stat is no error here: the file may not exist yet, and open decides.
  int e = ::stat(plik, &st) == 0 && !S_ISREG(st.st_mode) ? ENODEV : 0;
  fd = e ? -1 : ::open(plik, flagi, 0644);
  // ENXIO is what a non-blocking open for writing gives on a FIFO nobody reads.
  if (!e && fd < 0) e = errno == ENXIO ? ENODEV : errno;
  // Asked of the opened file itself, as the path may name another one by now.
  if (!e && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) e = ENODEV;
  // Nothing is cut or written before it is known to be a file of the
  // player's own: not another name's too, not one of the kernel's.
  const bool inne_nazwy = !e && st.st_nlink > 1;
  const char *jadro = e ? nullptr : system_jadra(fd);
  if (inne_nazwy) e = EMLINK;
  if (!e && jadro) e = ENODEV;
  if (!e && nadpisz && ftruncate(fd, 0) != 0) e = errno;
  if (e) {
    // The hard-link and kernel cases come before ENODEV, so a kernel file gets its fuller reason.
    blad = e == EEXIST   ? "it exists (--overwrite replaces it)"
           : inne_nazwy  ? "it has other names (hard links): not replaced"
           : jadro       ? std::string("not a regular file (one of the kernel's, on ") + jadro + ")"
           : e == ENODEV ? "not a regular file"
           : e == ELOOP  ? "a symbolic link"
                         : std::strerror(e);
    if (fd >= 0) ::close(fd);
    fd = -1;
    return e;
  }
  std::string glowa(znak, sizeof znak);
  glowa += static_cast<char>(format);
  glowa += static_cast<char>(std::strlen(wersja));
  glowa += wersja;
  // If this write fails, otworz still returns 0, but pisz has closed the file and otwarty() is
  // false.
  pisz(reinterpret_cast<const std::uint8_t *>(glowa.data()), glowa.size());
  return 0;
}

// Goes on after a partial write until all n bytes are out. With fd at -1 it does nothing, so
// callers need not ask whether a recording is open.
void Nagrywanie::pisz(const std::uint8_t *p, std::size_t n) {
  while (fd >= 0 && n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      std::fprintf(stderr, "zorkovider: cannot write the replay %s: %s; the game goes on unrecorded\n", nazwa.c_str(),
                   r < 0 ? std::strerror(errno) : "nothing written");
      ::close(fd);
      fd = -1;
      return;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

void Nagrywanie::domknij_serie() {
  if (biezaca.ile == 0) return;
  const std::uint8_t s[2] = {biezaca.w, biezaca.ile};
  // Emptied once copied into s, so no run is written twice, even when the write fails.
  biezaca.ile = 0;
  pisz(s, 2);
}

// A pending run is written first, so that it stays with the match before.
void Nagrywanie::mecz(std::uint32_t ziarno, int gracze) {
  domknij_serie();
  std::string m(1, static_cast<char>(poczatek_meczu));
  dopisz_le(m, ziarno, 4);
  m += static_cast<char>(gracze == 2 ? 2 : 1);
  pisz(reinterpret_cast<const std::uint8_t *>(m.data()), m.size());
}

// Called before the step runs, so the input that ends a match is recorded too. 130 steps of one
// input become runs of 60, 60 and 10.
void Nagrywanie::wejscie(Wejscie w) {
  if (fd < 0) return;
  w &= W_WSZYSTKO;
  if (biezaca.ile > 0 && (biezaca.w != w || biezaca.ile == max_serii)) domknij_serie();
  biezaca.w = w;
  biezaca.ile++;
}

// The last run must precede the end mark, because the reader compares kroki with the runs before
// it.
void Nagrywanie::koniec(std::int64_t kroki, std::uint64_t suma) {
  domknij_serie();
  std::string k(1, static_cast<char>(koniec_meczu_znak));
  dopisz_le(k, static_cast<std::uint64_t>(kroki), 8);
  dopisz_le(k, suma, 8);
  pisz(reinterpret_cast<const std::uint8_t *>(k.data()), k.size());
}

// Writes no end mark, so a match still being played reads back as unfinished. A second call does
// nothing.
void Nagrywanie::zamknij() {
  domknij_serie();
  if (fd >= 0) ::close(fd);
  fd = -1;
}

