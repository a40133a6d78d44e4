// Online play's session: the screens, the handshake, the match run by
// rollback on the fixed step (online.h).
#include "online/online.h"

#include <allegro.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "base/napisy.h"
#include "base/options.h"
#include "base/state.h"
#include "game/match.h"
#include "online/lan.h"
#include "online/network.h"
#include "online/packets.h"
#include "online/rollback.h"
#include "online/router.h"
#include "online/widz.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/signals.h"
#include "step/krok.h"
#include "step/petle.h"
#include "step/powtorka.h"

namespace {

Siec siec;
std::string adres_tekst;  // "host:port" or the port, for the screens (escaped)
int port_sieci = 0;       // the port bound or joined
std::vector<Gospodarz> znalezieni;  // hosts found on the local network, when several answered (joiner)
bool mapowany = false;              // the host asked its router to open its port
int widzow_max = widzow_domyslnie;  // spectators the host takes
Nadawanie *nadawanie = nullptr;     // the host's spectators, while its session runs

// How long --join with no address looks for hosts on the local network, ms.
constexpr int czas_szukania = 1500;

// How long the session waits, in frames (60 a second):
constexpr int cisza_meczu = 5 * kroki_na_sekunde;   // a match's peer that sends no new input: gone
constexpr int czas_na_koniec = kroki_na_sekunde;    // an Esc the other side does not take: left here
constexpr int czas_na_witaj = 3 * kroki_na_sekunde; // a connected peer's hello (host)
constexpr int czas_na_start = 10 * kroki_na_sekunde;  // the host's hello and start (joiner)
constexpr int co_ile_wiersz = 10 * kroki_na_sekunde;  // lines of one kind about other players

// Lines about the players who come and go, at most one of a kind every 10 s,
// so that a stream of connections cannot fill the terminal; the next one
// printed says how many were left out.
enum RodzajWiersza { WI_ODSZEDL, WI_INNA_WERSJA, WI_BEZ_WITAJ, WI_ROZBIEZNE, WI_WIDZ, WI_RODZAJE };
struct Wiersz {
  std::int64_t ostatni = -co_ile_wiersz;
  int pominiete = 0;
};
Wiersz wiersze[WI_RODZAJE];
std::int64_t klatka_sesji = 0;  // frames since the session began

void powiedz(RodzajWiersza r, const std::string &t) {
  Wiersz &w = wiersze[r];
  if (klatka_sesji - w.ostatni < co_ile_wiersz) {
    w.pominiete++;
    return;
  }
  w.ostatni = klatka_sesji;
  if (w.pominiete)
    std::fprintf(stderr, "zorkovider: %s (and %d more like it in the last 10 s)\n", t.c_str(), w.pominiete);
  else
    std::fprintf(stderr, "zorkovider: %s\n", t.c_str());
  w.pominiete = 0;
}

// The game's fixed step as the rollback sees it: saved states in places,
// a re-run step neither drawn nor heard.
Stan stany[miejsca_stanow];
BITMAP *cel = nullptr;  // where a shown step draws
void g_zapisz(void *, int m) { zapisz_stan(stany[m]); }
void g_wczytaj(void *, int m) { wczytaj_stan(stany[m]); }
bool g_krok(void *, Wejscia w, Tryb t) {
  bez_dzwieku(t != T_POKAZ);
  const bool dalej = krok(w, t == T_PONOWNIE ? nullptr : cel);
  bez_dzwieku(false);
  return dalej;
}
std::uint64_t g_suma(void *) { return suma_stanu(); }
void l_wyslij(void *, const std::vector<std::uint8_t> &b, bool pewny) { siec.wyslij(b, pewny); }
void w_wyslij(void *, int kto, const std::vector<std::uint8_t> &b) { siec.wyslij_widzowi(kto, b); }

// How many watch, on the session's screens (nothing when none do).
void linia_widzow(BITMAP *b, int n) {
  if (n > 0) textprintf_ex(b, font2, 200, 440, -1, -1, "Watching: %d", n);
}

// 60 frames a second on the monotonic clock (ns), whatever --fps says.
void czekaj_na_klatke(std::int64_t &nastepna) {
  constexpr std::int64_t sekunda = 1000000000;
  nastepna += sekunda / kroki_na_sekunde;
  const std::int64_t teraz = teraz_ns();
  // Late by more than a second: start counting again from now.
  if (teraz / sekunda > nastepna / sekunda + 1) nastepna = teraz;
  spij_do(nastepna);
}

// A frame of a session begins: a signal ends the session (status 128 + its
// number), else the pads are read. False when it ends.
bool nowa_klatka(int &status) {
  if (sygnal()) {
    status = 128 + sygnal();
    return false;
  }
  klatka_sesji++;
  czytaj_pady();
  return true;
}

// A screen of the session: the background, a title and up to two lines.
void ekran(BITMAP *b, const char *tytul, const std::string &linia1, const std::string &linia2) {
  blit(tlo, b, 0, 0, 0, 0, 640, 480);
  textprintf_ex(b, font1, 200, 130, -1, -1, "%s", tytul);
  textprintf_ex(b, font2, 200, 250, -1, -1, "%s", linia1.c_str());
  textprintf_ex(b, font2, 200, 290, -1, -1, "%s", linia2.c_str());
}

// The local player's input: either player's keys, the first pad, Esc.
std::uint8_t moje_wejscie() {
  const int w = odczytaj_wejscie();
  return static_cast<std::uint8_t>((w & 7) | ((w >> W_GRACZ2) & 7) | (w & W_KONIEC));
}

// A key pressed now that was up at the last look (Enter, Esc on the screens).
bool nacisniety(Akcja a, bool &bylo) {
  const bool jest = wcisniety(a);
  const bool nowy = jest && !bylo;
  bylo = jest;
  return nowy;
}

}  // namespace

