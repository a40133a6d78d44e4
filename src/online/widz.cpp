// Spectators: the host's broadcast of its matches, and the spectator's view
// of them (widz.h).
#include "online/widz.h"

#include <algorithm>

// ---- The host's side.

Nadawanie::Nadawanie(const LaczeWidzow &l, int najwiecej) : l_(l), najwiecej_(najwiecej) {}

Nadawanie::Widz *Nadawanie::znajdz(int kto) {
  for (Widz &w : w_)
    if (w.kto == kto) return &w;
  return nullptr;
}

void Nadawanie::wyslij(Widz &w, const Pakiet &p) {
  const std::vector<std::uint8_t> b = zapisz_pakiet(p);
  bajty_ += static_cast<std::int64_t>(b.size());
  l_.wyslij(l_.ja, w.kto, b);
}

void Nadawanie::wyslij_scene(Widz &w) {
  Pakiet p;
  p.rodzaj = K_SCENA;
  p.scena = scena_;
  p.widzow = static_cast<std::uint8_t>(std::min(ile(), najwiecej_widzow));
  wyslij(w, p);
}

bool Nadawanie::dodaj(int kto) {
  if (ile() >= najwiecej_ || znajdz(kto)) return false;
  Widz w;
  w.kto = kto;
  w.od = w.postep = klatka_;
  w.sekunda = klatka_ / 60;
  w_.push_back(w);
  for (Widz &x : w_)
    if (x.witany) wyslij_scene(x);  // how many watch
  return true;
}

void Nadawanie::usun(int kto) {
  w_.erase(std::remove_if(w_.begin(), w_.end(), [&](const Widz &w) { return w.kto == kto; }), w_.end());
  for (Widz &x : w_)
    if (x.witany && !x.wyrzucony) wyslij_scene(x);
}

void Nadawanie::wyrzuc(Widz &w, Wyrzut p) {
  if (w.wyrzucony) return;
  w.wyrzucony = true;
  wyrzuceni_.push_back({w.kto, p});
}

std::vector<Nadawanie::DoWyrzucenia> Nadawanie::wyrzuceni() {
  std::vector<DoWyrzucenia> v;
  v.swap(wyrzuceni_);
  return v;
}

// The steps of the match a spectator lacks, as far as its window lets
// (`do_konca`: all of them, before the match is left for another), and the
// checksums of the states they lead to.
void Nadawanie::nadaj(Widz &w, bool do_konca) {
  if (!w.witany || w.wyrzucony || !jest_mecz_) return;
  const std::int64_t wszystkie = static_cast<std::int64_t>(kroki_.size());
  while (w.wyslane < wszystkie && (do_konca || w.wyslane - w.ma < okno_widza)) {
    Pakiet p;
    p.rodzaj = K_KROKI;
    p.mecz = nr_;
    p.pierwszy = w.wyslane;
    std::int64_t n = std::min<std::int64_t>(wszystkie - w.wyslane, najwiecej_krokow);
    if (!do_konca) n = std::min<std::int64_t>(n, okno_widza - (w.wyslane - w.ma));
    p.ile = static_cast<int>(n);
    std::copy_n(kroki_.begin() + w.wyslane, n, p.wejscia);
    wyslij(w, p);
    w.wyslane += n;
  }
  for (; w.sumy < sumy_.size() && sumy_[w.sumy].krok <= w.wyslane; w.sumy++) {
    Pakiet p;
    p.rodzaj = K_SUMA;
    p.mecz = nr_;
    p.pierwszy = sumy_[w.sumy].krok;
    p.suma = sumy_[w.sumy].suma;
    wyslij(w, p);
  }
}

// A match begins for a spectator: its seed, then its steps from the first.
void Nadawanie::zacznij(Widz &w) {
  Pakiet p;
  p.rodzaj = K_START;
  p.mecz = nr_;
  p.ziarno = ziarno_;
  wyslij(w, p);
  w.wyslane = w.ma = 0;
  w.sumy = 0;
  w.postep = klatka_;
}

