// The network of online play over ENet (network.h): its side of Siec.
#ifdef _WIN32
// Windows' drawing header names its own BITMAP, which the game's headers
// declare as the library's: ENet's Winsock headers go without it.
#define NOGDI
#endif
#include "online/network.h"

#include "base/napisy.h"
#include "online/lan.h"
#include "online/lan_os.h"
#include "online/packets.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <cerrno>
#include <cstring>

namespace {

// The system's error of the last socket call: errno on POSIX, Winsock's
// own on Windows (where a socket call leaves errno alone); its words are
// slowa_bledu's (lan_os.h).
#ifdef _WIN32
void zeruj_blad() { WSASetLastError(0); }
int blad_gniazda() { return WSAGetLastError(); }
constexpr int B_ZAJETY = WSAEADDRINUSE;
// Whether an error of enet_host_service is no datagram of use rather than
// the system refusing to send: none would block, one was longer than ENet
// reads, or an earlier datagram of ours met a closed port (Windows reports
// the ICMP port-unreachable on the next call of the socket).
bool bez_danych(int e) { return e == 0 || e == WSAEWOULDBLOCK || e == WSAEMSGSIZE || e == WSAECONNRESET; }
// Windows' UDP socket reports that ICMP as an error of the next receive
// (ENet reads it as no data) or send (ENet's -1): turned off where the
// system lets it be.
void bez_resetow(ENetHost *h) {
  BOOL nie = FALSE;
  DWORD n = 0;
  WSAIoctl(h->socket, _WSAIOW(IOC_VENDOR, 12), &nie, sizeof nie, nullptr, 0, &n, nullptr, nullptr);
}
#else
void zeruj_blad() { errno = 0; }
int blad_gniazda() { return errno; }
constexpr int B_ZAJETY = EADDRINUSE;
bool bez_danych(int e) { return e == 0 || e == EAGAIN || e == EWOULDBLOCK; }
void bez_resetow(ENetHost *) {}
#endif

// The host's ENet slots: the player's and three for peers still connecting,
// so a connect never completed (one datagram does it) keeps nobody out; one
// more for each spectator it takes.
constexpr int miejsca = 4;
// Slots one IPv4 address may hold at once: the player and one more (a
// player coming back before the old connection timed out), and the
// spectators (a house that watches behind one address): never all the slots.
constexpr int z_adresu = 2;
// A peer that is not the player holds its slot at most this long (ms):
// connecting takes a round trip or two, a refusal's goodbye one.
constexpr enet_uint32 czas_obcego = 2000;
// The largest packet taken or sent (the game's largest is 80 bytes: inputs),
// and the most bytes one peer may keep waiting for the game, so that nothing
// from outside makes ENet allocate more (its defaults: 32 MiB and 32 MiB).
constexpr size_t najwiekszy_pakiet = 1024;
constexpr size_t najwiecej_w_kolejce = 64 * 1024;

// The data of ENet's disconnect: why the sender closes (0: ENet's timeout).
constexpr enet_uint32 D_ZEGNAJ = 1;  // the other side leaves
constexpr enet_uint32 D_ZAJETY = 2;  // the host plays with another player
constexpr enet_uint32 D_PELNY = 3;   // the host takes no more spectators
constexpr enet_uint32 D_WYRZUCONY = 4;  // the host dropped this spectator
// The data of a connect: a spectator's says so (a player's is 0).
constexpr enet_uint32 D_WIDZ = 0x5A564457;  // "WDVZ"

// ENet once for the whole program.
bool enet_gotowy() {
  // The static is initialised on the first call only, so ENet starts once and a failed start is
  // remembered, not tried again.
  static const bool ok = enet_initialize() == 0;
  return ok;
}

// What every host of the game has, on both sides (both must checksum).
void ustaw_hosta(ENetHost *h) {
  bez_resetow(h);
  h->checksum = enet_crc32;
  h->maximumPacketSize = najwiekszy_pakiet;
  h->maximumWaitingData = najwiecej_w_kolejce;
  h->duplicatePeers = z_adresu;
}

// The timeouts that make a lost peer noticed within 3 s.
void ustaw_czasy(ENetPeer *p) {
  enet_peer_ping_interval(p, 250);
  // ENet gives the peer up once a reliable command has gone unacknowledged for 2500 ms, or for
  // 1500 ms when its resend time has also backed off to the limit set by 8. The pings are reliable
  // commands, so an idle connection is tested too.
  enet_peer_timeout(p, 8, 1500, 2500);
}

// Whether a peer has begun to connect and not finished.
bool laczy_sie(const ENetPeer *p) {
  return p->state >= ENET_PEER_STATE_CONNECTING && p->state <= ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

// ENet started and a host name resolved to an IPv4 address.
bool adres(const std::string &nazwa, int port, ENetAddress &a, std::string &blad) {
  if (!enet_gotowy()) {
    blad = "cannot start the network";
    return false;
  }
  a.port = static_cast<enet_uint16>(port);
  if (nazwa.empty()) {
    a.host = ENET_HOST_ANY;
    return true;
  }
  if (enet_address_set_host(&a, nazwa.c_str()) != 0) {
    blad = "cannot find the address of '" + czytelne(nazwa) + "'";
    return false;
  }
  return true;
}

// The host's answer to a joiner that looks for games on its networks
// (lan.h): a question from inside them is answered here, from the game's
// port, and ENet never sees it; every other datagram is ENet's.
// At most 16 questions a second are looked at and answered: a flood of them
// (forged or not) costs the frame loop nothing more. One host listens at a
// time: its count starts with it (sluchaj).
enet_uint32 sekunda = 0;  // when the second of the count began (ENet's clock, ms)
int pytan = 0;            // questions in it

int ENET_CALLBACK odpowiedz_szukajacym(ENetHost *h, ENetEvent *) {
  if (!to_pytanie(h->receivedData, h->receivedDataLength)) return 0;
  const enet_uint32 teraz = enet_time_get();
  if (ENET_TIME_DIFFERENCE(teraz, sekunda) >= 1000) {
    sekunda = teraz;
    pytan = 0;
  }
  if (++pytan > 16) return 1;  // taken, unanswered
  if (!w_moich_sieciach(ENET_NET_TO_HOST_32(h->receivedAddress.host))) return 0;
  const std::vector<std::uint8_t> b = odpowiedz(h->address.port, nazwa_maszyny());
  ENetBuffer bufor;
  bufor.data = const_cast<std::uint8_t *>(b.data());
  bufor.dataLength = b.size();
  enet_socket_send(h->socket, &h->receivedAddress, &bufor, 1);
  return 1;
}

}  // namespace

bool siec_jest() { return true; }

Siec::~Siec() {
  if (host_) enet_host_destroy(host_);
}

bool Siec::sluchaj(const std::string &nazwa, int port, std::string &blad, int widzow) {
  ENetAddress a;
  if (!adres(nazwa, port, a, blad)) return false;
  widzow_max_ = widzow < 0 ? 0 : widzow > najwiecej_widzow ? najwiecej_widzow : widzow;
  zeruj_blad();
  host_ = enet_host_create(&a, static_cast<size_t>(miejsca + widzow_max_), 2, 0, 0);
  if (!host_) {
    const int e = blad_gniazda();
    blad = "cannot listen on UDP port " + std::to_string(port) +
           (e == B_ZAJETY ? ": the port is in use" : e ? ": " + slowa_bledu(e) : std::string(""));
    return false;
  }
  ustaw_hosta(host_);
  host_->duplicatePeers = static_cast<size_t>(z_adresu + widzow_max_);
  host_->intercept = odpowiedz_szukajacym;
  sekunda = enet_time_get();
  pytan = 0;
  obcy_.assign(host_->peerCount, Obcy{});
  widz_.assign(host_->peerCount, false);
  return true;
}

bool Siec::polacz(const std::string &nazwa, int port, std::string &blad, bool widz) {
  ENetAddress a;
  if (!adres(nazwa, port, a, blad)) return false;
  zeruj_blad();
  host_ = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!host_) {
    blad = "cannot open a UDP socket: " + slowa_bledu(blad_gniazda());
    return false;
  }
  ustaw_hosta(host_);
  obcy_.assign(host_->peerCount, Obcy{});
  widz_.assign(host_->peerCount, false);
  peer_ = enet_host_connect(host_, &a, 2, widz ? D_WIDZ : 0);
  if (!peer_) {
    blad = "cannot start to connect";
    return false;
  }
  ustaw_czasy(peer_);
  return true;
}

