// Hosts on the local network: the question and the answer read whole (a
// table of good and damaged ones), this machine's networks, the host's answer
// from its game port over the loopback (and a player who still connects after
// it), the search itself asking 127.0.0.1 only, and the picking screen in
// virtual time. The search by broadcast runs in network namespaces of the
// test's own, on tap devices that lead nowhere: nothing leaves this machine.
#include <allegro.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/napisy.h"
#include "base/state.h"
#include "game.h"
#include "online/lan.h"
#include "online/network.h"
#include "online/packets.h"
#include "petla.h"
#include "vtimer.h"

namespace {

using zegar = std::chrono::steady_clock;  // the real clock: the monotonic one is the virtual timer's here

long long ms_od(zegar::time_point od) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(zegar::now() - od).count();
}

std::uint32_t ip(const char *t) {
  in_addr a{};
  inet_pton(AF_INET, t, &a);
  return ntohl(a.s_addr);
}

using tg::az;
using tg::Gniazdo;
using tg::petla;
using tg::wolny_port;

void sluz(Siec &s) {
  std::vector<std::uint8_t> b;
  int kanal = 0;
  for (int i = 0; i < 100 && s.obsluz(b, kanal) != Z_NIC; i++) {
  }
}

// A Siec host served on a thread of its own while it lives (at most 30 s),
// for a search that holds the test's thread.
struct HostWTle {
  Siec s;
  std::atomic<bool> dosc{false};
  std::thread t;
  bool ok = false;
  HostWTle(const std::string &nazwa, int port) {
    std::string blad;
    ok = s.sluchaj(nazwa, port, blad);
    if (!ok) return;
    t = std::thread([this] {
      const zegar::time_point od = zegar::now();
      while (!dosc && ms_od(od) < 30000) {
        sluz(s);
        usleep(1000);
      }
    });
  }
  ~HostWTle() {
    dosc = true;
    if (t.joinable()) t.join();
  }
};

// A stand-in for hosts: on its own thread it reads what comes to its port and
// answers each question with what `na_pytanie(k)` gives for the k-th (from 1).
struct Atrapa {
  Gniazdo g;
  std::function<std::vector<std::vector<std::uint8_t>>(int)> na_pytanie;
  std::atomic<int> pytania{0}, inne{0};
  std::atomic<bool> dosc{false};
  std::thread t;
  explicit Atrapa(std::function<std::vector<std::vector<std::uint8_t>>(int)> f) : na_pytanie(std::move(f)) {
    t = std::thread([this] {
      const zegar::time_point od = zegar::now();
      while (!dosc && ms_od(od) < 30000) {
        pollfd f{g.s, POLLIN, 0};
        if (poll(&f, 1, 10) != 1) continue;
        std::vector<std::uint8_t> b;
        sockaddr_in kto{};
        if (!g.odbierz(b, kto)) continue;
        if (!to_pytanie(b.data(), b.size())) {
          inne++;
          continue;
        }
        for (const auto &o : na_pytanie(++pytania)) g.wyslij(ntohs(kto.sin_port), o);
      }
    });
  }
  ~Atrapa() {
    dosc = true;
    t.join();
  }
};

// Keeps this thread on the processor it runs on while it lives, so that the
// loopback hands over datagrams in the order they were sent.
struct JedenProcesor {
  cpu_set_t byl;
  bool ok = false;
  JedenProcesor() {
    ok = sched_getaffinity(0, sizeof byl, &byl) == 0;
    if (!ok) return;
    cpu_set_t jeden;
    CPU_ZERO(&jeden);
    CPU_SET(sched_getcpu(), &jeden);
    ok = sched_setaffinity(0, sizeof jeden, &jeden) == 0;
  }
  ~JedenProcesor() {
    if (ok) sched_setaffinity(0, sizeof byl, &byl);
  }
};

std::vector<std::uint8_t> bajty(const std::string &s) { return {s.begin(), s.end()}; }

// The answer as lan.h describes it, put together by hand.
std::vector<std::uint8_t> odpowiedz_reczna(int port, std::size_t dlugosc, const std::string &nazwa,
                                           const char *znak = "ZVDR!", int wersja = wersja_protokolu) {
  std::vector<std::uint8_t> b = bajty(znak);
  b.push_back(static_cast<std::uint8_t>(wersja));
  b.push_back(static_cast<std::uint8_t>(port & 0xff));
  b.push_back(static_cast<std::uint8_t>(port >> 8));
  b.push_back(static_cast<std::uint8_t>(dlugosc));
  b.insert(b.end(), nazwa.begin(), nazwa.end());
  return b;
}

std::vector<std::uint8_t> zmien(std::vector<std::uint8_t> b, std::size_t i, std::uint8_t na) {
  b.at(i) = na;
  return b;
}

std::vector<std::uint8_t> dlugosci(std::vector<std::uint8_t> b, std::size_t n) {
  b.resize(n, 0);
  return b;
}