bool Nadawanie::odbierz(int kto, const std::uint8_t *b, std::size_t n) {
  Widz *w = znajdz(kto);
  if (!w || w->wyrzucony) {
    odrzucone_++;
    return false;
  }
  if (klatka_ / 60 != w->sekunda) {
    w->sekunda = klatka_ / 60;
    w->pakietow = 0;
  }
  if (++w->pakietow > pakietow_widza) {
    wyrzuc(*w, WY_GADATLIWY);
    return false;
  }
  Pakiet p;
  const Wada wada = czytaj_pakiet(b, n, Okno{0, najdluzszy_mecz}, p);
  if (!w->witany) {
    // The first thing a spectator says is a hello of this game and version.
    const Pakiet moj = witaj(0);
    if (wada != B_DOBRY || p.rodzaj != K_WITAJ || p.protokol != moj.protokol || p.glowna != moj.glowna ||
        p.poboczna != moj.poboczna) {
      wyrzuc(*w, WY_WERSJA);
      return false;
    }
    w->witany = true;
    w->postep = klatka_;
    if (jest_mecz_) {
      zacznij(*w);
      nadaj(*w, false);
    }
    wyslij_scene(*w);
    return false;
  }
  if (wada != B_DOBRY) {
    odrzucone_++;
    return false;
  }
  switch (p.rodzaj) {
    case K_ZEGNAJ:
      return true;
    case K_WIDZE:
      // Its word on how much of this match it holds, never more than it was
      // sent; one of a match before is late, and says nothing.
      if (p.mecz != nr_ || !jest_mecz_) return false;
      if (p.mam > w->wyslane) {
        odrzucone_++;
      } else if (p.mam > w->ma) {
        w->ma = p.mam;
      }
      return false;
    default:
      // A player's packet, or a host's: never a spectator's.
      odrzucone_++;
      return false;
  }
}

void Nadawanie::mecz(std::uint16_t nr, std::uint32_t ziarno) {
  for (Widz &w : w_) nadaj(w, true);  // the rest of the match before
  jest_mecz_ = true;
  nr_ = nr;
  ziarno_ = ziarno;
  kroki_.clear();
  sumy_.clear();
  scena_ = SC_MECZ;
  for (Widz &w : w_) {
    if (!w.witany || w.wyrzucony) continue;
    zacznij(w);
    wyslij_scene(w);
  }
}

void Nadawanie::krok(Wejscia w) {
  if (jest_mecz_ && kroki_.size() < static_cast<std::size_t>(najdluzszy_mecz))
    kroki_.push_back(static_cast<Wejscia>(w & bity_kroku));
}

void Nadawanie::suma(std::int64_t krok, std::uint64_t s) {
  if (jest_mecz_) sumy_.push_back({krok, s});
}

void Nadawanie::scena(Scena s) {
  if (s == scena_) return;
  scena_ = s;
  for (Widz &w : w_) {
    if (!w.witany || w.wyrzucony) continue;
    nadaj(w, true);  // everything of the match before what the players see now
    wyslij_scene(w);
  }
}

void Nadawanie::klatka() {
  klatka_++;
  const std::int64_t wszystkie = static_cast<std::int64_t>(kroki_.size());
  for (Widz &w : w_) {
    if (w.wyrzucony) continue;
    if (!w.witany) {
      if (klatka_ - w.od > czas_na_witaj_widza) wyrzuc(w, WY_BEZ_WITAJ);
      continue;
    }
    // New steps go out a few frames' worth at a time; a spectator more than
    // a second behind is sent what it lacks at once.
    if (klatka_ % co_ile_nadawac == 0 || wszystkie - w.wyslane > 60) nadaj(w, false);
    // One far behind (its link too slow, or stalled) may stay so for a while
    // (it catches up by itself), not for good.
    if (!jest_mecz_ || wszystkie - w.ma <= najwieksza_zaleglosc)
      w.postep = klatka_;
    else if (klatka_ - w.postep > czas_zaleglosci)
      wyrzuc(w, WY_ZALEGLY);
  }
}

// ---- The spectator's side.

Widok::Widok(const GraWidza &g, const Lacze &l) : g_(g), l_(l) {}

// The report of how much of the match is here.
void Widok::zglos() {
  if (!jest_mecz_) return;
  Pakiet p;
  p.rodzaj = K_WIDZE;
  p.mecz = nr_;
  p.mam = odebrane();
  l_.wyslij(l_.ja, zapisz_pakiet(p), true);
  zgloszone_ = odebrane();
  zgloszone_w_ = klatki_;
}

// Both sums of step s, once known: the first that differ is the desync.
void Widok::porownaj(std::int64_t s) {
  const std::size_t i = static_cast<std::size_t>(s / co_ile_suma);
  if (i >= moje_sumy_.size() || i >= jego_sumy_.size()) return;
  const Znana &m = moje_sumy_[i], &j = jego_sumy_[i];
  if (m.jest && j.jest && m.suma != j.suma && rozbiezny_ < 0) rozbiezny_ = s;
}

