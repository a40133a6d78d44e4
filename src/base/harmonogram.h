// The schedule of the tick routines: sixteen slots, each a routine, its period
// and the timer ticks left until its next call, kept and run as the library's
// timer thread keeps and runs them. With no option the game's ticks go to the
// library itself (zainstaluj and usun call install_int_ex and remove_int); a
// fixed-step match (krok.h) runs them from a schedule of its own on the main
// thread, and the tests' virtual timer is one too.
#pragma once

using Rutyna = void (*)();

struct Harmonogram {
  struct Slot {
    Rutyna proc = nullptr;
    long speed = 0;    // period in timer ticks (1,193,181 a second)
    long counter = 0;  // ticks left until the next call; at most 0: due
  };
  static constexpr int sloty = 16;  // the library's MAX_TIMERS
  Slot slot[sloty];

  // Installs r with a period of `speed` ticks; a routine already installed
  // gets the new period and keeps the time elapsed in the old one. -1 when
  // every slot is taken.
  int instaluj(Rutyna r, long speed);
  // Removes r; a routine removed during its own call is not called again.
  void usun(Rutyna r);
  // The slot of r, -1 when it is not installed.
  int znajdz(Rutyna r) const;
  // Ticks until the first routine is due; -1 when none is installed.
  long long do_nastepnego() const;
  // What the timer does when d ticks have passed: every slot in order, each
  // routine called as long as it is due (a burst when late).
  void tyknij(long long d);
  // Runs `ticks` ticks, stepping to each due call exactly (ziarno 0) or in
  // steps of at least `ziarno` ticks, as a timer thread that wakes late
  // would; adds each step to *czas before running it.
  void uplyw(long long ticks, long long ziarno = 0, long long *czas = nullptr);
  // Forgets every routine.
  void wyczysc();
};

// Installs (or re-times) a tick routine: on the library's timer, or on the
// fixed step's schedule while a fixed-step match runs. Either thread.
void zainstaluj(Rutyna r, long speed);

// Removes a tick routine, from wherever zainstaluj put it. Either thread.
void usun(Rutyna r);

// The schedule zainstaluj and usun use instead of the library's timer; null:
// the library's. Set by the fixed step (main thread, while no tick runs).
void uzyj_harmonogramu(Harmonogram *h);
