// A deterministic virtual timer for the logic tests. The test executables are
// linked with --wrap for the library calls that the tick routines make, so
// install_int_ex, remove_int, rest, play_sample, play_midi, stop_midi,
// set_gfx_mode, install_sound and remove_sound land here instead of in the
// library, and the monotonic clock (clock_gettime, clock_nanosleep) runs on
// the virtual time. Time moves only when a test says so, and the due routines run
// exactly as the library's timer thread runs them: one routine at a time in
// slot order, each as many times as it is due (a burst when late); a routine
// given a new period keeps the time already elapsed; a routine removed during
// its own call is not called again.
//
// The joystick calls are wrapped too (install_joystick, remove_joystick,
// poll_joystick): virtual pads, whose state is the library's own joy[] that a
// test sets, found by install_joystick as the real driver finds pads.
#pragma once

#include <string>
#include <vector>

struct SAMPLE;
struct MIDI;

namespace vt {

using Routine = void (*)();

// Timer ticks since the last vt::reset() (1,193,181 per second).
long long now();

// What the monotonic clock reads now, in nanoseconds. A reset does not set
// it back: it goes on from where it was.
long long clock_ns();

// Runs the timer for the given number of timer ticks, stepping to each due
// call exactly (granularity 0) or in steps of at least `granularity` ticks,
// as a timer thread that wakes late would.
void advance(long long ticks);
inline void advance_ms(long long ms) { advance(ms * 1193); }

// Steps of at least this many ticks from now on (0: exact).
void set_granularity(long long ticks);

// The period of an installed routine, or 0 when it is not installed.
long period(Routine r);
bool installed(Routine r);

// Forgets every routine, every recorded call and the time.
void reset();

// A library call recorded by the wrappers, in order, with its virtual time.
struct Call {
  std::string what;  // "play_sample", "play_midi", "stop_midi", "install_int_ex", "remove_int", "rest", ...
  const void *handle;  // sample, tune or routine
  long long arg;       // period, loop flag, pause in ms
  long long time;      // virtual ticks
  int w = 0, h = 0;    // set_gfx_mode: the size asked for
};
const std::vector<Call> &calls();
void clear_calls();
// How many recorded calls of `what` with this handle (nullptr: any handle).
int count(const std::string &what, const void *handle = nullptr);

// Results that the display and sound wrappers give: 0 succeeds, -1 fails.
// set_gfx_mode looks up its card (GFX_AUTODETECT_FULLSCREEN, ..._WINDOWED).
void set_gfx_result(int card, int result);
void set_sound_result(int digi, int midi, int result);
// The desktop size that get_desktop_resolution gives after the library has
// started (tg::biblioteka); unknown again after a reset.
void set_desktop(int w, int h);

// Virtual pads: how many install_joystick finds from now on (0 after a
// reset). Each is shaped as Linux gives a common pad of 8 axes and 11
// buttons: the left stick (stick 0), two more sticks, the d-pad (stick 3).
void set_pads(int n);
// poll_joystick calls since the last reset.
int polls();
// Runs f(n) at the n-th poll_joystick call since the reset (n from 1), before
// it returns: a test changes joy[] as a pad would between two polls. Null: none.
void on_poll(void (*f)(int n));

}  // namespace vt
