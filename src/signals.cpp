// Signals: the handler that notes SIGINT, SIGTERM and SIGHUP for the loops.
#include "signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace {

// Written by the handler, on whichever thread the signal reaches; read by the
// main thread's loops. Lock-free, so safe inside a handler.
std::atomic<int> odebrany{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Notes the first signal; the others change nothing.
void nadszedl(int numer) {
  int nic = 0;
  odebrany.compare_exchange_strong(nic, numer, std::memory_order_relaxed);
}

// SIGINT, SIGTERM and SIGHUP.
sigset_t trzy() {
  sigset_t s;
  sigemptyset(&s);
  for (const int n : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s, n);
  return s;
}

}  // namespace

void wstrzymaj_sygnaly() {
  const sigset_t s = trzy();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void lap_sygnaly() {
  struct sigaction sa {};
  sa.sa_handler = nadszedl;
  sigemptyset(&sa.sa_mask);
  // Interrupted system calls go on, in the library's threads as in the game's.
  sa.sa_flags = SA_RESTART;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  const sigset_t s = trzy();
  pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

int sygnal() { return odebrany.load(std::memory_order_relaxed); }

void zapomnij_sygnal() { odebrany.store(0, std::memory_order_relaxed); }