// What the host's name becomes in its answer, read back.
std::string nazwa_w_odpowiedzi() {
  Gospodarz g;
  const std::vector<std::uint8_t> b = odpowiedz(1, nazwa_maszyny());
  return czytaj_odpowiedz(b.data(), b.size(), g) ? g.nazwa : "?";
}

struct Przypadek {
  const char *opis;
  std::vector<std::uint8_t> b;
  bool pytanie, odpowiedz;  // whether it is read as either
  int port;
  const char *nazwa;
};

TEST(Lan, QuestionsAndAnswersAreReadWholeAndChecked) {
  const std::vector<std::uint8_t> q = pytanie();
  const std::string pelna(najdluzsza_nazwa, 'n');
  const Przypadek przypadki[] = {
      {"the question", q, true, false, 0, ""},
      {"a question one byte short", dlugosci(q, rozmiar_pytania - 1), false, false, 0, ""},
      {"a question one byte long", dlugosci(q, rozmiar_pytania + 1), false, false, 0, ""},
      {"a question of its head alone", dlugosci(q, 6), false, false, 0, ""},
      {"nothing", {}, false, false, 0, ""},
      {"a question with another mark", zmien(q, 4, '!'), false, false, 0, ""},
      {"a question of another version", zmien(q, 5, wersja_protokolu + 1), false, false, 0, ""},
      {"a question with its padding not zero", zmien(q, rozmiar_pytania - 1, 1), false, false, 0, ""},
      {"the answer by hand", odpowiedz_reczna(29240, 3, "abc"), false, true, 29240, "abc"},
      {"the answer written", odpowiedz(29240, "abc"), false, true, 29240, "abc"},
      {"the highest port, no name", odpowiedz_reczna(65535, 0, ""), false, true, 65535, ""},
      {"the longest name", odpowiedz_reczna(1, najdluzsza_nazwa, pelna), false, true, 1, pelna.c_str()},
      {"a name too long, cut", odpowiedz(7, pelna + "xyz"), false, true, 7, pelna.c_str()},
      {"a name over the longest", odpowiedz_reczna(7, najdluzsza_nazwa + 1, pelna + "x"), false, false, 0, ""},
      {"port 0", odpowiedz_reczna(0, 3, "abc"), false, false, 0, ""},
      {"a name's length past the end", odpowiedz_reczna(29240, 10, "abc"), false, false, 0, ""},
      {"a byte after the name", odpowiedz_reczna(29240, 2, "abc"), false, false, 0, ""},
      {"an answer cut inside its head", dlugosci(odpowiedz(29240, ""), 8), false, false, 0, ""},
      {"an answer with another mark", odpowiedz_reczna(29240, 3, "abc", "ZVDR?"), false, false, 0, ""},
      {"an answer of another version", odpowiedz_reczna(29240, 3, "abc", "ZVDR!", wersja_protokolu + 1), false,
       false, 0, ""},
      {"an answer padded to a question's size", dlugosci(odpowiedz(29240, "abc"), rozmiar_pytania), false, false, 0,
       ""},
      {"a name that would drive the terminal", odpowiedz_reczna(2, 8, "a\x1b[2Jb\n\x7f"), false, true, 2,
       "a\\x1B[2Jb\\n\\x7F"},
      {"a UTF-8 name cut between its bytes' characters", odpowiedz(3, std::string(31, 'z') + "\xc5\xbc"), false, true,
       3, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
  };
  for (const Przypadek &p : przypadki) {
    SCOPED_TRACE(p.opis);
    EXPECT_EQ(to_pytanie(p.b.data(), p.b.size()), p.pytanie);
    Gospodarz g;
    g.adres = "10.0.0.1";
    ASSERT_EQ(czytaj_odpowiedz(p.b.data(), p.b.size(), g), p.odpowiedz);
    EXPECT_EQ(g.adres, "10.0.0.1");  // the sender's address is the caller's
    EXPECT_EQ(g.port, p.port);       // untouched by a bad answer
    EXPECT_EQ(g.nazwa, p.nazwa);
  }
  EXPECT_FALSE(to_pytanie(nullptr, rozmiar_pytania));
  Gospodarz g;
  EXPECT_FALSE(czytaj_odpowiedz(nullptr, 9, g));
  // No answer is larger than the question it answers.
  EXPECT_EQ(q.size(), rozmiar_pytania);
  EXPECT_LE(odpowiedz(65535, std::string(1000, 'x')).size(), rozmiar_pytania);
}

// Whether an address lies in a network of this machine's interfaces, as
// getifaddrs tells the test.
bool maszyna_ma(std::uint32_t a) {
  ifaddrs *l = nullptr;
  if (getifaddrs(&l) != 0) return false;
  bool jest = false;
  for (ifaddrs *i = l; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask || !(i->ifa_flags & IFF_UP)) continue;
    const std::uint32_t ad = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
    const std::uint32_t m = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
    if (m && ((a ^ ad) & m) == 0) jest = true;
  }
  freeifaddrs(l);
  return jest;
}

