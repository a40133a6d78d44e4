/* Counts the frames an Allegro 4 program shows, for the display benchmark.
 *
 * Loaded with LD_PRELOAD, it stands in for the library's blit(): every copy
 * to the screen is passed on, then its end time on the monotonic clock is
 * written to the file named by ZORKO_FRAMES, mapped shared so that the times
 * are there even when the program is killed. The file holds 64-bit integers:
 * the number of frames, then each frame's time in nanoseconds. */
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

static int64_t *times;  /* times[0]: the count; times[1..]: the frames */

static void open_file(void) {
  const char *path = getenv("ZORKO_FRAMES");
  if (!path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const size_t size = sizeof(int64_t) * (FRAMES_MAX + 1);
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
  if (dest != screen) return;
  if (!opened) {
    opened = 1;
    open_file();
  }
  if (!times || times[0] >= FRAMES_MAX) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  times[times[0] + 1] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
  __atomic_store_n(&times[0], times[0] + 1, __ATOMIC_RELEASE);
}
