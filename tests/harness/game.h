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

// Forgets the virtual timer and every key; seeds ran; runs the match reset.
void reset(unsigned seed = 1);

// A match chosen from the menu as a player would: the player tick installed,
// the menu's last 200 ms pause, then the match start. `gracze` is 1 or 2.
void mecz(int gracze, unsigned seed = 1);

// Holds or releases a key (KEY_* of the library).
void klawisz(int k, bool wcisniety);
void pusc_wszystkie();

// A 640x480 16-bit memory bitmap, created once.
BITMAP *bufor_testowy();

}  // namespace tg
