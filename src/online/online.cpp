// Online play's session: the screens, the handshake, the match run by
// rollback on the fixed step (online.h).
#include "online/online.h"

#include <allegro.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "base/options.h"
#include "base/state.h"
#include "game/match.h"
#include "online/network.h"
#include "online/packets.h"
#include "online/rollback.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/signals.h"
#include "step/krok.h"
#include "step/petle.h"
#include "step/powtorka.h"

namespace {

Siec siec;
std::string adres_tekst;  // "host:port" or the port, for the screens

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

// 60 frames a second on the monotonic clock, whatever --fps says.
void czekaj_na_klatke(timespec &nastepna) {
  nastepna.tv_nsec += 1000000000L / kroki_na_sekunde;
  if (nastepna.tv_nsec >= 1000000000L) {
    nastepna.tv_nsec -= 1000000000L;
    nastepna.tv_sec++;
  }
  timespec teraz;
  clock_gettime(CLOCK_MONOTONIC, &teraz);
  // Late by more than a frame: start counting again from now.
  if (teraz.tv_sec > nastepna.tv_sec + 1) nastepna = teraz;
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &nastepna, nullptr);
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

int otworz_siec(int port_ustawien) {
  if (!siec_jest()) {
    std::fprintf(stderr, "zorkovider: online play (--host, --join) is not in this build of the game\n");
    return 2;
  }
  std::string nazwa, blad;
  int port = 0;
  const int domyslny = port_ustawien ? port_ustawien : port_domyslny;
  const bool host = opcje.siec == 1;
  port = domyslny;
  if (opcje.adres && !rozbierz_adres(opcje.adres, host, domyslny, nazwa, port, blad)) {
    std::fprintf(stderr, "zorkovider: %s\nTry 'zorkovider --help' for more information.\n", blad.c_str());
    return 2;
  }
  if (!(host ? siec.sluchaj(nazwa, port, blad) : siec.polacz(nazwa, port, blad))) {
    std::fprintf(stderr, "zorkovider: %s\n", blad.c_str());
    return S_SIEC;
  }
  adres_tekst = host ? "on UDP port " + std::to_string(port) : nazwa + ":" + std::to_string(port);
  return -1;
}

int gra_online(BITMAP *b, int opoznienie) {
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
  timespec nastepna;
  clock_gettime(CLOCK_MONOTONIC, &nastepna);
  const Gra gra{nullptr, g_zapisz, g_wczytaj, g_krok, g_suma};
  int status = -1;

  // Starts match n with the seed both sides have.
  std::int64_t nagrane = 0;  // steps of this match recorded (--record): the confirmed ones
  auto zacznij = [&](int n, std::uint32_t ziarno) {
    mecz_nr = n;
    nagrane = 0;
    nagrywanie.mecz(ziarno, 2);
    zacznij_krokami(ziarno, 2);
    c = std::make_unique<Cofanie>(gra, Lacze{nullptr, l_wyslij}, ja, d, static_cast<std::uint16_t>(n));
    etap = E_GOTOWI;
    odliczanie = kroki_na_sekunde;
  };
  // The other side is gone: the host waits for another, the joiner leaves.
  auto zgubiony = [&](const char *co) {
    if ((etap == E_GOTOWI || etap == E_MECZ) && nagrywanie.otwarty()) {
      // A match cut off can only be a replay's last: the recording ends here.
      nagrywanie.zamknij();
      std::fprintf(stderr, "zorkovider: the recording ends with the match cut off\n");
    }
    if (etap != E_CZEKA && krokami()) zakoncz_mecz();
    c.reset();
    std::fprintf(stderr, "zorkovider: %s\n", co);
    witany = false;
    moj = jego = mecz_nr = 0;
    etap = E_CZEKA;
    wiadomosc = co;
    if (!host) status = S_ZGUBIONY;
  };
  // The checksums differ: one line for the player, the other side told, the end.
  auto rozbiezne = [&]() {
    std::fprintf(stderr,
                 "zorkovider: the two games went out of step at step %lld: checksum %016llx here, %016llx "
                 "on the other machine (player %d, input delay %d, %lld packets dropped)\n",
                 static_cast<long long>(c->rozbiezny_krok()), static_cast<unsigned long long>(c->suma_moja()),
                 static_cast<unsigned long long>(c->suma_jego()), ja + 1, d,
                 static_cast<long long>(c->liczniki().odrzucone));
    if (opcje.nagraj && nagrywanie.otwarty())
      std::fprintf(stderr, "zorkovider: the match as far as both machines confirmed its inputs is in %s\n",
                   opcje.nagraj);
    Pakiet z;
    z.rodzaj = K_ZEGNAJ;
    z.powod = PO_ROZBIEZNOSC;
    siec.wyslij(zapisz_pakiet(z), true);
    siec.rozlacz();
    status = S_ROZBIEZNOSC;
  };

  while (status < 0) {
    if (sygnal()) {
      status = 128 + sygnal();
      break;
    }
    czytaj_pady();
    // Everything the network brought since the last frame.
    std::vector<std::uint8_t> bajty;
    int kanal = 0;
    for (Zdarzenie z; status < 0 && (z = siec.obsluz(bajty, kanal)) != Z_NIC;) {
      if (z == Z_POLACZONO) {
        siec.wyslij(zapisz_pakiet(witaj(d)), true);
        wiadomosc.clear();
      } else if (z == Z_ROZLACZONO) {
        if (!host && !witany && etap == E_CZEKA && wiadomosc.empty()) {
          std::fprintf(stderr, "zorkovider: no answer from %s (no game waiting there, or the way is blocked)\n",
                       adres_tekst.c_str());
          status = S_SIEC;
        } else {
          zgubiony("THE OTHER PLAYER LEFT");
        }
      } else if (kanal == 1) {
        if (c) c->odbierz(bajty.data(), bajty.size());
      } else {
        Pakiet p;
        if (czytaj_pakiet(bajty.data(), bajty.size(), Okno{0, 1 << 30}, p) != B_DOBRY) continue;
        const Pakiet moj_witaj = witaj(d);
        if (p.rodzaj == K_WITAJ) {
          if (witany) continue;  // one hello a connection
          if (p.protokol != moj_witaj.protokol || p.glowna != moj_witaj.glowna || p.poboczna != moj_witaj.poboczna) {
            std::fprintf(stderr,
                         "zorkovider: the other player runs version %d.%d (protocol %d), this is %d.%d "
                         "(protocol %d): both need the same version\n",
                         p.glowna, p.poboczna, p.protokol, moj_witaj.glowna, moj_witaj.poboczna, moj_witaj.protokol);
            siec.rozlacz();
            if (!host) status = S_WERSJA;
            wiadomosc = "THE OTHER PLAYER HAS ANOTHER VERSION";
            continue;
          }
          witany = true;
          moj = mecz_nr + 1;
          Pakiet g;
          g.rodzaj = K_GOTOW;
          g.mecz = static_cast<std::uint16_t>(moj);
          siec.wyslij(zapisz_pakiet(g), true);
        } else if (p.rodzaj == K_GOTOW) {
          jego = p.mecz;
        } else if (p.rodzaj == K_START && !host && witany && p.mecz == moj && moj > mecz_nr) {
          zacznij(p.mecz, p.ziarno);
        } else if (p.rodzaj == K_SUMA) {
          if (c) c->odbierz(bajty.data(), bajty.size());
        } else if (p.rodzaj == K_ZEGNAJ) {
          siec.rozlacz();
          if (p.powod == PO_ROZBIEZNOSC && c) {
            // Found out of step there, maybe not yet here: the end all the same.
            if (c->rozbiezny_krok() < 0) std::fprintf(stderr, "zorkovider: the other machine found the two games out of step\n");
            status = S_ROZBIEZNOSC;
            continue;
          }
          zgubiony("THE OTHER PLAYER LEFT");
        }
      }
    }
    if (status >= 0) break;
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
      case E_CZEKA:
        if (nacisniety(A_KONIEC, esc)) {
          siec.rozlacz();
          status = 0;
          break;
        }
        ekran(b, host ? "WAITING FOR A PLAYER" : "JOINING", wiadomosc.empty() ? adres_tekst : wiadomosc,
              wiadomosc.empty() ? "Esc: leave" : adres_tekst);
        break;
      case E_GOTOWI:
        // A second to see who is who; the other's first inputs are kept meanwhile.
        ekran(b, "BOTH READY", host ? "You are player one" : "You are player two",
              "Esc or Start ends a match for both");
        if (--odliczanie <= 0) etap = E_MECZ;
        break;
      case E_MECZ: {
        const Wynik r = c->klatka(moje_wejscie());
        // The steps both sides agree on, recorded; the last one that which ended the match.
        const std::int64_t do_ = c->koniec() >= 0 && r == C_KONIEC ? c->koniec() + 1 : c->potwierdzone();
        for (; nagrane < do_ && (c->koniec() < 0 || nagrane <= c->koniec()); nagrane++)
          nagrywanie.wejscie(c->wejscia(nagrane));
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
          etap = E_KONIEC;
          enter = esc = true;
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
          Pakiet z;
          z.rodzaj = K_ZEGNAJ;
          siec.wyslij(zapisz_pakiet(z), true);
          siec.rozlacz();
          status = 0;
          break;
        }
        blit(ostatnia, b, 0, 0, 0, 0, 640, 480);
        rysuj_game_over(b, moj > mecz_nr ? "WAITING FOR THE OTHER PLAYER" : "Enter: next match", "Esc: leave");
        break;
    }
    if (status >= 0) break;
    siec.wypchnij();
    pokaz(b);
    czekaj_na_klatke(nastepna);
  }
  if (krokami()) zakoncz_mecz();
  siec.rozlacz();
  nagrywanie.zamknij();
  destroy_bitmap(ostatnia);
  return status;
}
