// The display's limit for the benchmark: copies a 640x480 16-bit picture
// (at --scale 2 an already enlarged 1280x960 one) to a window of its size as
// fast as it can, nothing else, until killed.
#include <allegro.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  const int n = argc > 2 && std::strcmp(argv[1], "--scale") == 0 ? std::atoi(argv[2]) : 1;
  if (n < 1 || n > 8 || allegro_init() != 0) return 2;
  set_color_depth(16);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * n, 480 * n, 0, 0) != 0) return 1;
  BITMAP *b = create_bitmap(640 * n, 480 * n);
  if (!b) return 1;
  // Something other than one colour: a gradient with a diagonal.
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) putpixel(b, x, y, makecol(x * 255 / b->w, y * 255 / b->h, x == y ? 255 : 0));
  for (;;) blit(b, screen, 0, 0, 0, 0, b->w, b->h);
}
END_OF_MAIN()
