// The display: the window's icon, class and title, opening a mode (fullscreen
// or a window, plain 640x480 or scaled by --scale), the copy of the back
// buffer to the screen with its enlargement, and the frame pacing of --fps.
// Every screen of the game is composed in a 640x480 memory bitmap and reaches
// the display only through pokaz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BITMAP;

// A rectangle of a picture: its top left corner and size, in pixels.
struct Prostokat {
  int x, y, w, h;
};

// Before allegro_init: the icon and class name that the library's X11 driver
// gives the window it creates there.
void przygotuj_okno();

// After allegro_init: the window's title.
void nazwij_okno();

// Opens the display at start-up: fullscreen, or a window when fullscreen
// cannot be set (the other way round after --window), scaled after --scale;
// full_sc says which. False when neither can be had.
bool otworz_ekran();

// Sets fullscreen (pelny) or a window, scaled when the command line asks for
// it; when the scaled mode cannot be had, the plain 640x480 one, said once on
// stderr. A window of --scale N larger than the desktop is shown at the
// largest scale that fits, said once too. False when not even 640x480 can be
// set. The options screen's switch. Every window the game shows carries its
// class, title and icon.
bool tryb_ekranu(bool pelny);

// Says on stderr that no display mode can be set, with the library's reason.
void brak_ekranu();

// Why the library found no X display to start on (DISPLAY `nazwa`, the
// library's own reason `blad`), as the X server or its absence says: DISPLAY
// not set or no display's name, no X server answering there, one that
// refused the connection, or a screen it does not have. Asks the X server
// itself. For the start-up's message when allegro_init fails (Linux).
std::string czemu_bez_x(const char *nazwa, const char *blad);

// Copies the back buffer to the display, if there is one: a plain copy, or
// scaled and placed as the display mode was set (--scale). With no options
// the whole frame; under --fps or at a scale above 1 only what differs from
// the frame last shown, and the whole frame after a mode set or anything that
// may have touched the screen (ekran_dotkniety). With --fps the copy waits
// for the frame's time first. Called once a pass by the menu, match and
// game-over loops.
void pokaz(BITMAP *b);

// While `bez` holds, the caller paces the frames (online play: 60 a second
// on its own clock): pokaz neither waits for --fps's time nor copies
// otherwise than the game without --fps does. Main thread.
void bez_tempa(bool bez);

// Notes that something may have touched what the screen shows (a switch back
// to the game, an expose of its window): pokaz copies the next frame whole.
// Called on the library's threads by its display-switch callback and its
// window redraws.
void ekran_dotkniety();

// -------------------------------------------------------------------------
// Parts of the above, declared here for the tests

// The largest whole scale (at most 8) at which 640x480 fits in szer x wys; 0
// when not even 1 does. --scale auto's choice for a desktop or screen.
int najwieksza_skala(int szer, int wys);

// Copies z into cel with each pixel an n x n block (nearest neighbour); cel
// is at least n times z's size, of z's colour depth or another.
void powieksz(BITMAP *z, BITMAP *cel, int n);

// An XPM picture as the _NET_WM_ICON property holds it: width, height, then
// each pixel as 0xAARRGGBB, row by row ("None" transparent). Empty when the
// picture is not one of single-line colours given as #RRGGBB or None.
std::vector<unsigned long> ikona_net(const char *const *xpm);

// A memory bitmap of depth g for a w x h picture enlarged n times, whose n
// lines of each picture row are one line in memory: the enlargement widens
// each row once, and a copy from it reads each row from memory once. Null
// when it cannot be made.
BITMAP *duzy_bitmapa(int g, int w, int h, int n);

// pokaz's copy of b to cel (the display), each pixel an n x n block, the top
// left corner at (x, y): at n 1 a plain copy; above, by way of duzy, a memory
// bitmap n times b's size, made anew by duzy_bitmapa in cel's colour depth
// unless it is one already: the copy to cel converts no colour, and the
// enlargement converts each pixel of b once.
void przenies(BITMAP *b, BITMAP *cel, int n, int x, int y, BITMAP *&duzy);

// pokaz's copy under --fps or at a scale above 1: as przenies, but of the
// parts of b that differ from `ostatnia`, the frame last shown (made in b's
// depth and size when it is not), in as few rectangles as pay off, each
// enlarged into duzy and copied to cel; `ostatnia` then holds b. The whole
// of b when `cala` (the screen may not hold `ostatnia`) or `ostatnia` is new.
// The number of b's pixels copied.
long przenies_zmiany(BITMAP *b, BITMAP *cel, int n, int x, int y, BITMAP *&duzy, BITMAP *&ostatnia, bool cala);

// With --fps, sleeps until the frame is due on the monotonic clock: frames
// are shown a period apart, and one that ran late makes no later one hurry.
// Without --fps it returns at once.
void tempo();

// The monotonic clock in nanoseconds, and a sleep until it reads `kiedy`:
// mingw-w64's clock_nanosleep refuses the monotonic clock at once, so on
// Windows what is left is slept as a span. The frame cap and online play's
// 60 frames a second.
std::int64_t teraz_ns();
void spij_do(std::int64_t kiedy);
