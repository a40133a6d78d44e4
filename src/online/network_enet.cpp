// The network of online play over ENet (network.h): its side of Siec.
#include "online/network.h"

#include <enet/enet.h>

#include <cerrno>
#include <cstring>

namespace {

// ENet once for the whole program.
bool enet_gotowy() {
  // The static is initialised on the first call only, so ENet starts once and a failed start is
  // remembered, not tried again.
  static const bool ok = enet_initialize() == 0;
  return ok;
}

// The timeouts that make a lost peer noticed within 3 s.
void ustaw_czasy(ENetPeer *p) {
  enet_peer_ping_interval(p, 250);
  // ENet gives the peer up once a reliable command has gone unacknowledged for 2500 ms, or for
  // 1500 ms when its resend time has also backed off to the limit set by 8. The pings are reliable
  // commands, so an idle connection is tested too.
  enet_peer_timeout(p, 8, 1500, 2500);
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
    blad = "cannot find the address of '" + nazwa + "'";
    return false;
  }
  return true;
}

}  // namespace

bool siec_jest() { return true; }

Siec::~Siec() {
  if (host_) enet_host_destroy(host_);
}

bool Siec::sluchaj(const std::string &nazwa, int port, std::string &blad) {
  ENetAddress a;
  if (!adres(nazwa, port, a, blad)) return false;
  // Cleared first so that a failure which sets no errno is not reported with the reason of some
  // earlier call.
  errno = 0;
  host_ = enet_host_create(&a, 1, 2, 0, 0);
  if (!host_) {
    blad = "cannot listen on UDP port " + std::to_string(port) +
           (errno == EADDRINUSE ? ": the port is in use"
            : errno            ? std::string(": ") + std::strerror(errno)
                               : std::string(""));
    return false;
  }
  return true;
}

bool Siec::polacz(const std::string &nazwa, int port, std::string &blad) {
  ENetAddress a;
  if (!adres(nazwa, port, a, blad)) return false;
  host_ = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!host_) {
    blad = std::string("cannot open a UDP socket: ") + std::strerror(errno);
    return false;
  }
  // peer_ is set from here on but gotowy_ is not, so polaczony() stays false and wyslij drops what
  // it is given until obsluz sees the connect event for this same peer.
  peer_ = enet_host_connect(host_, &a, 2, 0);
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
  // Each continue below goes on to the next event. Returning Z_NIC for a skipped one would end the
  // caller's loop with events still waiting.
  while (enet_host_service(host_, &e, 0) > 0) {
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (peer_ && peer_ != e.peer) {  // one player at a time
          enet_peer_reset(e.peer);
          continue;
        }
        peer_ = e.peer;
        gotowy_ = true;
        ustaw_czasy(peer_);
        return Z_POLACZONO;
      case ENET_EVENT_TYPE_RECEIVE:
        if (e.peer != peer_ || !gotowy_) {
          enet_packet_destroy(e.packet);
          continue;
        }
        // The bytes are copied out because the received packet is ours to destroy, and its data
        // goes with it.
        b.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        kanal = e.channelID;
        enet_packet_destroy(e.packet);
        return Z_PAKIET;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer != peer_) continue;
        peer_ = nullptr;
        gotowy_ = false;
        return Z_ROZLACZONO;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  return Z_NIC;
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
  // The later form lets queued packets out before the disconnect, so a K_ZEGNAJ sent just before
  // still arrives.
  enet_peer_disconnect_later(peer_, 0);
  // The goodbye goes out now; the answer is not waited for long.
  for (int i = 0; i < 20 && peer_; i++) {
    ENetEvent e;
    if (enet_host_service(host_, &e, 10) > 0) {
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_) break;
    }
  }
  // Frees the peer slot even without an answer. host_ stays open, so a host can take another
  // player.
  if (peer_) enet_peer_reset(peer_);
  peer_ = nullptr;
  gotowy_ = false;
}
