// The data files' checks. The library's loaders trust their input: a header
// claiming a huge or negative size, a run of pixels past the end of a line, a
// MIDI event longer than its track or a tune that never lets time pass reach
// memory faults, a division by zero or a frozen player. Each check below takes
// a file only in the shape the loader reads safely and the game's own files
// have, and walks it by the loader's own rules, so the two never disagree.
#include "shell/checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Little- and big-endian numbers at an offset the caller has bounded.
uint32_t le16(const std::string &b, size_t o) { return uint8_t(b[o]) | uint8_t(b[o + 1]) << 8; }
uint32_t le32(const std::string &b, size_t o) { return le16(b, o) | le16(b, o + 2) << 16; }
uint32_t be16(const std::string &b, size_t o) { return uint8_t(b[o]) << 8 | uint8_t(b[o + 1]); }
uint32_t be32(const std::string &b, size_t o) { return be16(b, o) << 16 | be16(b, o + 2); }

// A PACKFILE reading from bytes in memory, for the library's _pf loaders.
struct Pamiec {
  const std::string *b;
  size_t poz;
};
int pf_zamknij(void *) { return 0; }
int pf_znak(void *u) {
  Pamiec *p = static_cast<Pamiec *>(u);
  return p->poz < p->b->size() ? uint8_t((*p->b)[p->poz++]) : EOF;
}
int pf_cofnij(int c, void *u) {
  Pamiec *p = static_cast<Pamiec *>(u);
  if (p->poz == 0) return EOF;
  p->poz--;
  return c;
}
long pf_czytaj(void *cel, long n, void *u) {
  Pamiec *p = static_cast<Pamiec *>(u);
  const long ile = n < 0 ? 0 : std::min<long>(n, long(p->b->size() - p->poz));
  std::memcpy(cel, p->b->data() + p->poz, size_t(ile));
  p->poz += size_t(ile);
  return ile;
}
int pf_pisz(int, void *) { return EOF; }
long pf_zapisz(const void *, long, void *) { return 0; }
int pf_szukaj(void *u, int o) {
  Pamiec *p = static_cast<Pamiec *>(u);
  if (o < 0 || size_t(o) > p->b->size() - p->poz) return -1;
  p->poz += size_t(o);
  return 0;
}
int pf_koniec(void *u) {
  Pamiec *p = static_cast<Pamiec *>(u);
  return p->poz >= p->b->size();
}
int pf_blad(void *) { return 0; }
const PACKFILE_VTABLE pamiec_vt = {pf_zamknij, pf_znak, pf_cofnij, pf_czytaj, pf_pisz,
                                   pf_zapisz,  pf_szukaj, pf_koniec, pf_blad};