TEST(Lan, TheLoopbackIsAmongThisMachinesNetworksAndOthersAreNot) {
  EXPECT_TRUE(w_moich_sieciach(ip("127.0.0.1")));
  EXPECT_TRUE(w_moich_sieciach(ip("127.200.0.9")));
  for (const char *obcy : {"198.51.100.7", "203.0.113.9"}) {
    SCOPED_TRACE(obcy);
    EXPECT_EQ(w_moich_sieciach(ip(obcy)), maszyna_ma(ip(obcy)));
  }
  // Every address of this machine's interfaces that are up.
  ifaddrs *l = nullptr;
  ASSERT_EQ(getifaddrs(&l), 0);
  for (ifaddrs *i = l; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) || !i->ifa_netmask ||
        reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr == 0)
      continue;
    const std::uint32_t a = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
    EXPECT_TRUE(w_moich_sieciach(a)) << i->ifa_name;
  }
  freeifaddrs(l);
  // The loopback's is never a broadcast address to ask.
  for (std::uint32_t a : adresy_rozgloszen()) EXPECT_NE(a >> 24, 127u);
}

// Everything waiting on the socket now, once what is waited for has come.
std::vector<std::vector<std::uint8_t>> reszta(const Gniazdo &g) {
  std::vector<std::vector<std::uint8_t>> w;
  std::vector<std::uint8_t> b;
  sockaddr_in od{};
  for (int i = 0; i < 1000 && g.odbierz(b, od); i++) w.push_back(b);
  return w;
}

// A flood of questions (forged senders, or a machine that asks without
// end) is answered 16 a second at most: it can neither make the host send
// without bound nor take its frames.
TEST(Lan, AFloodOfQuestionsIsAnsweredSixteenASecondAtMost) {
  JedenProcesor jeden;
  const int port = wolny_port();
  Siec host;
  std::string blad;
  ASSERT_TRUE(host.sluchaj("127.0.0.1", port, blad)) << blad;
  Gniazdo pyta;
  const auto od_ = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; i++) pyta.wyslij(port, pytanie());
  for (int i = 0; i < 20; i++) sluz(host);
  const auto zostalo = std::chrono::steady_clock::now() - od_;
  const std::size_t odpowiedzi = reszta(pyta).size();
  EXPECT_GE(odpowiedzi, 1u);
  // All within one second of the host's clock: 16 at most (two seconds, if
  // the machine was slow to serve them: 32).
  EXPECT_LE(odpowiedzi, zostalo < std::chrono::milliseconds(900) ? 16u : 32u);
}

TEST(Lan, TheHostAnswersAQuestionFromItsPortAndAPlayerStillConnects) {
  JedenProcesor jeden;  // the host reads in the order sent, and answers so
  const int port = wolny_port();
  Siec host;
  std::string blad;
  ASSERT_TRUE(host.sluchaj("127.0.0.1", port, blad)) << blad;
  Gniazdo pyta;
  // What is no question, first: none is answered, and ENet takes them as
  // its own (and drops them). Then the question, whose answer comes first.
  const std::vector<std::uint8_t> q = pytanie();
  for (const auto &zle : {dlugosci(q, rozmiar_pytania - 1), dlugosci(q, rozmiar_pytania + 1),
                          dlugosci(q, 2 * rozmiar_pytania), zmien(q, 5, wersja_protokolu + 1),
                          zmien(q, 40, 0xff), odpowiedz(port, "ktos")})
    pyta.wyslij(port, zle);
  pyta.wyslij(port, q);
  std::vector<std::uint8_t> b;
  sockaddr_in od{};
  ASSERT_TRUE(az([&] { return pyta.odbierz(b, od); }, [&] { sluz(host); }));
  Gospodarz g;
  ASSERT_TRUE(czytaj_odpowiedz(b.data(), b.size(), g));
  EXPECT_EQ(g.port, port);
  EXPECT_EQ(g.nazwa, nazwa_w_odpowiedzi());
  EXPECT_EQ(ntohs(od.sin_port), port);  // from the game's own socket
  EXPECT_EQ(ntohl(od.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_LE(b.size(), q.size());
  // A second question is answered too, and nothing else was.
  pyta.wyslij(port, q);
  ASSERT_TRUE(az([&] { return pyta.odbierz(b, od); }, [&] { sluz(host); }));
  EXPECT_TRUE(czytaj_odpowiedz(b.data(), b.size(), g));
  sluz(host);
  EXPECT_TRUE(reszta(pyta).empty());
  EXPECT_EQ(host.laczacy(), 0);
  // The intercept takes only questions: a player connects as ever.
  Siec gosc;
  ASSERT_TRUE(gosc.polacz("127.0.0.1", port, blad)) << blad;
  bool host_ma = false, gosc_ma = false;
  auto sluz_oba = [&] {
    for (Siec *s : {&host, &gosc}) {
      std::vector<std::uint8_t> p;
      int kanal = 0;
      for (Zdarzenie z; (z = s->obsluz(p, kanal)) != Z_NIC;)
        if (z == Z_POLACZONO) (s == &host ? host_ma : gosc_ma) = true;
    }
  };
  ASSERT_TRUE(az([&] { return host_ma && gosc_ma; }, sluz_oba));
  // And a question while it plays is answered still, the match untouched.
  pyta.wyslij(port, q);
  ASSERT_TRUE(az([&] { return pyta.odbierz(b, od); }, sluz_oba));
  EXPECT_TRUE(czytaj_odpowiedz(b.data(), b.size(), g));
  EXPECT_TRUE(host.polaczony());
  EXPECT_TRUE(gosc.polaczony());
}

TEST(Lan, TheSearchAsksAgainAndKeepsEachHostOnceInTheOrderTheyCame) {
  // The stand-in answers every question as one host, and from its second
  // on as another one too, among damaged answers and a question of its own.
  const int drugi = wolny_port();
  Atrapa a([&](int k) {
    std::vector<std::vector<std::uint8_t>> w = {odpowiedz_reczna(0, 3, "zer"), odpowiedz(a.g.port, "jeden")};
    if (k >= 2) w.push_back(odpowiedz(drugi, "dwa"));
    w.push_back(dlugosci(odpowiedz(drugi, "trzy"), 11));
    w.push_back(std::vector<std::uint8_t>(1500, 0x5a));
    w.push_back(pytanie());
    return w;
  });
  std::vector<Gospodarz> z;
  std::string blad;
  const zegar::time_point od = zegar::now();
  ASSERT_TRUE(pytaj(a.g.port, 1200, {INADDR_LOOPBACK}, z, blad)) << blad;
  const long long trwalo = ms_od(od);
  EXPECT_GE(trwalo, 1200);
  EXPECT_LT(trwalo, 1200 + 3000);
  EXPECT_GE(a.pytania.load(), 2);  // asked again (every 250 ms: five times, unless the machine stalls)
  EXPECT_LE(a.pytania.load(), 6);
  EXPECT_EQ(a.inne.load(), 0);     // nothing but questions
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].adres, "127.0.0.1");
  EXPECT_EQ(z[0].port, a.g.port);
  EXPECT_EQ(z[0].nazwa, "jeden");
  EXPECT_EQ(z[1].adres, "127.0.0.1");
  EXPECT_EQ(z[1].port, drugi);
  EXPECT_EQ(z[1].nazwa, "dwa");
}

