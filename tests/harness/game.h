// Helpers for the game's logic and drawing tests: the library without a
// display, the real data files, and a fresh match in virtual time.
#pragma once

#include <cstdint>

struct BITMAP;

namespace tg {

// Starts the library with no display (memory bitmaps, the real loaders) in
// 16-bit colour, once per process.
void biblioteka();

// Loads the 31 data files from data/ (tests run in the build folder), once.
void dane();

// Stands in fake handles for the five samples and the two tunes where the
// data was not loaded, so that sound calls can be recorded; sound "on".
void dzwieki_na_niby();

// Forgets the virtual timer, every key and pad and the settings' controls;
// seeds ran; runs the match reset.
void reset(unsigned seed = 1);

// The data loaded and the match reset with seed 7 on the main menu, with the
// display fullscreen and the sound on: where the menu tests start.
void menu_gotowe();

// A match chosen from the menu as a player would: the player tick installed,
// the menu's last 200 ms pause, then the match start. `gracze` is 1 or 2.
void mecz(int gracze, unsigned seed = 1);

// Holds or releases a key (KEY_* of the library).
void klawisz(int k, bool wcisniety);
void pusc_wszystkie();

// Virtual pads (see vt::set_pads): n attached and found, as before a main
// menu. Then a stick of pad `pad` (0 the first) pointed at x, y (-128..127;
// up is negative) or a button held; the game sees it at its next czytaj_pady.
void pady(int n);
void drazek(int pad, int s, int x, int y);
void przycisk(int pad, int b, bool wcisniety);

// A 640x480 16-bit memory bitmap, created once.
BITMAP *bufor_testowy();

}  // namespace tg
