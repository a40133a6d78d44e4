// The data files' checks: each file is read whole without blocking, checked
// against what the game's own files are and what the library's loaders read
// safely, and only then handed to the library's loader, from memory, so the
// bytes checked are the bytes loaded.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

// The four kinds of data file.
enum RodzajPliku { R_MIDI, R_WAV, R_BMP, R_PCX };

// Limits of what the game takes: every image it draws fits the 640x480
// screen; a font sheet stays within 1024x1024; no data file is near 16 MiB.
constexpr int MAX_SZER = 640, MAX_WYS = 480;
constexpr int MAX_ARKUSZ = 1024;
constexpr long MAX_PLIK = 16L << 20;

// Reads a file whole, the data files and the settings file alike: a regular
// file of at most limit bytes, opened without blocking. Returns 0, or why not:
// open's or fstat's errno (ENOENT when there is no such file), EISDIR for a
// folder, ENODEV for any other file that is no regular one (a FIFO, a device),
// EFBIG when it is longer than limit, EIO when it cannot be read whole.
int czytaj_caly(const char *nazwa, std::size_t limit, std::string &bajty);

// Reads a data file whole: a regular file only (a FIFO, device or folder is
// refused, and opening never blocks). Returns false with the reason in powod,
// or an empty reason when the file does not exist.
bool czytaj_plik(const char *nazwa, std::string &bajty, std::string &powod);

// Each check returns an empty string for a file the game takes, else the
// reason it is refused.
std::string sprawdz_bmp(const std::string &b);
std::string sprawdz_pcx(const std::string &b);
std::string sprawdz_wav(const std::string &b);
std::string sprawdz_midi(const std::string &b);

// Whether a decoded image is a font sheet by the font loader's own rule: at
// least the characters ' ' to '~', each a box framed by the separator (palette
// index 255 in an 8-bit image, pure yellow otherwise).
bool arkusz_glifow(BITMAP *b);

// Checks the bytes as a file of this kind and loads them with the library's
// loader. Returns the handle (MIDI*, SAMPLE*, BITMAP* or FONT*), or null with
// the reason in powod.
void *wczytaj(RodzajPliku r, const std::string &bajty, std::string &powod);