TEST(Lan, TheSearchFindsTheGamesHostAndNoneWhereNoneWaits) {
  const int port = wolny_port();
  {
    HostWTle h("127.0.0.1", port);
    ASSERT_TRUE(h.ok);
    std::vector<Gospodarz> z;
    std::string blad;
    ASSERT_TRUE(pytaj(port, 600, {INADDR_LOOPBACK}, z, blad)) << blad;
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].adres, "127.0.0.1");
    EXPECT_EQ(z[0].port, port);
    EXPECT_EQ(z[0].nazwa, nazwa_w_odpowiedzi());
  }
  // Nothing behind the port: none within the bound, and no fault.
  std::vector<Gospodarz> z(1);
  std::string blad;
  const zegar::time_point od = zegar::now();
  EXPECT_TRUE(pytaj(wolny_port(), 300, {INADDR_LOOPBACK}, z, blad)) << blad;
  EXPECT_TRUE(z.empty());
  EXPECT_LT(ms_od(od), 300 + 3000);
  // Nothing to ask, or no port to ask on.
  for (int p : {0, 65536, port}) {
    blad.clear();
    EXPECT_FALSE(pytaj(p, 100, p == port ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{INADDR_LOOPBACK},
                       z, blad));
    EXPECT_FALSE(blad.empty());
  }
}

// ---- The search by broadcast, each case in a network namespace of its own.

// A network device of the namespace: a tap device (its file kept open, which
// leads nowhere) with an address, mask and broadcast address, up or not.
struct Urzadzenie {
  const char *nazwa, *adres, *maska, *rozgloszenie;  // rozgloszenie "": none
  bool wlaczone;
};

bool ustaw(int s, unsigned long co, const char *nazwa, const char *adres) {
  ifreq r{};
  std::strncpy(r.ifr_name, nazwa, IFNAMSIZ - 1);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(*adres ? ip(adres) : 0);
  std::memcpy(&r.ifr_addr, &a, sizeof a);
  return ioctl(s, co, &r) == 0;
}

bool wlacz(int s, const char *nazwa) {
  ifreq r{};
  std::strncpy(r.ifr_name, nazwa, IFNAMSIZ - 1);
  if (ioctl(s, SIOCGIFFLAGS, &r) != 0) return false;
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
  return ioctl(s, SIOCSIFFLAGS, &r) == 0;
}

