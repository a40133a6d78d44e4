// The pads on Linux: the driver that finds the pads, reads their events into
// the library's joy[] and lets go of a pad that disappears.
#include "platform/pady.h"

#include <allegro.h>

#include <cctype>
#include <cstring>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

bool to_pad(const char *nazwa, int przyciski, bool akcelerometr) {
  if (przyciski <= 0 || akcelerometr) return false;
  std::string n = nazwa ? nazwa : "";
  for (char &c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n.find("accelerometer") == std::string::npos;
}

#ifdef __linux__

namespace {

constexpr int ile_osi = MAX_JOYSTICK_STICKS * MAX_JOYSTICK_AXIS;

// Each pad's device (-1: gone) and where each of its axes goes in joy[].
int urzadzenie[MAX_JOYSTICKS];
JOYSTICK_AXIS_INFO *os_pada[MAX_JOYSTICKS][ile_osi];

// Names for joy[]'s sticks and buttons, as the library's driver gives them.
const char *const nazwy_drazkow[MAX_JOYSTICK_STICKS] = {"Stick 1", "Stick 2", "Stick 3", "Stick 4",
                                                        "Stick 5"};
char nazwy_przyciskow[MAX_JOYSTICK_BUTTONS][2];

// Opens device n (0..7) as the library's driver would; -1 when there is none.
int otworz(int n) {
  char klucz[32];
  std::snprintf(klucz, sizeof klucz, "joystick_device_%d", n);
  const char *nazwa = get_config_string("joystick", klucz, nullptr);
  if (!nazwa && n == 0) nazwa = get_config_string("joystick", "joystick_device", nullptr);
  if (nazwa) return open(nazwa, O_RDONLY | O_NONBLOCK);
  for (const char *wzor : {"/dev/input/js%d", "/dev/js%d"}) {
    char sciezka[32];
    std::snprintf(sciezka, sizeof sciezka, wzor, n);
    const int fd = open(sciezka, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Whether the input device behind a joystick device says it is an
// accelerometer (INPUT_PROP_ACCELEROMETER among its properties).
bool akcelerometr(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  char sciezka[96];
  std::snprintf(sciezka, sizeof sciezka, "/sys/dev/char/%u:%u/device/properties", major(st.st_rdev),
                minor(st.st_rdev));
  FILE *f = std::fopen(sciezka, "r");
  if (!f) return false;
  unsigned long wlasnosci = 0;
  const bool jest = std::fscanf(f, "%lx", &wlasnosci) == 1 && (wlasnosci >> INPUT_PROP_ACCELEROMETER & 1);
  std::fclose(f);
  return jest;
}

// Pad k lets go of everything: its buttons up, its axes at rest.
void pusc(int k) {
  JOYSTICK_INFO &j = joy[k];
  for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++) j.button[b].b = 0;
  for (int s = 0; s < MAX_JOYSTICK_STICKS; s++)
    for (int a = 0; a < MAX_JOYSTICK_AXIS; a++) {
      j.stick[s].axis[a].pos = 0;
      j.stick[s].axis[a].d1 = j.stick[s].axis[a].d2 = 0;
    }
}

// Fills joy[k] for a pad of these numbers of axes and buttons, as the
// library's driver does: each pair of axes a stick, but for a last single
// axis or the one set as the throttle.
void opisz(int k, int n, int osie, int przyciski) {
  JOYSTICK_INFO &j = joy[k];
  char klucz[32];
  std::snprintf(klucz, sizeof klucz, "throttle_axis_%d", n);
  int przepustnica = get_config_int("joystick", klucz, -1);
  if (przepustnica == -1) przepustnica = get_config_int("joystick", "throttle_axis", -1);
  j.flags = JOYFLAG_ANALOGUE;
  for (JOYSTICK_AXIS_INFO *&a : os_pada[k]) a = nullptr;
  int s = 0;
  for (int a = 0; s < MAX_JOYSTICK_STICKS && a < osie; s++) {
    JOYSTICK_STICK_INFO &d = j.stick[s];
    d.name = nazwy_drazkow[s];
    if (a == przepustnica || a == osie - 1) {
      d.flags = JOYFLAG_ANALOGUE | JOYFLAG_UNSIGNED;
      d.num_axis = 1;
      d.axis[0].name = "Throttle";
      os_pada[k][a++] = &d.axis[0];
    } else {
      d.flags = JOYFLAG_ANALOGUE | JOYFLAG_SIGNED;
      d.num_axis = 2;
      d.axis[0].name = "X";
      d.axis[1].name = "Y";
      os_pada[k][a++] = &d.axis[0];
      os_pada[k][a++] = &d.axis[1];
    }
  }
  j.num_sticks = s;
  for (int b = 0; b < przyciski; b++) j.button[b].name = nazwy_przyciskow[b];
  j.num_buttons = przyciski;
}

int init() {
  for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++) nazwy_przyciskow[b][0] = static_cast<char>('A' + b);
  int k = 0;
  for (int n = 0; n < MAX_JOYSTICKS; n++) {
    const int fd = otworz(n);
    if (fd < 0) continue;  // none here: the next one may be
    unsigned wersja = 0;
    unsigned char osie = 0, przyciski = 0;
    char nazwa[128] = "";
    if (ioctl(fd, JSIOCGVERSION, &wersja) < 0 || ioctl(fd, JSIOCGAXES, &osie) < 0 ||
        ioctl(fd, JSIOCGBUTTONS, &przyciski) < 0) {
      close(fd);  // no joystick of Linux's API 1.0
      continue;
    }
    if (ioctl(fd, JSIOCGNAME(sizeof nazwa - 1), nazwa) < 0) nazwa[0] = 0;
    if (!to_pad(nazwa, przyciski, akcelerometr(fd))) {
      close(fd);
      continue;
    }
    urzadzenie[k] = fd;
    opisz(k, n, osie > ile_osi ? ile_osi : osie, przyciski > MAX_JOYSTICK_BUTTONS ? MAX_JOYSTICK_BUTTONS : przyciski);
    k++;
  }
  num_joysticks = k;
  if (k == 0) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "no pad found");
    return -1;
  }
  return 0;
}

void wyjdz() {
  for (int k = 0; k < num_joysticks; k++) {
    if (urzadzenie[k] >= 0) close(urzadzenie[k]);
    urzadzenie[k] = -1;
  }
}

// Reads every event waiting on each pad. A pad whose device is gone, or
// says end of file, is closed and lets go of everything.
int czytaj() {
  for (int k = 0; k < num_joysticks; k++) {
    const int fd = urzadzenie[k];
    if (fd < 0) continue;
    for (;;) {
      js_event e[32];
      const ssize_t r = read(fd, e, sizeof e);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;  // nothing more for now
      if (r <= 0) {
        close(fd);
        urzadzenie[k] = -1;
        pusc(k);
        break;
      }
      for (std::size_t i = 0; i < std::size_t(r) / sizeof e[0]; i++) {
        if (e[i].type & JS_EVENT_BUTTON) {
          if (e[i].number < joy[k].num_buttons) joy[k].button[e[i].number].b = e[i].value != 0;
        } else if (e[i].type & JS_EVENT_AXIS) {
          if (e[i].number < ile_osi && os_pada[k][e[i].number]) {
            JOYSTICK_AXIS_INFO &o = *os_pada[k][e[i].number];
            o.pos = e[i].value * 127 / 32767;
            o.d1 = e[i].value < -8192;
            o.d2 = e[i].value > 8192;
          }
        }
      }
    }
  }
  return 0;
}

int zero() { return 0; }
const char *bez_nazwy(int) { return nullptr; }
int bez_kalibracji(int) { return -1; }

JOYSTICK_DRIVER sterownik = {JOY_TYPE_LINUX_ANALOGUE, "", "", "Linux pads", init, wyjdz, czytaj, zero, zero,
                             bez_nazwy, bez_kalibracji};

_DRIVER_INFO lista[] = {
    {JOY_TYPE_LINUX_ANALOGUE, &sterownik, TRUE},
    {JOY_TYPE_NONE, &joystick_none, TRUE},
    {0, nullptr, 0},
};

_DRIVER_INFO *lista_padow() { return lista; }

}  // namespace

void pady_linuksa() {
  if (system_driver && system_driver->id != SYSTEM_NONE) system_driver->joystick_drivers = lista_padow;
}

JOYSTICK_DRIVER *sterownik_padow() { return &sterownik; }

#else

void pady_linuksa() {}
JOYSTICK_DRIVER *sterownik_padow() { return nullptr; }

#endif