int otworz_siec(int port_ustawien, bool mapuj, const std::string &dolacz, int widzow) {
  if (!siec_jest()) {
    std::fprintf(stderr, "zorkovider: online play (--host, --join) is not in this build of the game\n");
    return 2;
  }
  std::string nazwa, blad;
  int port = 0;
  const int domyslny = port_ustawien ? port_ustawien : port_domyslny;
  const bool host = opcje.siec == 1;
  widzow_max = widzow;
  port = domyslny;
  const char *adres = opcje.adres ? opcje.adres : !host && !dolacz.empty() ? dolacz.c_str() : nullptr;
  if (adres && !rozbierz_adres(adres, host, domyslny, nazwa, port, blad)) {
    std::fprintf(stderr, "zorkovider: %s\nTry 'zorkovider --help' for more information.\n", blad.c_str());
    return 2;
  }
  if (!host && !adres) {
    // No host named: the ones waiting on this port in the local network.
    std::vector<Gospodarz> g;
    if (!szukaj_gospodarzy(port, czas_szukania, g, blad)) {
      std::fprintf(stderr, "zorkovider: cannot look for a game on the local network: %s\n", blad.c_str());
      return S_SIEC;
    }
    if (g.empty()) {
      std::fprintf(stderr,
                   "zorkovider: no game waits on UDP port %d in the local network (name the host: --join HOST)\n",
                   port);
      return S_SIEC;
    }
    port_sieci = port;
    if (g.size() > 1) {
      znalezieni = g;  // the player picks one on the screen
      adres_tekst = "the local network";
      return -1;
    }
    nazwa = g[0].adres;
    port = g[0].port;
  }
  if (!(host ? siec.sluchaj(nazwa, port, blad, widzow) : siec.polacz(nazwa, port, blad, opcje.siec == 3))) {
    std::fprintf(stderr, "zorkovider: %s\n", blad.c_str());
    return S_SIEC;
  }
  port_sieci = port;
  adres_tekst = host ? "on UDP port " + std::to_string(port) : czytelne(nazwa) + ":" + std::to_string(port);
  // The host's router asked to open the port, unless turned off or the host
  // listens on the loopback only (nobody outside could come in).
  const bool petla = nazwa == "localhost" || nazwa.rfind("127.", 0) == 0;
  mapowany = host && mapuj && !petla;  // asked once the waiting screen shows (gra_online)
  return -1;
}

