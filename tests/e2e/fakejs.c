/* A gamepad for the end-to-end tests, preloaded into the game (LD_PRELOAD).
 *
 * The library's Linux joystick driver opens the device that its setting
 * [joystick] joystick_device_N names, asks it for the joystick API version and
 * its numbers of axes and buttons by ioctl, then reads struct js_event records
 * from it at every poll. A test names a named pipe there and writes the
 * records itself; this library answers the joystick ioctls (the API version,
 * the numbers of axes and buttons, the name) for a named pipe as a pad of
 * ZORKO_PAD_AXES axes and ZORKO_PAD_BUTTONS buttons (8 and 11 unless set, the
 * shape Linux gives common pads), or of the shape that a file beside the pipe
 * gives, named as the pipe with ".shape" after it: "AXES BUTTONS NAME" (an
 * accelerometer: "3 0 ST LIS3LV02DL Accelerometer"). Every other call is
 * passed on.
 *
 * A record whose time has its top bit set ends the driver's poll after it
 * (the next read says "nothing yet"), as if the records after it came later:
 * a test taps a button, pressed for exactly one poll, by writing the press so
 * marked and the release after it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#define ILE_FD 1024
#define KONIEC_ODCZYTU 0x80000000u

static char pad[ILE_FD];    /* the descriptor is a pad answered here */
static char pauza[ILE_FD];  /* its next read ends the poll */

static int liczba(const char *zmienna, int domyslna) {
  const char *v = getenv(zmienna);
  return v && *v ? atoi(v) : domyslna;
}

/* The shape of the pad behind fd: its ".shape" file's, else the variables'. */
static void ksztalt(int fd, int *osie, int *przyciski, char *nazwa, size_t dl) {
  *osie = liczba("ZORKO_PAD_AXES", 8);
  *przyciski = liczba("ZORKO_PAD_BUTTONS", 11);
  snprintf(nazwa, dl, "Zorko test pad");
  char lacze[64], sciezka[4096];
  snprintf(lacze, sizeof lacze, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(lacze, sciezka, sizeof sciezka - 7);
  if (n <= 0) return;
  strcpy(sciezka + n, ".shape");
  FILE *f = fopen(sciezka, "r");
  if (!f) return;
  char linia[256] = "";
  int a, b, k = 0;
  if (fgets(linia, sizeof linia, f) && sscanf(linia, "%d %d %n", &a, &b, &k) == 2) {
    *osie = a;
    *przyciski = b;
    linia[strcspn(linia, "\n")] = 0;
    snprintf(nazwa, dl, "%s", linia + k);
  }
  fclose(f);
}

int ioctl(int fd, unsigned long req, ...) {
  static int (*prawdziwe)(int, unsigned long, ...);
  if (!prawdziwe) prawdziwe = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list ap;
  va_start(ap, req);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  struct stat st;
  const int nazwa = _IOC_TYPE(req) == 'j' && _IOC_NR(req) == _IOC_NR(JSIOCGNAME(0));
  if ((req == JSIOCGVERSION || req == JSIOCGAXES || req == JSIOCGBUTTONS || nazwa) && fd >= 0 && fd < ILE_FD &&
      fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    int osie, przyciski;
    char imie[128];
    ksztalt(fd, &osie, &przyciski, imie, sizeof imie);
    pad[fd] = 1;
    if (req == JSIOCGVERSION) {
      *(unsigned *)arg = JS_VERSION;
    } else if (nazwa) {
      const size_t dl = _IOC_SIZE(req);
      if (dl == 0) return 0;
      strncpy((char *)arg, imie, dl);
      ((char *)arg)[dl - 1] = 0;
      return (int)strlen((char *)arg) + 1;
    } else {
      *(unsigned char *)arg = (unsigned char)(req == JSIOCGAXES ? osie : przyciski);
    }
    return 0;
  }
  return prawdziwe(fd, req, arg);
}

ssize_t read(int fd, void *buf, size_t n) {
  static ssize_t (*prawdziwe)(int, void *, size_t);
  if (!prawdziwe) prawdziwe = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
  if (fd < 0 || fd >= ILE_FD || !pad[fd]) return prawdziwe(fd, buf, n);
  if (pauza[fd]) {
    pauza[fd] = 0;
    errno = EAGAIN;
    return -1;
  }
  /* One record at a time, up to a marked one. */
  size_t mam = 0;
  while (mam + sizeof(struct js_event) <= n) {
    struct js_event *e = (struct js_event *)((char *)buf + mam);
    const ssize_t r = prawdziwe(fd, e, sizeof *e);
    if (r <= 0) return mam ? (ssize_t)mam : r;
    mam += (size_t)r;
    if (e->time & KONIEC_ODCZYTU) {
      e->time &= ~KONIEC_ODCZYTU;
      pauza[fd] = 1;
      break;
    }
  }
  return (ssize_t)mam;
}

int close(int fd) {
  static int (*prawdziwe)(int);
  if (!prawdziwe) prawdziwe = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < ILE_FD) pad[fd] = pauza[fd] = 0;
  return prawdziwe(fd);
}
