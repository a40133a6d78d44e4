/* Counts the frames an Allegro 4 program shows, for the display benchmark.
 *
 * Loaded with LD_PRELOAD, it stands in for the library's blit(): every copy
 * is passed on, and a copy to the screen then writes its end time on the
 * monotonic clock to the file named by ZORKO_FRAMES, mapped shared so that
 * the times are there even when the program is killed. A frame may reach the
 * screen in several copies, of the parts that changed: a copy to the screen
 * is one more part of the frame before it unless a copy to another bitmap
 * came between them (the next frame's composition starts with one) or it
 * overlaps the one before (a program that copies the same picture again and
 * again). A copy of a whole 640x480 picture to another bitmap starts a pass
 * of the game's loop, which may show a frame or find nothing changed (the
 * composition of a frame starts with the background). The file holds 64-bit
 * integers: the number of frames, the number of passes, then each frame's
 * time (that of its last copy) in nanoseconds. */
#define _GNU_SOURCE
#include <allegro.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#define FRAMES_MAX (1 << 20)

static int64_t *times;  /* times[0]: the frames; times[1]: the passes; times[2..]: the frames' times */
static int other = 1;   /* a copy to another bitmap since the last copy to the screen */
static int last_x, last_y, last_w, last_h;  /* the last copy to the screen */

static void open_file(void) {
  const char *path = getenv("ZORKO_FRAMES");
  if (!path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const size_t size = sizeof(int64_t) * (FRAMES_MAX + 2);
  if (ftruncate(fd, (off_t)size) == 0) {
    void *p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) times = p;
  }
  close(fd);
}

void blit(BITMAP *source, BITMAP *dest, int source_x, int source_y, int dest_x, int dest_y, int width,
          int height) {
  static void (*real)(BITMAP *, BITMAP *, int, int, int, int, int, int);
  static int opened;
  if (!real) *(void **)&real = dlsym(RTLD_NEXT, "blit");
  real(source, dest, source_x, source_y, dest_x, dest_y, width, height);
  if (dest != screen) {
    other = 1;
    if (source_x == 0 && source_y == 0 && width == 640 && height == 480) {
      if (!opened) {
        opened = 1;
        open_file();
      }
      if (times) __atomic_store_n(&times[1], times[1] + 1, __ATOMIC_RELEASE);
    }
    return;
  }
  const int next = other || (dest_x < last_x + last_w && last_x < dest_x + width && dest_y < last_y + last_h &&
                             last_y < dest_y + height);
  other = 0;
  last_x = dest_x, last_y = dest_y, last_w = width, last_h = height;
  if (!opened) {
    opened = 1;
    open_file();
  }
  if (!times || times[0] >= FRAMES_MAX) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (!next && times[0] > 0) {
    times[times[0] + 1] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; /* one more part of the frame */
    return;
  }
  times[times[0] + 2] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
  __atomic_store_n(&times[0], times[0] + 1, __ATOMIC_RELEASE);
}