// Runs the next step received; its state's sum first, where the host sends one.
bool Widok::uruchom(Tryb t) {
  const std::int64_t s = biezacy_;
  if (s % co_ile_suma == 0) {
    const std::size_t i = static_cast<std::size_t>(s / co_ile_suma);
    if (moje_sumy_.size() <= i) moje_sumy_.resize(i + 1);
    moje_sumy_[i] = {true, g_.suma(g_.ja)};
    porownaj(s);
  }
  const bool dalej = g_.krok(g_.ja, kroki_[static_cast<std::size_t>(s)], t);
  biezacy_++;
  if (!dalej && !koniec_) {
    koniec_ = true;
    g_.koniec(g_.ja, true);
  }
  return dalej;
}

// The host has moved on (another match, or back to waiting): all of this
// match is here; what is left of it runs unshown, and it ends here, as the
// host's ended or cut off.
void Widok::zamknij_mecz() {
  if (!jest_mecz_) return;
  while (!koniec_ && biezacy_ < odebrane()) {
    uruchom(T_PONOWNIE);
    pominiete_++;
  }
  if (!koniec_) g_.koniec(g_.ja, false);
  jest_mecz_ = false;
}

void Widok::odbierz(const std::uint8_t *b, std::size_t n) {
  Pakiet p;
  if (czytaj_pakiet(b, n, Okno{0, najdluzszy_mecz}, p) != B_DOBRY) {
    odrzucone_++;
    return;
  }
  switch (p.rodzaj) {
    case K_START:
      zamknij_mecz();
      jest_mecz_ = true;
      koniec_ = false;
      nr_ = p.mecz;
      ziarno_ = p.ziarno;
      kroki_.clear();
      biezacy_ = 0;
      moje_sumy_.clear();
      jego_sumy_.clear();
      rozbiezny_ = -1;
      zgloszone_ = 0;
      zgloszone_w_ = klatki_;
      scena_ = SC_MECZ;
      g_.zacznij(g_.ja, ziarno_);
      return;
    case K_KROKI:
      // The next steps of this match, in order: nothing skipped or repeated.
      if (!jest_mecz_ || p.mecz != nr_ || p.pierwszy != odebrane() || odebrane() + p.ile > najdluzszy_mecz) {
        odrzucone_++;
        return;
      }
      kroki_.insert(kroki_.end(), p.wejscia, p.wejscia + p.ile);
      // A lot at once (catching up): said at once, so more comes.
      if (odebrane() - zgloszone_ >= okno_widza / 4) zglos();
      return;
    case K_SUMA: {
      // The sum of a state this side has been sent the steps to (the host
      // sends none sooner).
      if (!jest_mecz_ || p.mecz != nr_ || p.pierwszy % co_ile_suma != 0 || p.pierwszy > odebrane()) {
        odrzucone_++;
        return;
      }
      const std::size_t i = static_cast<std::size_t>(p.pierwszy / co_ile_suma);
      if (jego_sumy_.size() <= i) jego_sumy_.resize(i + 1);
      jego_sumy_[i] = {true, p.suma};
      porownaj(p.pierwszy);
      return;
    }
    case K_SCENA:
      widzow_ = p.widzow;
      if (p.scena == SC_CZEKA) zamknij_mecz();
      if (p.scena != SC_MECZ || jest_mecz_) scena_ = static_cast<Scena>(p.scena);
      return;
    default:
      // A player's packet (the hello and the goodbye are the session's).
      odrzucone_++;
      return;
  }
}

WynikWidoku Widok::klatka() {
  klatki_++;
  if (jest_mecz_ && klatki_ - zgloszone_w_ >= co_ile_widze) zglos();
  if (rozbiezny_ >= 0) return WW_ROZBIEZNOSC;
  if (!jest_mecz_ || koniec_) return WW_NIC;
  const std::int64_t zaleglosc = odebrane() - biezacy_;
  if (zaleglosc <= 0) return WW_NIC;
  if (zaleglosc > zaleglosc_widza) {
    // Far behind (joined late, or the link stalled): run unshown to a few
    // steps behind the last received, at most praca_widza_ns of work a frame
    // (a step late in a long match costs far more than an early one), so
    // that the network is still served every frame meanwhile.
    const std::int64_t ile = zaleglosc - dogonione;
    const std::int64_t od = g_.teraz ? g_.teraz(g_.ja) : 0;
    for (std::int64_t i = 0; i < ile; i++) {
      if (g_.teraz && i % 64 == 63 && g_.teraz(g_.ja) - od > praca_widza_ns) break;
      pominiete_++;
      if (!uruchom(T_PONOWNIE)) return rozbiezny_ >= 0 ? WW_ROZBIEZNOSC : WW_KONIEC;
    }
  }
  const bool dalej = uruchom(T_POKAZ);
  if (rozbiezny_ >= 0) return WW_ROZBIEZNOSC;
  return dalej ? WW_KROK : WW_KONIEC;
}