// Sets up the devices; "" or why not. Their files stay open in the child
// (in `pliki` when asked for): what the namespace sends through a device
// can be read there, and what is written there comes in through it.
std::string urzadzenia(const std::vector<Urzadzenie> &u, bool petla_wlaczona, std::vector<int> *pliki = nullptr) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (petla_wlaczona && !wlacz(s, "lo")) return "cannot bring up the loopback";
  for (const Urzadzenie &d : u) {
    const int t = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (pliki) pliki->push_back(t);
    ifreq r{};
    r.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(r.ifr_name, d.nazwa, IFNAMSIZ - 1);
    if (t < 0 || ioctl(t, TUNSETIFF, &r) != 0) return "SKIP no tap device";
    if (!ustaw(s, SIOCSIFADDR, d.nazwa, d.adres) || !ustaw(s, SIOCSIFNETMASK, d.nazwa, d.maska) ||
        !ustaw(s, SIOCSIFBRDADDR, d.nazwa, d.rozgloszenie) || (d.wlaczone && !wlacz(s, d.nazwa)))
      return std::string("cannot set up ") + d.nazwa + ": " + std::strerror(errno);
  }
  close(s);
  return "";
}

// Runs `f` in a child process in a network namespace of its own; what it
// returns ("" when all went well, "SKIP ..." when the machine cannot make
// one) comes back.
std::string w_przestrzeni(const std::function<std::string()> &f) {
  int rura[2];
  if (pipe(rura) != 0) return "no pipe";
  const pid_t p = fork();
  if (p == 0) {
    close(rura[0]);
    alarm(30);  // a child that hangs ends
    std::string w;
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      w = "SKIP no network namespace here";
    else
      w = f();
    if (write(rura[1], w.data(), w.size()) < 0) _exit(2);
    _exit(0);
  }
  close(rura[1]);
  std::string w;
  char b[512];
  for (ssize_t n; (n = read(rura[0], b, sizeof b)) > 0;) w.append(b, static_cast<std::size_t>(n));
  close(rura[0]);
  int st = 0;
  waitpid(p, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) w += " (the child ended with status " + std::to_string(st) + ")";
  return w;
}

struct Przestrzen {
  const char *opis;
  std::vector<Urzadzenie> u;
  bool petla_wlaczona;
  std::vector<const char *> rozgloszenia;   // what adresy_rozgloszen should give
  std::vector<const char *> moje, obce;     // addresses inside this machine's networks, outside them
  const char *gospodarz;                    // the host the search should find there, "" for none
};

TEST(Lan, TheSearchAsksEachNetworksBroadcastAddressInANamespaceOfItsOwn) {
  const Urzadzenie zv0{"zv0", "10.9.0.1", "255.255.0.0", "10.9.255.255", true};
  const Urzadzenie bez{"zv1", "10.30.0.1", "255.255.255.0", "", true};
  const Urzadzenie wylaczone{"zv2", "10.20.0.1", "255.255.0.0", "10.20.255.255", false};
  const Przestrzen przypadki[] = {
      {"a network with its broadcast address", {zv0}, true, {"10.9.255.255"}, {"10.9.0.1", "10.9.200.3"},
       {"10.10.0.1"}, "10.9.0.1"},
      {"two networks, a device down", {zv0, wylaczone}, true, {"10.9.255.255"}, {"10.9.3.4", "127.0.0.1"},
       {"10.20.0.5"}, "10.9.0.1"},
      {"a network without a broadcast address of its own", {bez}, false, {"255.255.255.255"}, {"10.30.0.9"},
       {"10.31.0.1"}, nullptr},
      {"beside one with its own, the limited broadcast is not asked", {zv0, bez}, false, {"10.9.255.255"},
       {"10.30.0.9"}, {}, nullptr},
      {"the loopback alone", {}, true, {}, {"127.0.0.1"}, {"10.9.0.1"}, ""},
      {"a device down alone", {wylaczone}, false, {}, {}, {"10.20.0.1", "127.0.0.1"}, ""},
  };
  for (const Przestrzen &p : przypadki) {
    SCOPED_TRACE(p.opis);
    const std::string w = w_przestrzeni([&]() -> std::string {
      const std::string u = urzadzenia(p.u, p.petla_wlaczona);
      if (!u.empty()) return u;
      std::string bledy;
      std::vector<std::uint32_t> chciane;
      for (const char *a : p.rozgloszenia) chciane.push_back(ip(a));
      if (adresy_rozgloszen() != chciane) bledy += "wrong broadcast addresses; ";
      for (const char *a : p.moje)
        if (!w_moich_sieciach(ip(a))) bledy += std::string(a) + " not among its networks; ";
      for (const char *a : p.obce)
        if (w_moich_sieciach(ip(a))) bledy += std::string(a) + " among its networks; ";
      if (!p.gospodarz) return bledy;
      // A game's host on every address of the namespace (all its ports are
      // free), and the search.
      const int port = port_domyslny;
      HostWTle h("", port);
      if (!h.ok) return bledy + "no host";
      std::vector<Gospodarz> z;
      std::string blad;
      const bool ok = szukaj_gospodarzy(port, 700, z, blad);
      if (!*p.gospodarz) {
        if (ok || blad.empty()) bledy += "a search with nothing to ask";
        return bledy;
      }
      if (!ok) return bledy + "the search failed: " + blad;
      if (z.size() != 1 || z[0].adres != p.gospodarz || z[0].port != port || z[0].nazwa != nazwa_w_odpowiedzi())
        bledy += "found " + std::to_string(z.size()) + (z.empty() ? "" : ", the first " + z[0].adres);
      return bledy;
    });
    if (w.rfind("SKIP", 0) == 0) GTEST_SKIP() << w;
    EXPECT_EQ(w, "");
  }
}

