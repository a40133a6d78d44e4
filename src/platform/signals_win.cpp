// Signals on Windows: Ctrl-C and Ctrl-Break in the console (as SIGINT), the
// console closed, the user logging off or the system shutting down (as
// SIGHUP), and SIGTERM raised in the program, noted for the loops as on Linux.
#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

// Windows has no SIGHUP; a closed console stands for a closed terminal and
// ends the game with the same status, 128 + 1.
constexpr int zamkniete = 1;

// Written by the handlers, on the thread Windows starts for a console event;
// read by the main thread's loops.
std::atomic<int> odebrany{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Notes the first signal; the others change nothing.
void nadszedl(int numer) {
  int nic = 0;
  odebrany.compare_exchange_strong(nic, numer, std::memory_order_relaxed);
}

// The C library's handler for SIGTERM: noted, and installed again (the C
// library resets it to the default before the call).
void nadszedl_term(int numer) {
  nadszedl(numer);
  std::signal(SIGTERM, nadszedl_term);
}

// The console's events. Windows ends the process when this returns from a
// close, logoff or shutdown event, so for those it waits a little for the
// game's exit path, which ends the process first.
BOOL WINAPI konsola(DWORD zdarzenie) {
  switch (zdarzenie) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      nadszedl(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      nadszedl(zamkniete);
      Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Nothing to hold back before the library starts: it installs no handler of
// its own on Windows, and a console event during start-up ends the process
// as Windows' default handler does.
void pilnuj_sygnalow() {}

void po_starcie() {
  SetConsoleCtrlHandler(konsola, TRUE);
  std::signal(SIGTERM, nadszedl_term);
}

int sygnal() { return odebrany.load(std::memory_order_relaxed); }

void zapomnij_sygnal() { odebrany.store(0, std::memory_order_relaxed); }
