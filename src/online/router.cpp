// The host's router asked to open its port (router.h): the thread that asks,
// renews and removes, over the system's side (router_upnp.cpp, or
// router_brak.cpp where the build has no router libraries).
#include "online/router.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "online/router_os.h"

namespace {

std::mutex blokada;            // guards everything below
std::condition_variable budzik;  // wakes the thread to leave
Mapa biezaca;                  // what the router said
bool koniec = false;           // the session ends: remove and leave
bool watek_skonczyl = true;    // the thread has returned
std::thread watek;

void ustaw(const Mapa &m) {
  std::lock_guard<std::mutex> l(blokada);
  biezaca = m;
}

// Asks once, then renews at half the lease until the session ends, then
// removes what it made.
void pracuj(int port) {
  Mapa m;
  m.stan = M_PYTA;
  int dzierzawa = router_otworz(port, m);
  ustaw(m);
  std::unique_lock<std::mutex> l(blokada);
  while (!koniec && m.stan == M_OTWARTY && dzierzawa > 0) {
    const auto kiedy = std::chrono::steady_clock::now() + std::chrono::seconds(dzierzawa / 2 > 0 ? dzierzawa / 2 : 1);
    if (budzik.wait_until(l, kiedy, [] { return koniec; })) break;
    l.unlock();
    dzierzawa = router_odnow(port, m);
    ustaw(m);
    l.lock();
  }
  const bool usun = m.stan == M_OTWARTY;
  l.unlock();
  if (usun) router_zamknij(port);
  l.lock();
  watek_skonczyl = true;
  budzik.notify_all();
}

}  // namespace

bool adres_prywatny(std::uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168) ||
         (a >> 22) == (100u << 2 | 1);
}

void mapuj_port(int port) {
  std::lock_guard<std::mutex> l(blokada);
  if (!watek_skonczyl || watek.joinable()) return;
  biezaca = Mapa{};
  biezaca.stan = M_PYTA;
  koniec = false;
  watek_skonczyl = false;
  watek = std::thread(pracuj, port);
}

Mapa mapa() {
  std::lock_guard<std::mutex> l(blokada);
  return biezaca;
}

void zwolnij_port() {
  std::unique_lock<std::mutex> l(blokada);
  if (!watek.joinable()) return;
  koniec = true;
  budzik.notify_all();
  // The removal is a round trip or two; a router that does not answer is
  // not waited for past the bound: its lease runs out by itself.
  const bool gotowe = budzik.wait_for(l, std::chrono::milliseconds(2500), [] { return watek_skonczyl; });
  l.unlock();
  if (gotowe)
    watek.join();
  else
    watek.detach();
}
