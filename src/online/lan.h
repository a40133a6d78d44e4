// Hosts on the local network, found by broadcast: `--join` with no address
// asks every IPv4 network of this machine "is a game waiting on this port?",
// and each host that waits answers with its port and its machine's name.
//
// The question: "ZVDR?" then the protocol's version (packets.h), padded to
// 64 bytes, so that no answer is larger than the question (an answer cannot
// be used to multiply traffic towards a forged sender). The answer: "ZVDR!",
// the protocol's version, the host's UDP port (2 bytes, little-endian), the
// name's length (0..32) and the name. Both are read whole and checked.
// The host answers on its game port (the network's socket, network.h) only
// a question whose sender lies in one of its own IPv4 networks; the joiner
// takes only answers from inside its own networks, each host once.
// Called by the online session (online.cpp) and the network (the host's side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BITMAP;

// A host that answered.
struct Gospodarz {
  std::string adres;  // its IPv4 address, "a.b.c.d"
  int port = 0;       // its game's UDP port
  std::string nazwa;  // its machine's name, escaped as every text from outside
};

constexpr std::size_t rozmiar_pytania = 64;
constexpr int najdluzsza_nazwa = 32;

// The question a joiner broadcasts; whether bytes are one.
std::vector<std::uint8_t> pytanie();
bool to_pytanie(const std::uint8_t *b, std::size_t n);
// The answer of a host on `port` named `nazwa` (cut to najdluzsza_nazwa), and
// its reading: false for anything that is not a whole, good answer.
std::vector<std::uint8_t> odpowiedz(int port, const std::string &nazwa);
bool czytaj_odpowiedz(const std::uint8_t *b, std::size_t n, Gospodarz &g);

// Whether an IPv4 address (host byte order) lies in one of this machine's
// IPv4 networks (its interfaces' address and mask; the loopback's included).
bool w_moich_sieciach(std::uint32_t adres);

// This machine's name for the answer (gethostname; "" when none).
std::string nazwa_maszyny();

// Joiner: asks on `port` of every broadcast address of this machine's IPv4
// networks, for `ms` milliseconds at most, and returns the hosts that
// answered, in the order they did. False with `blad` set when no socket can
// be had or no network can be asked (a build without the network: "not in
// this build").
bool szukaj_gospodarzy(int port, int ms, std::vector<Gospodarz> &znalezione, std::string &blad);

// The search itself: the question to each of `adresy` (IPv4, host byte
// order) every 250 ms, the answers read until `ms` milliseconds have passed,
// kept as szukaj_gospodarzy keeps them. szukaj_gospodarzy asks this
// machine's broadcast addresses so; a test asks the loopback.
bool pytaj(int port, int ms, const std::vector<std::uint32_t> &adresy, std::vector<Gospodarz> &znalezione,
           std::string &blad);

// The broadcast addresses (host byte order) of this machine's IPv4 networks
// that are up and can broadcast, the loopback's never; 255.255.255.255 only
// when such a network has none of its own. Empty when there is none.
std::vector<std::uint32_t> adresy_rozgloszen();

// The picking screen when several hosts answered: Up and Down choose, Enter
// takes, Esc leaves. Returns the index taken, or -1 (Esc, or a signal).
// Main thread, the display open.
int wybierz_gospodarza(BITMAP *b, const std::vector<Gospodarz> &g);