namespace {

// The host's lines about its router, on the waiting screen, and said once
// on stderr (with the address in the house too) when known.
void linie_routera(BITMAP *b, bool &powiedziane) {
  if (!mapowany) return;
  const Mapa m = mapa();
  const std::string p = std::to_string(port_sieci);
  const std::string recznie = "forward UDP " + p + " by hand";
  std::string l1, l2, wiersz;
  switch (m.stan) {
    case M_PYTA:
      l1 = "Asking the router...";
      break;
    case M_OTWARTY: {
      const std::string zew = m.zewnetrzny + ":" + std::to_string(m.port_zewnetrzny);
      if (m.zewnetrzny_prywatny) {
        l1 = "Behind a second router:";
        l2 = recznie;
        wiersz = "the router opened UDP port " + p + " (" + m.protokol + "), but its outside address " +
                 m.zewnetrzny + " is itself private or shared (a second router, or the provider's): nobody " +
                 "outside reaches it; forward the port on the outer router too, or have the other player host";
      } else {
        l1 = "Tell the other player:";
        l2 = zew;
        wiersz = "tell the other player: " + zew + " (opened by " + m.protokol + " on the router" +
                 (m.lokalny.empty() ? std::string("") : "; on this network: " + m.lokalny + ":" + p) + ")";
      }
      break;
    }
    case M_BRAK:
    case M_ODMOWA:
      l1 = m.stan == M_BRAK ? "No router opened the port:" : "The router refused the port:";
      l2 = recznie;
      wiersz = m.powod + ": forward UDP port " + p + " to this machine by hand, or have the other player host";
      break;
    case M_NIE_PYTA:
      return;
  }
  textprintf_ex(b, font2, 200, 330, -1, -1, "%s", l1.c_str());
  if (!l2.empty()) textprintf_ex(b, font2, 200, 370, -1, -1, "%s", l2.c_str());
  if (!powiedziane && !wiersz.empty()) std::fprintf(stderr, "zorkovider: %s\n", czytelne(wiersz).c_str());
  if (m.stan != M_PYTA) powiedziane = true;
}

// Several hosts answered on the local network (--join or --watch with no
// address): the player picks one, and it is connected to. -1, or the
// session's status (Esc: 0).
int polacz_znalezionego(BITMAP *b) {
  if (znalezieni.empty()) return -1;
  const int i = wybierz_gospodarza(b, znalezieni);
  if (i < 0) return sygnal() ? 128 + sygnal() : 0;
  const Gospodarz g = znalezieni[static_cast<std::size_t>(i)];
  znalezieni.clear();
  std::string blad;
  if (!siec.polacz(g.adres, g.port, blad, opcje.siec == 3)) {
    std::fprintf(stderr, "zorkovider: %s\n", blad.c_str());
    return S_SIEC;
  }
  adres_tekst = g.adres + ":" + std::to_string(g.port);
  return -1;
}

// The joiner's or spectator's connection ended before any match: why, in
// one line; the status.
int nie_polaczony_z() {
  std::string co;
  switch (siec.powod()) {
    case ROZ_ZAJETY:
      co = "the game at " + adres_tekst + " plays with another player already";
      break;
    case ROZ_PELNY:
      co = "the game at " + adres_tekst + " has all the spectators it takes";
      break;
    case ROZ_WYRZUCONY:
      co = "the game at " + adres_tekst + " dropped this spectator: it fell too far behind";
      break;
    case ROZ_ZAMKNIETE:
      co = "the game at " + adres_tekst + " closed the connection";
      break;
    case ROZ_SIEC:
      co = "cannot reach " + adres_tekst + ": " + siec.blad_sieci();
      break;
    case ROZ_ZGUBIONY:
      co = "the game at " + adres_tekst + " stopped answering";
      break;
    case ROZ_BRAK_ODPOWIEDZI:
      co = "no answer from " + adres_tekst + " (no game waiting there, or the way is blocked: the host's UDP port " +
           std::to_string(port_sieci) + " must be open to the " + (opcje.siec == 3 ? "spectator)" : "joiner)");
      break;
  }
  std::fprintf(stderr, "zorkovider: %s\n", co.c_str());
  return S_SIEC;
}

int ogladaj(BITMAP *b);

}  // namespace