// An Ethernet frame of an IPv4 UDP datagram (no UDP checksum), to anyone.
std::vector<std::uint8_t> ramka(std::uint32_t z, int z_portu, std::uint32_t do_, int do_portu,
                                const std::vector<std::uint8_t> &dane) {
  std::vector<std::uint8_t> b(14 + 20 + 8);
  std::fill(b.begin(), b.begin() + 6, 0xff);
  b[6] = 0x02, b[11] = 0x01;  // a made-up sender
  b[12] = 0x08, b[13] = 0x00;
  const std::size_t dl = 20 + 8 + dane.size();
  std::uint8_t *h = b.data() + 14;
  h[0] = 0x45, h[2] = static_cast<std::uint8_t>(dl >> 8), h[3] = static_cast<std::uint8_t>(dl), h[6] = 0x40;
  h[8] = 64, h[9] = 17;
  for (int i = 0; i < 4; i++) {
    h[12 + i] = static_cast<std::uint8_t>(z >> (24 - 8 * i));
    h[16 + i] = static_cast<std::uint8_t>(do_ >> (24 - 8 * i));
  }
  std::uint32_t suma = 0;
  for (int i = 0; i < 20; i += 2) suma += static_cast<std::uint32_t>(h[i] << 8 | h[i + 1]);
  while (suma >> 16) suma = (suma & 0xffff) + (suma >> 16);
  h[10] = static_cast<std::uint8_t>(~suma >> 8), h[11] = static_cast<std::uint8_t>(~suma);
  std::uint8_t *u = h + 20;
  u[0] = static_cast<std::uint8_t>(z_portu >> 8), u[1] = static_cast<std::uint8_t>(z_portu);
  u[2] = static_cast<std::uint8_t>(do_portu >> 8), u[3] = static_cast<std::uint8_t>(do_portu);
  u[4] = static_cast<std::uint8_t>((8 + dane.size()) >> 8), u[5] = static_cast<std::uint8_t>(8 + dane.size());
  b.insert(b.end(), dane.begin(), dane.end());
  return b;
}

TEST(Lan, TheSearchAsksThroughTheNetworksDeviceAndTakesAnswersFromInsideIt) {
  // The questions are read where the device leads; the answers come in
  // through it, one from inside the network and one from outside it.
  const std::string w = w_przestrzeni([]() -> std::string {
    std::vector<int> pliki;
    const std::string u = urzadzenia({{"zv0", "10.9.0.1", "255.255.0.0", "10.9.255.255", true}}, true, &pliki);
    if (!u.empty()) return u;
    const int t = pliki.at(0), port = port_domyslny;
    std::atomic<bool> dosc{false};
    std::atomic<int> pytania{0}, zle{0};
    std::thread czyta([&] {
      const zegar::time_point od = zegar::now();
      while (!dosc && ms_od(od) < 10000) {
        pollfd f{t, POLLIN, 0};
        if (poll(&f, 1, 10) != 1) continue;
        std::uint8_t b[2048];
        const ssize_t n = read(t, b, sizeof b);
        // IPv4 UDP to the game's port, and nothing else of interest.
        if (n < 42 || b[12] != 0x08 || b[13] != 0x00 || b[23] != 17 || (b[36] << 8 | b[37]) != port) continue;
        const std::uint32_t do_ = static_cast<std::uint32_t>(b[30] << 24 | b[31] << 16 | b[32] << 8 | b[33]);
        const int z_portu = b[34] << 8 | b[35];
        if (do_ != ip("10.9.255.255") || !to_pytanie(b + 42, static_cast<std::size_t>(n - 42))) zle++;
        if (pytania++ > 0) continue;
        for (const auto &r : {ramka(ip("172.16.5.5"), port, ip("10.9.0.1"), z_portu, odpowiedz(port, "obcy")),
                              ramka(ip("10.9.0.99"), port, ip("10.9.0.1"), z_portu, odpowiedz(port, "srodek"))})
          if (write(t, r.data(), r.size()) != static_cast<ssize_t>(r.size())) zle++;
      }
    });
    std::vector<Gospodarz> z;
    std::string blad;
    const bool ok = szukaj_gospodarzy(port, 1000, z, blad);
    dosc = true;
    czyta.join();
    std::string bledy;
    if (!ok) bledy += "the search failed: " + blad + "; ";
    if (pytania < 2) bledy += "asked " + std::to_string(pytania) + " times; ";
    if (zle) bledy += std::to_string(zle) + " questions not as they should be; ";
    if (z.size() != 1 || z[0].adres != "10.9.0.99" || z[0].port != port || z[0].nazwa != "srodek")
      bledy += "found " + std::to_string(z.size()) + (z.empty() ? "" : ", the first " + z[0].adres);
    return bledy;
  });
  if (w.rfind("SKIP", 0) == 0) GTEST_SKIP() << w;
  EXPECT_EQ(w, "");
}

