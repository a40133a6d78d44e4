// The virtual timer and the recording wrappers behind vtimer.h.
#include "vtimer.h"

#include <allegro.h>
#include <time.h>

#include <map>

#include "base/harmonogram.h"
#include <utility>

namespace {

// The timer slots, kept and run as the library keeps and runs them.
Harmonogram plan;
long long czas_wirtualny = 0;
long long baza_zegara = 0;  // ticks before the last reset: the clock never runs back
long long ziarno = 0;
std::vector<vt::Call> zapis;
std::map<int, int> wynik_gfx;
int pulpit_w = 0, pulpit_h = 0;  // the desktop's size; 0: unknown
std::map<std::pair<int, int>, int> wynik_dzwieku;
int pady = 0;     // virtual pads attached
int odczyty = 0;  // poll_joystick calls
void (*przy_odczycie)(int) = nullptr;
bool pady_zainstalowane = false;

// The library's joystick state as after remove_joystick: no pad.
void bez_padow() {
  num_joysticks = 0;
  for (int i = 0; i < MAX_JOYSTICKS; i++) joy[i] = JOYSTICK_INFO{};
}

void zapisz(const char *what, const void *h, long long arg) { zapis.push_back({what, h, arg, czas_wirtualny}); }

}  // namespace

namespace vt {

long long now() { return czas_wirtualny; }

long long clock_ns() {
  return static_cast<long long>(static_cast<__int128>(baza_zegara + czas_wirtualny) * 1000000000 / TIMERS_PER_SECOND);
}

void advance(long long ticks) { plan.uplyw(ticks, ziarno, &czas_wirtualny); }

void set_granularity(long long ticks) { ziarno = ticks; }

long period(Routine r) {
  const int i = plan.znajdz(r);
  return i < 0 ? 0 : plan.slot[i].speed;
}

bool installed(Routine r) { return plan.znajdz(r) >= 0; }

void reset() {
  plan.wyczysc();
  baza_zegara += czas_wirtualny;
  czas_wirtualny = 0;
  ziarno = 0;
  zapis.clear();
  wynik_gfx.clear();
  pulpit_w = pulpit_h = 0;
  wynik_dzwieku.clear();
  pady = 0;
  odczyty = 0;
  przy_odczycie = nullptr;
  pady_zainstalowane = false;
  bez_padow();
}

const std::vector<Call> &calls() { return zapis; }
void clear_calls() { zapis.clear(); }

int count(const std::string &what, const void *handle) {
  int n = 0;
  for (const Call &c : zapis)
    if (c.what == what && (!handle || c.handle == handle)) n++;
  return n;
}

void set_gfx_result(int card, int result) { wynik_gfx[card] = result; }
void set_sound_result(int digi, int midi, int result) { wynik_dzwieku[{digi, midi}] = result; }
void set_desktop(int w, int h) {
  pulpit_w = w, pulpit_h = h;
  // get_desktop_resolution is inline: it asks the system driver, the
  // library's display-less one here, which knows no desktop of its own.
  if (system_driver)
    system_driver->get_desktop_resolution = [](int *dw, int *dh) {
      if (!pulpit_w) return -1;
      *dw = pulpit_w;
      *dh = pulpit_h;
      return 0;
    };
}

void set_pads(int n) { pady = n; }
int polls() { return odczyty; }
void on_poll(void (*f)(int)) { przy_odczycie = f; }

}  // namespace vt

extern "C" {

int __wrap_install_int_ex(void (*proc)(void), long speed) {
  zapisz("install_int_ex", reinterpret_cast<const void *>(proc), speed);
  return plan.instaluj(proc, speed);
}

void __wrap_remove_int(void (*proc)(void)) {
  zapisz("remove_int", reinterpret_cast<const void *>(proc), 0);
  plan.usun(proc);
}

void __wrap_rest(unsigned int ms) {
  zapisz("rest", nullptr, ms);
  vt::advance(MSEC_TO_TIMER(ms));
}

int __wrap_play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop) {
  // Volume, pan, pitch and loop are always 255, 128, 1000, 0 in the game: keep
  // them in one number so a test can check them.
  zapisz("play_sample", spl, ((vol * 1000LL + pan) * 10000LL + freq) * 10 + loop);
  return 0;
}

int __wrap_play_midi(MIDI *midi, int loop) {
  zapisz("play_midi", midi, loop);
  return 0;
}

void __wrap_stop_midi(void) { zapisz("stop_midi", nullptr, 0); }

int __wrap_set_gfx_mode(int card, int w, int h, int, int) {
  zapisz("set_gfx_mode", nullptr, card);
  zapis.back().w = w;
  zapis.back().h = h;
  auto it = wynik_gfx.find(card);
  return it == wynik_gfx.end() ? -1 : it->second;
}

int __wrap_install_sound(int digi, int midi, const char *) {
  zapisz("install_sound", nullptr, digi * 1000000LL + midi);
  auto it = wynik_dzwieku.find({digi, midi});
  return it == wynik_dzwieku.end() ? -1 : it->second;
}

void __wrap_remove_sound(void) { zapisz("remove_sound", nullptr, 0); }

// Finds the virtual pads, each at rest: sticks centred, buttons up.
int __wrap_install_joystick(int) {
  zapisz("install_joystick", nullptr, pady);
  if (pady_zainstalowane) return 0;
  bez_padow();
  num_joysticks = pady;
  for (int i = 0; i < pady; i++) {
    JOYSTICK_INFO &j = joy[i];
    j.flags = JOYFLAG_ANALOGUE;
    j.num_sticks = 4;
    for (int s = 0; s < 4; s++) {
      j.stick[s].flags = JOYFLAG_ANALOGUE | JOYFLAG_SIGNED;
      j.stick[s].num_axis = 2;
    }
    j.num_buttons = 11;
  }
  pady_zainstalowane = true;
  return 0;
}

void __wrap_remove_joystick(void) {
  zapisz("remove_joystick", nullptr, 0);
  pady_zainstalowane = false;
  bez_padow();
}

// The pads' state is what the test has put into joy[].
int __wrap_poll_joystick(void) {
  odczyty++;
  if (przy_odczycie) przy_odczycie(odczyty);
  return 0;
}

int __real_clock_gettime(clockid_t clock, timespec *t);
int __real_clock_nanosleep(clockid_t clock, int flags, const timespec *t, timespec *rest);

// The monotonic clock reads the virtual time, in nanoseconds (rounded down).
int __wrap_clock_gettime(clockid_t clock, timespec *t) {
  if (clock != CLOCK_MONOTONIC) return __real_clock_gettime(clock, t);
  const long long ns = vt::clock_ns();
  zapisz("clock_gettime", nullptr, ns);
  t->tv_sec = static_cast<time_t>(ns / 1000000000);
  t->tv_nsec = static_cast<long>(ns % 1000000000);
  return 0;
}

// A sleep on the monotonic clock runs the timer up to the moment it ends; it
// is recorded with that moment in nanoseconds.
int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec *t, timespec *rest) {
  if (clock != CLOCK_MONOTONIC) return __real_clock_nanosleep(clock, flags, t, rest);
  long long until = t->tv_sec * 1000000000LL + t->tv_nsec;
  if (!(flags & TIMER_ABSTIME)) until += vt::clock_ns();
  zapisz("clock_nanosleep", nullptr, until);
  // The first tick at which the clock reads `until` or later.
  const long long tick = (static_cast<__int128>(until) * TIMERS_PER_SECOND + 999999999) / 1000000000 - baza_zegara;
  if (tick > czas_wirtualny) vt::advance(tick - czas_wirtualny);
  return 0;
}

}  // extern "C"