int gra_online(BITMAP *b, int opoznienie) {
  if (opcje.siec == 3) return ogladaj(b);
  const bool host = opcje.siec == 1;
  const int ja = host ? 0 : 1;
  const int d = opoznienie >= 0 ? opoznienie : 2;
  cel = b;
  // Both machines step 60 times a second, one step a frame: the frame rate
  // is this loop's, whatever --fps says.
  bez_tempa(true);
  std::unique_ptr<Cofanie> c;
  enum { E_CZEKA, E_GOTOWI, E_MECZ, E_KONIEC } etap = E_CZEKA;
  int odliczanie = 0;  // frames the "BOTH READY" screen still shows
  bool witany = false;                   // the other's hello came, of this version
  int mecz_nr = 0, moj = 0, jego = 0;    // the match under way; the ones each side is ready for
  std::string wiadomosc;                 // said on the waiting screen (the other left, ...)
  BITMAP *ostatnia = create_bitmap(640, 480);  // the match's last frame, under "GAME OVER!"
  if (!ostatnia) {
    std::fprintf(stderr, "zorkovider: cannot create the game-over screen's bitmap\n");
    return 1;
  }
  bool enter = true, esc = true;         // keys held as the screen came
  std::random_device ziarna;
  std::int64_t nastepna = teraz_ns();
  const Gra gra{nullptr, g_zapisz, g_wczytaj, g_krok, g_suma};
  int status = -1;
  klatka_sesji = 0;
  std::int64_t polaczony_od = -1;  // the frame the other player connected at, -1: none
  bool o_routerze = false;         // the router's line said
  if (mapowany) mapuj_port(port_sieci);  // ended below, however the session ends
  if (const int r = polacz_znalezionego(b); r >= 0) {
    destroy_bitmap(ostatnia);
    return r;
  }
  Nadawanie nad(LaczeWidzow{nullptr, w_wyslij}, widzow_max);
  if (host) nadawanie = &nad;
  int widzow_powiedziane = 0;  // the count the player was told
  int widzow_hosta = 0;        // the joiner: how many watch the host
  int esc_od = -1;                 // frames since this side's Esc in the match, -1: none

  // Starts match n with the seed both sides have.
  std::int64_t nagrane = 0;  // steps of this match recorded (--record): the confirmed ones
  auto zacznij = [&](int n, std::uint32_t ziarno) {
    mecz_nr = n;
    nagrane = 0;
    esc_od = -1;
    nagrywanie.mecz(ziarno, 2);
    zacznij_krokami(ziarno, 2);
    if (host) nad.mecz(static_cast<std::uint16_t>(n), ziarno);
    c = std::make_unique<Cofanie>(gra, Lacze{nullptr, l_wyslij}, ja, d, static_cast<std::uint16_t>(n));
    etap = E_GOTOWI;
    odliczanie = kroki_na_sekunde;
  };
  // The other side is gone, or this side left it: `ekran` on the host's
  // waiting screen, `wiersz` on stderr (none: said already); the host waits
  // for another player, the joiner ends with `status_goscia`.
  auto zgubiony = [&](const char *ekran, const char *wiersz, RodzajWiersza r = WI_ODSZEDL,
                      int status_goscia = S_ZGUBIONY) {
    if ((etap == E_GOTOWI || etap == E_MECZ) && nagrywanie.otwarty()) {
      // A match cut off can only be a replay's last: the recording ends here.
      nagrywanie.zamknij();
      std::fprintf(stderr, "zorkovider: the recording ends with the match cut off\n");
    }
    if (etap != E_CZEKA && krokami()) zakoncz_mecz();
    c.reset();
    if (siec.polaczony()) siec.rozlacz();
    if (host) nad.scena(SC_CZEKA);
    widzow_powiedziane = 0;
    if (wiersz && host)
      powiedz(r, wiersz);
    else if (wiersz)
      std::fprintf(stderr, "zorkovider: %s\n", wiersz);
    witany = false;
    polaczony_od = -1;
    moj = jego = mecz_nr = 0;
    etap = E_CZEKA;
    wiadomosc = ekran;
    if (!host) status = status_goscia;
  };
  // The other side says it leaves.
  auto zegnaj = [&](Powod powod) {
    Pakiet z;
    z.rodzaj = K_ZEGNAJ;
    z.powod = powod;
    siec.wyslij(zapisz_pakiet(z), true);
  };
  // The checksums differ: one line for the player, the other side told; the
  // joiner ends, the host waits for another player.
  auto rozbiezne = [&]() {
    char opis[256];
    std::snprintf(opis, sizeof opis,
                  "the two games went out of step at step %lld: checksum %016llx here, %016llx "
                  "on the other machine (player %d, input delay %d, %lld packets dropped)",
                  static_cast<long long>(c->rozbiezny_krok()), static_cast<unsigned long long>(c->suma_moja()),
                  static_cast<unsigned long long>(c->suma_jego()), ja + 1, d,
                  static_cast<long long>(c->liczniki().odrzucone + siec.odrzucone()));
    if (host)
      powiedz(WI_ROZBIEZNE, opis);
    else
      std::fprintf(stderr, "zorkovider: %s\n", opis);
    if (opcje.nagraj && nagrywanie.otwarty())
      std::fprintf(stderr, "zorkovider: the match as far as both machines confirmed its inputs is in %s\n",
                   czytelne(opcje.nagraj).c_str());
    zegnaj(PO_ROZBIEZNOSC);
    siec.rozlacz();
    if (host)
      zgubiony("THE GAMES WENT OUT OF STEP", nullptr);
    else
      status = S_ROZBIEZNOSC;
  };
  auto nie_polaczony = [&]() { status = nie_polaczony_z(); };

  while (status < 0 && nowa_klatka(status)) {
    // Everything the network brought since the last frame.
    std::vector<std::uint8_t> bajty;
    int kanal = 0;
    for (Zdarzenie z; status < 0 && (z = siec.obsluz(bajty, kanal)) != Z_NIC;) {
      if (z == Z_WIDZ) {
        // A spectator: the host's hello; it is sent the match once it says its own.
        if (nad.dodaj(siec.kto()))
          siec.wyslij_widzowi(siec.kto(), zapisz_pakiet(witaj(0)));
        else
          siec.rozlacz_widza(siec.kto(), false);
        continue;
      }
      if (z == Z_WIDZ_PAKIET) {
        if (nad.odbierz(siec.kto(), bajty.data(), bajty.size())) {
          siec.rozlacz_widza(siec.kto(), false);
          nad.usun(siec.kto());
        }
        continue;
      }
      if (z == Z_WIDZ_ODSZEDL) {
        nad.usun(siec.kto());
        continue;
      }
      if (z == Z_POLACZONO) {
        siec.wyslij(zapisz_pakiet(witaj(d)), true);
        polaczony_od = klatka_sesji;
        wiadomosc.clear();
      } else if (z == Z_ROZLACZONO) {
        if (!host && etap == E_CZEKA && mecz_nr == 0 && wiadomosc.empty())
          nie_polaczony();
        else
          zgubiony("THE OTHER PLAYER LEFT", "THE OTHER PLAYER LEFT");
      } else if (kanal == 1) {
        // Inputs only: the rest comes on the reliable channel.
        if (c && !bajty.empty() && bajty[0] == K_WEJSCIA) c->odbierz(bajty.data(), bajty.size());
      } else {
        Pakiet p;
        if (czytaj_pakiet(bajty.data(), bajty.size(), Okno{0, 1 << 30}, p) != B_DOBRY) {
          // A hello that is not this game's (another game, a delay out of
          // range): the joiner cannot play there, the host drops it.
          if (!witany && !bajty.empty() && bajty[0] == K_WITAJ) {
            const std::string co = "the game at " + (host ? czytelne(siec.adres_innego()) : adres_tekst) +
                                   " is not this game (its hello is not this game's)";
            if (host) {
              powiedz(WI_INNA_WERSJA, co);
              siec.rozlacz();
              polaczony_od = -1;
            } else {
              std::fprintf(stderr, "zorkovider: %s\n", co.c_str());
              siec.rozlacz();
              status = S_WERSJA;
            }
          }
          continue;
        }
        const Pakiet moj_witaj = witaj(d);
        if (p.rodzaj == K_WITAJ) {
          if (witany) continue;  // one hello a connection
          if (p.protokol != moj_witaj.protokol || p.glowna != moj_witaj.glowna || p.poboczna != moj_witaj.poboczna) {
            char opis[200];
            std::snprintf(opis, sizeof opis,
                          "the other player runs version %d.%d (protocol %d), this is %d.%d "
                          "(protocol %d): both need the same version",
                          p.glowna, p.poboczna, p.protokol, moj_witaj.glowna, moj_witaj.poboczna, moj_witaj.protokol);
            if (host)
              powiedz(WI_INNA_WERSJA, opis);
            else
              std::fprintf(stderr, "zorkovider: %s\n", opis);
            siec.rozlacz();
            polaczony_od = -1;
            if (!host) status = S_WERSJA;
            wiadomosc = "THE OTHER PLAYER HAS ANOTHER VERSION";
            continue;
          }
          witany = true;
          if (host) nad.scena(SC_GOTOWI);
          moj = mecz_nr + 1;
          Pakiet g;
          g.rodzaj = K_GOTOW;
          g.mecz = static_cast<std::uint16_t>(moj);
          siec.wyslij(zapisz_pakiet(g), true);
        } else if (!witany) {
          continue;  // nothing counts before the hello
        } else if (p.rodzaj == K_GOTOW) {
          jego = p.mecz;
        } else if (p.rodzaj == K_START && !host && p.mecz == moj && moj > mecz_nr) {
          zacznij(p.mecz, p.ziarno);
        } else if (p.rodzaj == K_SCENA && !host) {
          widzow_hosta = p.widzow;  // the host's word: nothing but the count shown
        } else if (p.rodzaj == K_SUMA) {
          if (c) c->odbierz(bajty.data(), bajty.size());
        } else if (p.rodzaj == K_ZEGNAJ) {
          siec.rozlacz();
          if (p.powod == PO_ROZBIEZNOSC && c) {
            // Found out of step there, maybe not yet here: the end all the
            // same for the joiner; the host waits for another player.
            if (host) {
              zgubiony("THE GAMES WENT OUT OF STEP", "the other machine found the two games out of step",
                       WI_ROZBIEZNE);
              continue;
            }
            if (c->rozbiezny_krok() < 0) std::fprintf(stderr, "zorkovider: the other machine found the two games out of step\n");
            status = S_ROZBIEZNOSC;
            continue;
          }
          zgubiony("THE OTHER PLAYER LEFT", "THE OTHER PLAYER LEFT");
        }
      }
    }
    if (status >= 0) break;
    if (host) {
      // The spectators: sent what they lack; dropped when they say no hello,
      // fall too far behind or send too much; the player told how many watch.
      nad.klatka();
      for (const Nadawanie::DoWyrzucenia &w : nad.wyrzuceni()) {
        static const char *const dlaczego[] = {"said no hello of this game within 3 s", "runs another version",
                                               "fell too far behind", "sent too much"};
        powiedz(WI_WIDZ, "a spectator at " + czytelne(siec.adres_widza(w.kto)) + " " + dlaczego[w.powod] + ": dropped");
        siec.rozlacz_widza(w.kto, true);
        nad.usun(w.kto);
      }
      if (witany && nad.ile() != widzow_powiedziane) {
        Pakiet sc;
        sc.rodzaj = K_SCENA;
        sc.widzow = static_cast<std::uint8_t>(nad.ile());
        siec.wyslij(zapisz_pakiet(sc), true);
        widzow_powiedziane = nad.ile();
      }
    }
    const int widzow = host ? nad.ile() : widzow_hosta;
    // A connection that brings no usable hello (the host), or no match (the
    // joiner), within its bound is not a player.
    if (polaczony_od >= 0 && etap == E_CZEKA && mecz_nr == 0) {
      if (host && !witany && klatka_sesji - polaczony_od > czas_na_witaj) {
        powiedz(WI_BEZ_WITAJ, "a player at " + czytelne(siec.adres_innego()) +
                                 " connected but said no hello within 3 s: dropped");
        siec.rozlacz();
        polaczony_od = -1;
      } else if (!host && klatka_sesji - polaczony_od > czas_na_start) {
        std::fprintf(stderr, "zorkovider: the game at %s answered, but %s within 10 s\n", adres_tekst.c_str(),
                     witany ? "started no match" : "said no hello this game understands");
        status = S_SIEC;
        break;
      }
    }
    // The host starts a match once both are ready for it.
    if (host && witany && moj > mecz_nr && jego == moj) {
      Pakiet s;
      s.rodzaj = K_START;
      s.mecz = static_cast<std::uint16_t>(moj);
      s.ziarno = ziarna();
      siec.wyslij(zapisz_pakiet(s), true);
      zacznij(moj, s.ziarno);
    }
    switch (etap) {
      case E_CZEKA: {
        if (nacisniety(A_KONIEC, esc)) {
          siec.rozlacz();
          status = 0;
          break;
        }
        // What the screen says: who is connecting, what the joiner waits for.
        std::string stan = wiadomosc;
        if (host && stan.empty() && (siec.laczacy() > 0 || siec.polaczony())) stan = "A player is connecting";
        if (!host && stan.empty() && siec.polaczony())
          stan = witany ? "Waiting for the match" : "Waiting for the host's answer";
        ekran(b, host ? "WAITING FOR A PLAYER" : "JOINING", stan.empty() ? adres_tekst : stan,
              stan.empty() ? "Esc: leave" : adres_tekst);
        linie_routera(b, o_routerze);
        linia_widzow(b, widzow);
        break;
      }
      case E_GOTOWI:
        // A second to see who is who; the other's first inputs are kept meanwhile.
        ekran(b, "BOTH READY", host ? "You are player one" : "You are player two",
              "Esc or Start ends a match for both");
        linia_widzow(b, widzow);
        if (--odliczanie <= 0) etap = E_MECZ;
        break;
      case E_MECZ: {
        // This side's Esc (or Start) is kept until a step takes it: a frame
        // that runs no step (the other's inputs are late) cannot lose it.
        std::uint8_t w = moje_wejscie();
        if ((w & W_KONIEC) && esc_od < 0) esc_od = 0;
        if (esc_od >= 0) {
          w |= W_KONIEC;
          esc_od++;
        }
        const Wynik r = c->klatka(w);
        // The steps both sides agree on, recorded; the last one that which ended the match.
        const std::int64_t do_ = c->koniec() >= 0 && r == C_KONIEC ? c->koniec() + 1 : c->potwierdzone();
        for (; nagrane < do_ && (c->koniec() < 0 || nagrane <= c->koniec()); nagrane++) {
          nagrywanie.wejscie(c->wejscia(nagrane));
          if (host) {
            // To the spectators too, with the checksum of the state before it.
            std::uint64_t suma = 0;
            if (c->suma_kroku(nagrane, suma)) nad.suma(nagrane, suma);
            nad.krok(c->wejscia(nagrane));
          }
        }
        if (r == C_ROZBIEZNOSC) {
          rozbiezne();
          break;
        }
        if (r == C_KONIEC) {
          // The ending step once more: it changes nothing but marks the match
          // over, as a match that ended where it was played is.
          krok(c->wejscia(c->koniec()), nullptr);
          nagrywanie.koniec(numer_kroku(), suma_stanu());
          blit(b, ostatnia, 0, 0, 0, 0, 640, 480);
          zakoncz_mecz();
          if (host) nad.scena(SC_KONIEC);
          etap = E_KONIEC;
          enter = esc = true;
          break;
        }
        if (esc_od > czas_na_koniec) {
          // The other side has not taken this side's end within a second:
          // the match ends here, and the other is told that this side left.
          zegnaj(PO_WYJSCIE);
          zgubiony("THE MATCH WAS LEFT", "the match was left: the other player did not take its end within 1 s",
                   WI_ODSZEDL, 0);
          break;
        }
        if (c->klatki_ciszy() > cisza_meczu) {
          zegnaj(PO_WYJSCIE);
          zgubiony("THE OTHER PLAYER FELL SILENT", "the other player sent nothing for 5 s: the match is over");
          break;
        }
        break;
      }
      case E_KONIEC:
        // This side's last inputs again, until the other has them; its sums
        // too, which may still disagree.
        if (c->klatka(0) == C_ROZBIEZNOSC) {
          rozbiezne();
          break;
        }
        if (moj <= mecz_nr && nacisniety(A_WYBOR, enter)) {
          moj = mecz_nr + 1;
          Pakiet g;
          g.rodzaj = K_GOTOW;
          g.mecz = static_cast<std::uint16_t>(moj);
          siec.wyslij(zapisz_pakiet(g), true);
        }
        if (nacisniety(A_KONIEC, esc)) {
          zegnaj(PO_WYJSCIE);
          siec.rozlacz();
          status = 0;
          break;
        }
        blit(ostatnia, b, 0, 0, 0, 0, 640, 480);
        rysuj_game_over(b, moj > mecz_nr ? "WAITING FOR THE OTHER PLAYER" : "Enter: next match", "Esc: leave");
        linia_widzow(b, widzow);
        break;
    }
    if (status >= 0) break;
    siec.wypchnij();
    pokaz(b);
    czekaj_na_klatke(nastepna);
  }
  if (krokami()) zakoncz_mecz();
  siec.rozlacz_widzow();
  nadawanie = nullptr;
  siec.rozlacz();
  if (mapowany) zwolnij_port();
  nagrywanie.zamknij();
  destroy_bitmap(ostatnia);
  return status;
}