// A neighbour of the namespace's device at a made-up hardware address (the
// sender of ramka), and the way to everywhere else through it.
bool sasiad(const char *urzadzenie, const char *adres) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip(adres));
  arpreq r{};
  std::memcpy(&r.arp_pa, &a, sizeof a);
  r.arp_ha.sa_family = ARPHRD_ETHER;
  r.arp_ha.sa_data[0] = 0x02, r.arp_ha.sa_data[5] = 0x01;
  r.arp_flags = ATF_PERM | ATF_COM;
  std::strncpy(r.arp_dev, urzadzenie, sizeof r.arp_dev - 1);
  rtentry d{};
  sockaddr_in nic{};
  nic.sin_family = AF_INET;
  std::memcpy(&d.rt_dst, &nic, sizeof nic);
  std::memcpy(&d.rt_genmask, &nic, sizeof nic);
  std::memcpy(&d.rt_gateway, &a, sizeof a);
  d.rt_flags = RTF_UP | RTF_GATEWAY;
  char nazwa[IFNAMSIZ] = {};
  std::strncpy(nazwa, urzadzenie, IFNAMSIZ - 1);
  d.rt_dev = nazwa;
  const bool ok = ioctl(s, SIOCSARP, &r) == 0 && ioctl(s, SIOCADDRT, &d) == 0;
  close(s);
  return ok;
}

TEST(Lan, TheHostAnswersQuestionsFromItsOwnNetworksOnly) {
  // Two questions come in through the device: from outside the network
  // (there is a way back to it) and then from inside. Only the second is
  // answered, and the answer goes out first.
  const std::string w = w_przestrzeni([]() -> std::string {
    std::vector<int> pliki;
    const std::string u = urzadzenia({{"zv0", "10.9.0.1", "255.255.0.0", "10.9.255.255", true}}, true, &pliki);
    if (!u.empty()) return u;
    if (!sasiad("zv0", "10.9.0.99")) return std::string("cannot set up a neighbour: ") + std::strerror(errno);
    const int t = pliki.at(0), port = port_domyslny;
    HostWTle h("", port);
    if (!h.ok) return "no host";
    for (const auto &r : {ramka(ip("172.16.5.5"), 4000, ip("10.9.0.1"), port, pytanie()),
                          ramka(ip("10.9.0.99"), 4001, ip("10.9.0.1"), port, pytanie())})
      if (write(t, r.data(), r.size()) != static_cast<ssize_t>(r.size())) return "cannot write a frame";
    const zegar::time_point od = zegar::now();
    for (int i = 0; i < 100000 && ms_od(od) < 10000; i++) {
      pollfd f{t, POLLIN, 0};
      if (poll(&f, 1, 10) != 1) continue;
      std::uint8_t b[2048];
      const ssize_t n = read(t, b, sizeof b);
      if (n < 42 || b[12] != 0x08 || b[13] != 0x00 || b[23] != 17 || (b[34] << 8 | b[35]) != port) continue;
      const std::uint32_t do_ = static_cast<std::uint32_t>(b[30] << 24 | b[31] << 16 | b[32] << 8 | b[33]);
      if (do_ != ip("10.9.0.99")) return "an answer to outside the network";
      Gospodarz g;
      if ((b[36] << 8 | b[37]) != 4001 || !czytaj_odpowiedz(b + 42, static_cast<std::size_t>(n - 42), g) ||
          g.port != port)
        return "not the answer";
      return "";
    }
    return "no answer";
  });
  if (w.rfind("SKIP", 0) == 0) GTEST_SKIP() << w;
  EXPECT_EQ(w, "");
}

// ---- The picking screen, in virtual time.

// The keys held from the n-th poll of the screen on (from 1); past the end,
// Esc, so that every case ends.
std::vector<std::vector<int>> skrypt;
int baza_polli = 0;
void trzymaj(int n) {
  const std::size_t i = static_cast<std::size_t>(n - baza_polli - 1);
  tg::pusc_wszystkie();
  for (int k : i < skrypt.size() ? skrypt[i] : std::vector<int>{KEY_ESC}) tg::klawisz(k, true);
}

std::vector<Gospodarz> gospodarze(int n) {
  std::vector<Gospodarz> g;
  for (int i = 0; i < n; i++) g.push_back({"192.168.1." + std::to_string(10 + i), 29240 + i, "pc" + std::to_string(i)});
  return g;
}

struct Wybor {
  const char *opis;
  int ile;
  std::vector<int> przed;  // keys held as the screen opens
  std::vector<std::vector<int>> klawisze;
  int wynik;
};

