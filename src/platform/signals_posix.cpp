// Signals on POSIX systems: the thread that takes SIGINT, SIGTERM and SIGHUP,
// and what each one does during and after start-up.
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// Written by the signal thread; read by the main thread's loops.
std::atomic<int> odebrany{0};
// Whether start-up is over: written by the main thread, read by the signal thread.
std::atomic<bool> wystartowal{false};

// The signals the game takes: SIGINT, SIGTERM and SIGHUP, less those that
// were ignored at the start (`ignorowane`). Set once, before the thread starts.
sigset_t czekane, ignorowane;

// The signal thread: waits for the signals, for the whole run.
void *czekaj(void *) {
  for (;;) {
    int n = 0;
    if (sigwait(&czekane, &n) != 0) continue;
    if (!wystartowal.load(std::memory_order_acquire)) _exit(128 + n);  // start-up: nothing to close yet
    int nic = 0;
    if (!odebrany.compare_exchange_strong(nic, n, std::memory_order_relaxed))
      _exit(128 + n);  // the second: the normal exit path is stuck, or too slow for the player
  }
  return nullptr;
}

}  // namespace

void pilnuj_sygnalow() {
  static pid_t jest = 0;  // once a process (a forked test child starts its own)
  if (jest == getpid()) return;
  jest = getpid();
  odebrany.store(0, std::memory_order_relaxed);
  wystartowal.store(false, std::memory_order_relaxed);
  sigemptyset(&czekane);
  sigemptyset(&ignorowane);
  sigset_t trzy;
  sigemptyset(&trzy);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction bylo {};
    sigaction(s, nullptr, &bylo);
    sigaddset(&trzy, s);
    sigaddset(bylo.sa_handler == SIG_IGN ? &ignorowane : &czekane, s);
  }
  // All three blocked here, so in every thread started from now on. The
  // ignored ones too, until po_starcie: the library's handler, set for SIGINT
  // and SIGTERM while it starts, must not catch them meanwhile.
  pthread_sigmask(SIG_BLOCK, &trzy, nullptr);
  pthread_t w;
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&a, 64 * 1024);
  // Without the thread, the signals keep their default action: they end the game.
  if (pthread_create(&w, &a, czekaj, nullptr) != 0) pthread_sigmask(SIG_UNBLOCK, &czekane, nullptr);
  pthread_attr_destroy(&a);
}

void po_starcie() {
  // Ignored again (one that came meanwhile is dropped with it), then let through
  // to this thread, where being ignored is all that happens to them.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&ignorowane, s)) sigaction(s, &ign, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &ignorowane, nullptr);
  wystartowal.store(true, std::memory_order_release);
}

int sygnal() { return odebrany.load(std::memory_order_relaxed); }

void zapomnij_sygnal() { odebrany.store(0, std::memory_order_relaxed); }