namespace {

// The spectator's match, as its callbacks see it (Widok runs the steps).
Widok *widok = nullptr;
std::int64_t nagrane_widza = 0;  // steps of the match recorded (--record): the ones received
bool nowy_mecz_widza = false;    // a match began since the session last looked

// The steps received since the last look, recorded (up to `do_`).
void nagraj_widziane(std::int64_t do_) {
  for (; nagrane_widza < do_; nagrane_widza++) nagrywanie.wejscie(widok->wejscia(nagrane_widza));
}
void w_zacznij(void *, std::uint32_t ziarno) {
  nagrywanie.mecz(ziarno, 2);
  zacznij_krokami(ziarno, 2);
  nagrane_widza = 0;
  nowy_mecz_widza = true;
}
// The match ends here: the same end the players' recordings have.
void w_koniec(void *, bool skonczony) {
  if (skonczony) {
    nagraj_widziane(widok->krok());
    // The ending step once more, as the players' games run it.
    krok(widok->wejscia(widok->krok() - 1), nullptr);
    nagrywanie.koniec(numer_kroku(), suma_stanu());
  } else {
    nagraj_widziane(widok->odebrane());
    if (nagrywanie.otwarty()) {
      nagrywanie.zamknij();
      std::fprintf(stderr, "zorkovider: the recording ends with the match cut off\n");
    }
  }
  zakoncz_mecz();
}

std::int64_t w_teraz(void *) { return teraz_ns(); }

// The spectator's session (--watch): the host's screens as its players see
// them, its matches a little behind them; Esc leaves (status 0). The host
// gone is status 5, a full host or no answer 3, another version 4, a match
// that goes another way here than at the host 6.
int ogladaj(BITMAP *b) {
  cel = b;
  bez_tempa(true);
  if (const int r = polacz_znalezionego(b); r >= 0) return r;
  BITMAP *ostatnia = create_bitmap(640, 480), *widoczny = create_bitmap(640, 480);
  if (!ostatnia || !widoczny) {
    std::fprintf(stderr, "zorkovider: cannot create the spectator's bitmaps\n");
    if (ostatnia) destroy_bitmap(ostatnia);
    if (widoczny) destroy_bitmap(widoczny);
    return 1;
  }
  Widok w(GraWidza{nullptr, w_zacznij, g_krok, g_suma, w_koniec, w_teraz}, Lacze{nullptr, l_wyslij});
  widok = &w;
  nowy_mecz_widza = false;
  enum { E_CZEKA, E_KTO, E_MECZ, E_KONIEC } etap = E_CZEKA;
  int odliczanie = 0, status = -1;
  bool witany = false, esc = true;
  std::int64_t polaczony_od = -1;
  std::int64_t nastepna = teraz_ns();
  klatka_sesji = 0;
  while (status < 0 && nowa_klatka(status)) {
    std::vector<std::uint8_t> bajty;
    int kanal = 0;
    for (Zdarzenie z; status < 0 && (z = siec.obsluz(bajty, kanal)) != Z_NIC;) {
      if (z == Z_POLACZONO) {
        siec.wyslij(zapisz_pakiet(witaj(0)), true);
        polaczony_od = klatka_sesji;
      } else if (z == Z_ROZLACZONO) {
        if (!witany || siec.powod() == ROZ_PELNY || siec.powod() == ROZ_WYRZUCONY) {
          status = nie_polaczony_z();
          if (siec.powod() == ROZ_WYRZUCONY) status = S_ZGUBIONY;
        } else {
          std::fprintf(stderr, "zorkovider: %s\n",
                       siec.powod() == ROZ_ZGUBIONY ? "the host stopped answering" : "THE HOST LEFT");
          status = S_ZGUBIONY;
        }
      } else if (z == Z_PAKIET && kanal == 0) {
        Pakiet p;
        if (!bajty.empty() && bajty[0] == K_WITAJ) {
          const Pakiet moj = witaj(0);
          if (witany) continue;
          if (czytaj_pakiet(bajty.data(), bajty.size(), Okno{0, 0}, p) != B_DOBRY || p.protokol != moj.protokol ||
              p.glowna != moj.glowna || p.poboczna != moj.poboczna) {
            std::fprintf(stderr, "zorkovider: the game at %s runs another version (or is not this game): both need "
                                 "the same version\n", adres_tekst.c_str());
            status = S_WERSJA;
            continue;
          }
          witany = true;
        } else if (!bajty.empty() && bajty[0] == K_ZEGNAJ) {
          std::fprintf(stderr, "zorkovider: THE HOST LEFT\n");
          status = S_ZGUBIONY;
        } else if (witany) {
          w.odbierz(bajty.data(), bajty.size());
        }
      }
    }
    if (status >= 0) break;
    if (!witany && polaczony_od >= 0 && klatka_sesji - polaczony_od > czas_na_start) {
      std::fprintf(stderr, "zorkovider: the game at %s answered, but said no hello this game understands within 10 s\n",
                   adres_tekst.c_str());
      status = S_SIEC;
      break;
    }
    if (nowy_mecz_widza) {
      // A second to see who is who, as the players do; the steps are kept.
      nowy_mecz_widza = false;
      etap = E_KTO;
      odliczanie = kroki_na_sekunde;
    }
    if (nacisniety(A_KONIEC, esc)) {
      Pakiet z;
      z.rodzaj = K_ZEGNAJ;
      siec.wyslij(zapisz_pakiet(z), true);
      status = 0;
      break;
    }
    BITMAP *na_ekran = b;
    switch (etap) {
      case E_CZEKA: {
        const char *stan = !siec.polaczony() || !witany ? "Waiting for the host's answer"
                           : w.scena() == SC_GOTOWI     ? "The players get ready"
                                                        : "The host waits for a player";
        ekran(b, "WATCHING", stan, adres_tekst);
        linia_widzow(b, w.widzow());
        break;
      }
      case E_KTO:
        ekran(b, "WATCHING", "Player one: the host", "Player two: the one who joined");
        linia_widzow(b, w.widzow());
        if (--odliczanie <= 0) etap = E_MECZ;
        break;
      case E_MECZ: {
        const WynikWidoku r = w.klatka();
        if (w.w_meczu() && !w.skonczony()) nagraj_widziane(w.odebrane());
        if (r == WW_ROZBIEZNOSC) {
          std::fprintf(stderr, "zorkovider: this game went out of step with the host's at step %lld\n",
                       static_cast<long long>(w.rozbiezny_krok()));
          status = S_ROZBIEZNOSC;
          break;
        }
        if (r == WW_KONIEC) {
          blit(b, ostatnia, 0, 0, 0, 0, 640, 480);
          etap = E_KONIEC;
          break;
        }
        if (!w.w_meczu()) {
          etap = E_CZEKA;  // the host moved on: the match was cut off there
          break;
        }
        // "WATCHING" on what is shown, never on the match's own frame.
        blit(b, widoczny, 0, 0, 0, 0, 640, 480);
        textprintf_ex(widoczny, font2, 470, 446, -1, -1, "%s", "WATCHING");
        na_ekran = widoczny;
        break;
      }
      case E_KONIEC:
        if (w.scena() == SC_CZEKA) {
          etap = E_CZEKA;  // the players left the game-over screen, one for good
          break;
        }
        blit(ostatnia, b, 0, 0, 0, 0, 640, 480);
        rysuj_game_over(b, "WATCHING", "Esc: leave");
        linia_widzow(b, w.widzow());
        break;
    }
    if (status >= 0) break;
    siec.wypchnij();
    pokaz(na_ekran);
    czekaj_na_klatke(nastepna);
  }
  if (krokami()) {
    nagraj_widziane(w.odebrane());
    zakoncz_mecz();
  }
  siec.rozlacz();
  nagrywanie.zamknij();
  widok = nullptr;
  destroy_bitmap(ostatnia);
  destroy_bitmap(widoczny);
  return status;
}

}  // namespace