class Ekran : public ::testing::Test {
 protected:
  void SetUp() override {
    tg::biblioteka();
    tg::dane();
    tg::reset();
  }
  void TearDown() override {
    vt::on_poll(nullptr);
    tg::pusc_wszystkie();
  }
  int wybierz(const std::vector<int> &przed, const std::vector<std::vector<int>> &k, int ile) {
    skrypt = k;
    baza_polli = vt::polls();
    tg::pusc_wszystkie();
    for (int kl : przed) tg::klawisz(kl, true);
    vt::on_poll(trzymaj);
    const int w = wybierz_gospodarza(tg::bufor_testowy(), gospodarze(ile));
    vt::on_poll(nullptr);
    return w;
  }
};

TEST_F(Ekran, UpAndDownChooseEnterTakesEscLeaves) {
  const int D = KEY_DOWN, U = KEY_UP, E = KEY_ENTER, X = KEY_ESC;
  const Wybor przypadki[] = {
      {"Enter at once", 3, {}, {{E}}, 0},
      {"Down, Enter", 3, {}, {{D}, {}, {E}}, 1},
      {"Down held is one press", 3, {}, {{D}, {D}, {D}, {D}, {}, {E}}, 1},
      {"Down past the last stays there", 3, {}, {{D}, {}, {D}, {}, {D}, {}, {D}, {}, {E}}, 2},
      {"Down and Up", 3, {}, {{D}, {}, {D}, {}, {U}, {}, {E}}, 1},
      {"Up at the first stays there", 3, {}, {{U}, {}, {E}}, 0},
      {"Down with Enter in the same pass takes the one chosen before", 3, {}, {{D, E}}, 0},
      {"Esc leaves", 3, {}, {{D}, {}, {X}}, -1},
      {"Esc beside Enter leaves", 3, {}, {{E, X}}, -1},
      {"Enter held as the screen opens is no press", 3, {E}, {{E}, {E}, {D}, {}, {E}}, 1},
      {"Esc held as the screen opens is no press", 3, {X}, {{X}, {}, {E}}, 0},
      {"past the six shown", 8, {}, {{D}, {}, {D}, {}, {D}, {}, {D}, {}, {D}, {}, {D}, {}, {D}, {}, {E}}, 7},
      {"one host", 1, {}, {{D}, {}, {E}}, 0},
  };
  for (const Wybor &p : przypadki) {
    SCOPED_TRACE(p.opis);
    EXPECT_EQ(wybierz(p.przed, p.klawisze, p.ile), p.wynik);
  }
  // No host: nothing to choose, no pass.
  const int polle = vt::polls();
  EXPECT_EQ(wybierz({}, {{KEY_ENTER}}, 0), -1);
  EXPECT_EQ(vt::polls(), polle);
  // One pass a frame: 60 a second of the (virtual) clock.
  const long long od = vt::clock_ns();
  EXPECT_EQ(wybierz({}, std::vector<std::vector<int>>(60, std::vector<int>{}), 2), -1);
  EXPECT_NEAR(static_cast<double>(vt::clock_ns() - od) / 1e9, 1.0, 0.1);
}

TEST_F(Ekran, EveryLineFitsTheScreenAndTheChosenOneIsMarked) {
  // Hosts of the longest names: nothing is drawn past the screen's right
  // part, where the background stays as it is.
  std::vector<Gospodarz> g = gospodarze(3);
  for (Gospodarz &h : g) h.nazwa = std::string(najdluzsza_nazwa, 'W'), h.adres = "255.255.255.255", h.port = 65535;
  auto ekran_z = [&](const std::vector<std::vector<int>> &k) {
    skrypt = k;
    baza_polli = vt::polls();
    tg::pusc_wszystkie();
    vt::on_poll(trzymaj);
    EXPECT_EQ(wybierz_gospodarza(tg::bufor_testowy(), g), -1);
    vt::on_poll(nullptr);
    BITMAP *kopia = create_bitmap_ex(16, 640, 480);
    blit(tg::bufor_testowy(), kopia, 0, 0, 0, 0, 640, 480);
    return kopia;
  };
  BITMAP *pierwszy = ekran_z({{}, {KEY_ESC}});
  BITMAP *drugi = ekran_z({{KEY_DOWN}, {}, {KEY_ESC}});
  int poza = 0, zmienione_wiersze = 0;
  for (int y = 0; y < 480; y++) {
    bool zmieniony = false;
    for (int x = 0; x < 640; x++) {
      if (x >= 620 && getpixel(pierwszy, x, y) != getpixel(tlo, x, y)) poza++;
      zmieniony |= getpixel(pierwszy, x, y) != getpixel(drugi, x, y);
    }
    zmienione_wiersze += zmieniony;
  }
  EXPECT_EQ(poza, 0);
  // The mark moved from the first host's line to the second's, and nothing else.
  EXPECT_GT(zmienione_wiersze, 0);
  EXPECT_LT(zmienione_wiersze, 2 * 36);
  destroy_bitmap(pierwszy);
  destroy_bitmap(drugi);
}

}  // namespace
