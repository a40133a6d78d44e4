// The display's limit for the benchmark: copies a 640x480 16-bit picture
// (at --scale 2 an already enlarged 1280x960 one) to a window of its size as
// fast as it can, nothing else, until killed. With --idle, the library's
// floor: the window, the keyboard and the timer as the game has them, the
// picture shown once, and nothing more, until killed.
#include <allegro.h>

#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  int n = 1;
  bool idle = false;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--scale" && i + 1 < argc) n = std::atoi(argv[++i]);
    if (std::string(argv[i]) == "--idle") idle = true;
  }
  if (n < 1 || n > 8 || allegro_init() != 0) return 2;
  if (idle && (install_timer() != 0 || install_keyboard() != 0)) return 2;
  set_color_depth(16);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * n, 480 * n, 0, 0) != 0) return 1;
  BITMAP *b = create_bitmap(640 * n, 480 * n);
  if (!b) return 1;
  // Something other than one colour: a gradient with a diagonal.
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) putpixel(b, x, y, makecol(x * 255 / b->w, y * 255 / b->h, x == y ? 255 : 0));
  if (idle) {
    blit(b, screen, 0, 0, 0, 0, b->w, b->h);
    for (;;) rest(1000);
  }
  for (;;) blit(b, screen, 0, 0, 0, 0, b->w, b->h);
}
END_OF_MAIN()
