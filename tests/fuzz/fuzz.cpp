// A fuzz target for one kind of data file (ZORKO_RODZAJ: R_BMP, R_PCX, R_WAV
// or R_MIDI): each input goes through the game's checks and, when they take
// it, through the library's real loader, and is then used as the game uses it:
// an image drawn plain and mirrored, a font's characters printed, a sample's
// sound read, a tune played through to its end. Built against the library
// compiled with AddressSanitizer (scripts/fuzz.sh), so a fault inside the
// library stops the run with the input that caused it.
#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/checks.h"

namespace {

BITMAP *bufor;  // the game's 640x480 back buffer, 16 bits a pixel

// A timer that never calls: the tune is played by midi_seek alone, at once.
int bez_wywolan(void (*)(), long) { return 0; }
void bez_usuwania(void (*)()) {}
TIMER_DRIVER bez_czasu = {0, "", "", "no timer", nullptr, nullptr, bez_wywolan, bez_usuwania,
                          nullptr, nullptr, nullptr, nullptr, nullptr};

// Uses what the loader returned as the game does.
void uzyj(void *h) {
  switch (ZORKO_RODZAJ) {
    case R_BMP: {
      BITMAP *b = static_cast<BITMAP *>(h);
      draw_sprite(bufor, b, 300, 200);
      draw_sprite_h_flip(bufor, b, 0, 0);
      blit(b, bufor, 0, 0, 0, 0, 640, 480);
      destroy_bitmap(b);
      break;
    }
    case R_PCX: {
      FONT *f = static_cast<FONT *>(h);
      std::string znaki;
      for (char c = ' '; c <= '~'; c++) znaki += c;
      textprintf_ex(bufor, f, 10, 10, -1, -1, "%s", znaki.c_str());
      textprintf_ex(bufor, f, 600, 470, -1, -1, "%s", "GAME OVER! 1234567890");
      destroy_font(f);
      break;
    }
    case R_WAV: {
      SAMPLE *s = static_cast<SAMPLE *>(h);
      const int bajty = s->len * (s->stereo ? 2 : 1) * (s->bits / 8);
      volatile unsigned suma = 0;
      for (int i = 0; i < bajty; i++) suma = suma + static_cast<unsigned char *>(s->data)[i];
      destroy_sample(s);
      break;
    }
    case R_MIDI: {
      // The player itself, run to the end of the tune without waiting.
      MIDI *m = static_cast<MIDI *>(h);
      play_midi(m, 0);
      midi_seek(INT_MAX);
      stop_midi();
      destroy_midi(m);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // No display or sound device: the library's memory bitmaps, colour
  // conversion and MIDI player need none. The game loads at 16 bits a pixel.
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) std::abort();
  timer_driver = &bez_czasu;
  set_color_depth(16);
  set_color_conversion(COLORCONV_TOTAL);
  bufor = create_bitmap(640, 480);
  return bufor ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dane, size_t ile) {
  const std::string bajty(reinterpret_cast<const char *>(dane), ile);
  std::string powod;
  if (void *h = wczytaj(ZORKO_RODZAJ, bajty, powod)) uzyj(h);
  return 0;
}