// A MIDI variable-length number of at most four bytes, inside [p, koniec).
bool liczba_midi(const std::string &b, size_t &p, size_t koniec, uint32_t &w) {
  w = 0;
  for (int i = 0; i < 4; i++) {
    if (p >= koniec) return false;
    const uint8_t c = uint8_t(b[p++]);
    w = w << 7 | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

// One track of a MIDI file, walked as the library's player walks it: events
// inside the track, data bytes below 128, ending with an end-of-track event.
// Adds the track's length in ticks and its longest wait to the totals.
std::string sciezka_midi(const std::string &b, size_t p, size_t koniec, int nr, uint64_t &tyknieci,
                         uint32_t &najdluzsza, std::vector<uint32_t> &tempa) {
  const std::string sc = "track " + std::to_string(nr) + ": ";
  uint8_t biezacy = 0;  // the running status
  uint64_t suma = 0;
  for (;;) {
    uint32_t czekaj;
    if (!liczba_midi(b, p, koniec, czekaj)) return sc + "runs past its end";
    suma += czekaj;
    najdluzsza = std::max(najdluzsza, czekaj);
    if (p >= koniec) return sc + "runs past its end";
    uint8_t st = uint8_t(b[p]);
    if (st & 0x80) {
      p++;
    } else {
      if (!biezacy) return sc + "data bytes before any status";
      st = biezacy;
    }
    size_t dane = 0;
    switch (st >> 4) {
      case 0x8: case 0x9: case 0xA: case 0xB: case 0xE: dane = 2; break;
      case 0xC: case 0xD: dane = 1; break;
      default: break;
    }
    if (dane) {
      biezacy = st;
      if (koniec - p < dane) return sc + "runs past its end";
      for (size_t i = 0; i < dane; i++)
        if (uint8_t(b[p + i]) & 0x80) return sc + "a data byte above 127";
      p += dane;
      continue;
    }
    if (st == 0xF0 || st == 0xF7) {
      uint32_t n;
      if (!liczba_midi(b, p, koniec, n) || koniec - p < n) return sc + "an event longer than its track";
      p += n;
    } else if (st == 0xFF) {
      if (p >= koniec) return sc + "runs past its end";
      const uint8_t typ = uint8_t(b[p++]);
      uint32_t n;
      if (!liczba_midi(b, p, koniec, n) || koniec - p < n) return sc + "an event longer than its track";
      // End of track: the last bytes of the track, since the music driver's
      // scan for instruments reads on to the track's end.
      if (typ == 0x2F) {
        if (p + n != koniec) return sc + "bytes after its end";
        break;
      }
      if (typ == 0x51) {
        if (n != 3) return sc + "a tempo event not three bytes long";
        tempa.push_back(uint32_t(uint8_t(b[p])) << 16 | uint32_t(uint8_t(b[p + 1])) << 8 | uint8_t(b[p + 2]));
      }
      p += n;
    } else {
      return sc + "a system message that has no place in a file";
    }
  }
  tyknieci = std::max(tyknieci, suma);
  return "";
}

// Pixel rows of a BMP image are padded to four bytes.
uint64_t wiersz_bmp(uint64_t szer, uint32_t bity) { return (szer * bity + 31) / 32 * 4; }

// The separator of a font sheet by the font loader's rule.
int separator(BITMAP *b) {
  return bitmap_color_depth(b) == 8 ? 255 : makecol_depth(bitmap_color_depth(b), 255, 255, 0);
}

}  // namespace

int czytaj_caly(const char *nazwa, std::size_t limit, std::string &bajty) {
  bajty.clear();
#ifdef _WIN32
  // Windows keeps no FIFO in a folder; binary, so no byte is translated.
  const int fd = open(nazwa, O_RDONLY | O_BINARY);
#else
  // Non-blocking, so a FIFO in the file's place cannot hold the game in open().
  const int fd = open(nazwa, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
#endif
  if (fd < 0) return errno;
  struct stat st;
  int blad = 0;
  if (fstat(fd, &st) != 0)
    blad = errno;
  else if (S_ISDIR(st.st_mode))
    blad = EISDIR;
  else if (!S_ISREG(st.st_mode))
    blad = ENODEV;
  else if (static_cast<unsigned long long>(st.st_size) > limit)
    blad = EFBIG;
  if (!blad) {
    bajty.resize(size_t(st.st_size));
    size_t mam = 0;
    while (mam < bajty.size()) {
      const ssize_t n = read(fd, bajty.data() + mam, bajty.size() - mam);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      mam += size_t(n);
    }
    if (mam != bajty.size()) blad = EIO;
  }
  close(fd);
  if (blad) bajty.clear();
  return blad;
}

bool czytaj_plik(const char *nazwa, std::string &bajty, std::string &powod) {
  const int blad = czytaj_caly(nazwa, MAX_PLIK, bajty);
  switch (blad) {
    case 0: powod.clear(); break;
    case ENOENT: powod.clear(); break;  // missing: named as any missing file
    case EISDIR: powod = "a folder, not a file"; break;
    case ENODEV: powod = "not a regular file"; break;
    case EFBIG: powod = "larger than any data file of the game"; break;
    case EIO: powod = "cannot be read whole"; break;
    default: powod = std::strerror(blad);
  }
  return blad == 0;
}

std::string sprawdz_bmp(const std::string &b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return "not a BMP image";
  if (le32(b, 14) != 40) return "not a Windows BMP image with the 40-byte header";
  const int32_t szer = int32_t(le32(b, 18)), wys = int32_t(le32(b, 22));
  const uint32_t bity = le16(b, 28), kompresja = le32(b, 30), dane = le32(b, 10);
  // The loader reads the height as an unsigned number: a top-down image (a
  // negative height) becomes one of some four thousand million rows.
  if (wys < 0) return "a top-down BMP image (a negative height)";
  if (szer < 1 || szer > MAX_SZER || wys < 1 || wys > MAX_WYS)
    return "an image of " + std::to_string(szer) + "x" + std::to_string(wys) + " pixels, beyond 640x480";
  if (kompresja != 0) return "a compressed BMP image (only uncompressed ones are read)";
  if (bity != 8 && bity != 16 && bity != 24 && bity != 32) return std::to_string(bity) + " bits per pixel";
  // The loader reads everything between the headers and the pixels as the
  // palette, and converts a palette image through all 256 entries of it.
  if (dane < 54) return "pixels overlapping the header";
  if (bity == 8 && dane - 54 < 256 * 4) return "a palette image without a 256-colour palette";
  const uint64_t koniec = uint64_t(dane) + wiersz_bmp(uint64_t(szer), bity) * uint64_t(wys);
  if (koniec > b.size()) return "the pixels run past the end of the file";
  return "";
}

std::string sprawdz_pcx(const std::string &b) {
  if (b.size() < 128 || b[0] != 10 || b[2] != 1 || b[3] != 8) return "not a PCX image";
  const int szer = int(le16(b, 8)) - int(le16(b, 4)) + 1, wys = int(le16(b, 10)) - int(le16(b, 6)) + 1;
  const int plany = uint8_t(b[65]), wiersz = int(le16(b, 66));
  if (szer < 1 || wys < 1 || szer > MAX_ARKUSZ || wys > MAX_ARKUSZ)
    return "an image of " + std::to_string(szer) + "x" + std::to_string(wys) + " pixels, beyond 1024x1024";
  if (plany != 1 && plany != 3) return std::to_string(plany) + " colour planes";
  if (wiersz < szer || wiersz > szer + 1) return "a line length that does not fit the width";
  // Every line of every plane is decoded by the loader's own rule: a run may
  // end past the line, and the next line starts at the next byte.
  size_t p = 128;
  for (int y = 0; y < wys; y++)
    for (long x = 0; x < long(wiersz) * plany;) {
      if (p >= b.size()) return "the pixels run past the end of the file";
      const uint8_t c = uint8_t(b[p++]);
      if ((c & 0xC0) == 0xC0) {
        if (p >= b.size()) return "the pixels run past the end of the file";
        p++;
        x += c & 0x3F;
      } else {
        x++;
      }
    }
  if (plany == 1) {
    // The loader takes the palette after the first byte 12 past the pixels.
    while (p < b.size() && b[p] != 12) p++;
    if (p >= b.size() || b.size() - p - 1 < 768) return "a palette image without its 256-colour palette";
  }
  return "";
}

std::string sprawdz_wav(const std::string &b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return "not a WAV file";
  bool format = false, dzwiek = false;
  uint32_t kanaly = 1, bity = 8;
  size_t p = 12;
  // The chunks as the loader walks them: one after another, with no padding.
  while (p < b.size()) {
    if (b.size() - p < 8) return "a chunk header runs past the end of the file";
    const std::string id = b.substr(p, 4);
    const uint32_t dl = le32(b, p + 4);
    p += 8;
    if (dl > b.size() - p) return "the chunk '" + id + "' runs past the end of the file";
    if (id == "fmt ") {
      if (format || dzwiek) return "a second format chunk";
      if (dl < 16) return "a format chunk shorter than 16 bytes";
      const uint32_t kod = le16(b, p), czest = le32(b, p + 4);
      kanaly = le16(b, p + 2);
      bity = le16(b, p + 14);
      if (kod != 1) return "not PCM sound";
      if (kanaly != 1 && kanaly != 2) return std::to_string(kanaly) + " channels";
      if (bity != 8 && bity != 16) return std::to_string(bity) + " bits per sample";
      if (czest < 1000 || czest > 192000) return "a rate of " + std::to_string(czest) + " samples a second";
      format = true;
    } else if (id == "data") {
      if (!format) return "sound before its format chunk";
      if (dzwiek) return "a second sound chunk";
      if (dl == 0) return "no sound";
      // The loader reads a 16-bit chunk as whole samples only and goes on
      // from there: any other length leaves it out of step with the chunks
      // (or, shorter than one sample, makes a sample of none).
      if (bity == 16 && dl % (2 * kanaly) != 0)
        return "a 16-bit sound chunk of " + std::to_string(dl) + " bytes, not a whole number of samples";
      dzwiek = true;
    }
    p += dl;
  }
  if (!dzwiek) return "no sound chunk";
  return "";
}

std::string sprawdz_midi(const std::string &b) {
  if (b.size() < 14 || b.compare(0, 4, "MThd") != 0) return "not a standard MIDI file";
  if (be32(b, 4) != 6) return "a header chunk that is not six bytes long";
  const uint32_t typ = be16(b, 8), sciezki = be16(b, 10), podzial = be16(b, 12);
  if (typ > 1) return "a MIDI file of type " + std::to_string(typ);
  if (sciezki < 1 || sciezki > MIDI_TRACKS || (typ == 0 && sciezki != 1))
    return std::to_string(sciezki) + " tracks";
  if (podzial == 0 || podzial & 0x8000) return "a division of " + std::to_string(podzial) + " (not ticks per beat)";
  uint64_t tyknieci = 0;
  uint32_t najdluzsza = 0;
  std::vector<uint32_t> tempa = {500000};  // 120 beats a minute until a tempo event
  size_t p = 14;
  for (uint32_t i = 0; i < sciezki; i++) {
    if (b.size() - p < 8 || b.compare(p, 4, "MTrk") != 0) return "track " + std::to_string(i + 1) + " is missing";
    const uint32_t dl = be32(b, p + 4);
    p += 8;
    if (dl > b.size() - p) return "track " + std::to_string(i + 1) + " runs past the end of the file";
    const std::string r = sciezka_midi(b, p, p + dl, int(i + 1), tyknieci, najdluzsza, tempa);
    if (!r.empty()) return r;
    p += dl;
  }
  // The game loops its tunes: one in which no time passes spins the player.
  if (tyknieci == 0) return "a tune in which no time passes";
  // The player's timer takes a wait of up to half an hour in its int; ten
  // minutes at the slowest tempo of the file is far inside that.
  const uint32_t tempo = *std::max_element(tempa.begin(), tempa.end());
  if (uint64_t(najdluzsza) * tempo / podzial > 600'000'000ull) return "a wait of more than ten minutes";
  return "";
}

bool arkusz_glifow(BITMAP *b) {
  // An image with an alpha channel takes its separator from the top-left
  // pixel in the loader; the game's sheets have none.
  if (bitmap_color_depth(b) == 32) return false;
  const int c = separator(b);
  // The loader's scan: the top-left corner of a box is a separator pixel with
  // the separator right of and below it and none diagonally; the box runs
  // right and down along the separator.
  int x = 0, y = 0, glify = 0;
  for (;;) {
    while (getpixel(b, x, y) != c || getpixel(b, x + 1, y) != c || getpixel(b, x, y + 1) != c ||
           getpixel(b, x + 1, y + 1) == c) {
      if (++x >= b->w) {
        x = 0;
        if (++y >= b->h) return glify >= '~' - ' ' + 1;
      }
    }
    int w = 0, h = 0;
    while (getpixel(b, x + w + 1, y) == c && getpixel(b, x + w + 1, y + 1) != c && x + w + 1 <= b->w) w++;
    while (getpixel(b, x, y + h + 1) == c && getpixel(b, x + 1, y + h + 1) != c && y + h + 1 <= b->h) h++;
    if (w <= 0 || h <= 0) return glify >= '~' - ' ' + 1;
    glify++;
    x += w;
  }
}

void *wczytaj(RodzajPliku r, const std::string &bajty, std::string &powod) {
  switch (r) {
    case R_MIDI: powod = sprawdz_midi(bajty); break;
    case R_WAV: powod = sprawdz_wav(bajty); break;
    case R_BMP: powod = sprawdz_bmp(bajty); break;
    case R_PCX: powod = sprawdz_pcx(bajty); break;
  }
  if (!powod.empty()) return nullptr;
  Pamiec m{&bajty, 0};
  PACKFILE *f = pack_fopen_vtable(&pamiec_vt, &m);
  if (!f) {
    powod = "out of memory";
    return nullptr;
  }
  void *h = nullptr;
  switch (r) {
    case R_MIDI: h = load_midi_pf(f); break;
    case R_WAV: h = load_wav_pf(f); break;
    case R_BMP: h = load_bmp_pf(f, nullptr); break;
    case R_PCX: {
      // As the font loader reads its sheet: an 8-bit image stays 8-bit.
      const int tryb = get_color_conversion();
      set_color_conversion(COLORCONV_MOST | COLORCONV_KEEP_TRANS);
      BITMAP *b = load_pcx_pf(f, nullptr);
      set_color_conversion(tryb);
      if (b && arkusz_glifow(b))
        h = grab_font_from_bitmap(b);
      else if (b)
        powod = "not a font sheet of the characters ' ' to '~'";
      if (b) destroy_bitmap(b);
      break;
    }
  }
  pack_fclose(f);
  if (!h && powod.empty()) powod = "refused by the library's loader";
  return h;
}