Zdarzenie Siec::obsluz(std::vector<std::uint8_t> &b, int &kanal) {
  if (!host_) return Z_NIC;
  ENetEvent e;
  // ENet reads at most 4096 bytes of a datagram: a longer one is dropped,
  // and that call of enet_host_service says -1 with no error of the system.
  for (int dlugie = 0; dlugie < 256;) {
    zeruj_blad();
    const int r = enet_host_service(host_, &e, 0);
    if (r == 0) break;
    if (r < 0) {
      const int blad = blad_gniazda();
      if (bez_danych(blad)) {
        odrzucone_++;
        dlugie++;
        continue;
      }
      // The system refused to send (no route, no network): nothing more
      // reaches the other player.
      if (!peer_) break;
      enet_peer_reset(peer_);
      peer_ = nullptr;
      gotowy_ = false;
      powod_ = ROZ_SIEC;
      blad_sieci_ = slowa_bledu(blad);
      return Z_ROZLACZONO;
    }
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (e.data == D_WIDZ && e.peer != peer_) {  // a spectator, if there is room
          if (widzow() >= widzow_max_) {
            enet_peer_disconnect(e.peer, D_PELNY);
            continue;
          }
          kto_ = static_cast<int>(e.peer - host_->peers);
          widz_[static_cast<std::size_t>(kto_)] = true;
          ustaw_czasy(e.peer);
          return Z_WIDZ;
        }
        if (peer_ && peer_ != e.peer) {  // one player at a time: the other hears why
          enet_peer_disconnect(e.peer, D_ZAJETY);
          continue;
        }
        peer_ = e.peer;
        gotowy_ = true;
        ustaw_czasy(peer_);
        return Z_POLACZONO;
      case ENET_EVENT_TYPE_RECEIVE: {
        // Channel 0 is the reliable one: what comes there otherwise, and
        // anything on a channel the game does not use, is no packet of it.
        const bool pewny = (e.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        const std::size_t slot = static_cast<std::size_t>(e.peer - host_->peers);
        if (widz_[slot]) {
          // A spectator says little, all of it reliable on channel 0.
          if (e.channelID != 0 || !pewny) {
            enet_packet_destroy(e.packet);
            odrzucone_++;
            continue;
          }
          b.assign(e.packet->data, e.packet->data + e.packet->dataLength);
          kanal = 0;
          kto_ = static_cast<int>(slot);
          enet_packet_destroy(e.packet);
          return Z_WIDZ_PAKIET;
        }
        if (e.peer != peer_ || !gotowy_ || e.channelID > 1 || (e.channelID == 0 && !pewny)) {
          enet_packet_destroy(e.packet);
          odrzucone_++;
          continue;
        }
        b.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        kanal = e.channelID;
        enet_packet_destroy(e.packet);
        return Z_PAKIET;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        obcy_[static_cast<std::size_t>(e.peer - host_->peers)] = Obcy{};
        if (widz_[static_cast<std::size_t>(e.peer - host_->peers)]) {
          kto_ = static_cast<int>(e.peer - host_->peers);
          widz_[static_cast<std::size_t>(kto_)] = false;
          return Z_WIDZ_ODSZEDL;
        }
        if (e.peer != peer_) continue;
        powod_ = e.data == D_ZAJETY      ? ROZ_ZAJETY
                 : e.data == D_PELNY     ? ROZ_PELNY
                 : e.data == D_WYRZUCONY ? ROZ_WYRZUCONY
                 : e.data != 0           ? ROZ_ZAMKNIETE
                 : gotowy_          ? ROZ_ZGUBIONY
                                    : ROZ_BRAK_ODPOWIEDZI;
        blad_sieci_.clear();
        peer_ = nullptr;
        gotowy_ = false;
        return Z_ROZLACZONO;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  przejrzyj_obcych();
  return Z_NIC;
}

// Drops every peer that is not the player and has held its slot for
// czas_obcego: a connect never completed, a refused peer that does not take
// its goodbye. Each is known by its slot and the id of its connect. Called
// by obsluz when no event is left, so what has come in has been taken.
void Siec::przejrzyj_obcych() {
  const enet_uint32 teraz = enet_time_get();
  for (std::size_t i = 0; i < host_->peerCount; i++) {
    ENetPeer *p = &host_->peers[i];
    Obcy &o = obcy_[i];
    if (p == peer_ || widz_[i] || p->state == ENET_PEER_STATE_DISCONNECTED) {
      o = Obcy{};
    } else if (!o.jest || o.id != p->connectID) {
      o = Obcy{true, p->connectID, teraz};
    } else if (ENET_TIME_DIFFERENCE(teraz, o.od) >= czas_obcego) {
      enet_peer_reset(p);
      o = Obcy{};
    }
  }
}

int Siec::laczacy() const {
  if (!host_) return 0;
  int n = 0;
  for (std::size_t i = 0; i < host_->peerCount; i++)
    if (&host_->peers[i] != peer_ && laczy_sie(&host_->peers[i])) n++;
  return n;
}

namespace {
std::string adres_peera(const ENetPeer *p) {
  char ip[32];
  if (enet_address_get_host_ip(&p->address, ip, sizeof ip) != 0) return {};
  return std::string(ip) + ":" + std::to_string(p->address.port);
}
}  // namespace

std::string Siec::adres_innego() const { return peer_ ? adres_peera(peer_) : std::string(); }

bool Siec::jest_widz(int kto) const {
  return host_ && kto >= 0 && static_cast<std::size_t>(kto) < widz_.size() && widz_[static_cast<std::size_t>(kto)];
}

std::string Siec::adres_widza(int kto) const { return jest_widz(kto) ? adres_peera(&host_->peers[kto]) : std::string(); }

int Siec::widzow() const {
  int n = 0;
  for (const bool w : widz_) n += w;
  return n;
}

void Siec::wyslij_widzowi(int kto, const std::vector<std::uint8_t> &b) {
  if (!jest_widz(kto)) return;
  ENetPacket *p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
  if (p && enet_peer_send(&host_->peers[kto], 0, p) != 0) enet_packet_destroy(p);
}

// The spectator hears why once what was queued for it has gone; its slot
// is a stranger's from now on (dropped within czas_obcego).
void Siec::rozlacz_widza(int kto, bool wyrzucony) {
  if (!jest_widz(kto)) return;
  enet_peer_disconnect_later(&host_->peers[kto], wyrzucony ? D_WYRZUCONY : D_ZEGNAJ);
  widz_[static_cast<std::size_t>(kto)] = false;
}

void Siec::rozlacz_widzow() {
  std::vector<std::size_t> sloty;
  for (std::size_t i = 0; i < widz_.size(); i++)
    if (widz_[i]) {
      rozlacz_widza(static_cast<int>(i), false);
      sloty.push_back(i);
    }
  if (!host_) return;
  // The goodbyes go out now: ENet sends one only once what it waits to have
  // acknowledged is (a ping will do), and sends it again if it is lost, so
  // the host is served until each is answered, half a second at most.
  for (int i = 0; i < 50; i++) {
    bool czeka = false;
    for (const std::size_t k : sloty) czeka |= host_->peers[k].state != ENET_PEER_STATE_DISCONNECTED;
    if (!czeka) break;
    ENetEvent e;
    if (enet_host_service(host_, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
  }
  enet_host_flush(host_);
}

void Siec::wyslij(const std::vector<std::uint8_t> &b, bool pewny) {
  if (!polaczony()) return;
  ENetPacket *p = enet_packet_create(b.data(), b.size(), pewny ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  // ENet takes the packet over only when the send succeeds; after a failure it has to be destroyed
  // here.
  if (p && enet_peer_send(peer_, pewny ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

void Siec::wypchnij() {
  if (host_) enet_host_flush(host_);
}

void Siec::rozlacz() {
  if (!peer_) return;
  enet_peer_disconnect_later(peer_, D_ZEGNAJ);
  // The goodbye goes out now; the answer is not waited for long.
  for (int i = 0; i < 20 && peer_; i++) {
    ENetEvent e;
    if (enet_host_service(host_, &e, 10) > 0) {
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_) break;
    }
  }
  if (peer_) enet_peer_reset(peer_);
  peer_ = nullptr;
  gotowy_ = false;
}
