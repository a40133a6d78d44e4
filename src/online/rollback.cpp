// Rollback over the fixed step: the inputs of both players, the saved states,
// the re-run of wrongly predicted steps, the time sync and the checksums
// (rollback.h).
#include "online/rollback.h"

#include <algorithm>

// A session at step 0, nothing received. Called by the online game at each match start.
Cofanie::Cofanie(const Gra &g, const Lacze &l, int ja, int opoznienie, std::uint16_t mecz)
    : g_(g), l_lacze_(l), ja_(ja), d_(std::clamp(opoznienie, 0, najwieksze_opoznienie)), mecz_(mecz) {
  // The first d steps have no local input: nothing held.
  moje_ = d_;
}

// Steps whose inputs are all known and which have run with them.
std::int64_t Cofanie::potwierdzone() const { return std::min(jego_, biezacy_); }

// Both players' input of step s: the local one, and the other's as received
// or, past the last received, the last received repeated.
Wejscia Cofanie::razem(std::int64_t s) const {
  const std::uint8_t moje = moje_w_[s % R];
  const std::uint8_t jego = s < jego_ ? jego_w_[s % R] : jego_ > 0 ? jego_w_[(jego_ - 1) % R] : 0;
  const std::uint8_t p1 = ja_ == 0 ? moje : jego, p2 = ja_ == 0 ? jego : moje;
  return static_cast<Wejscia>((p1 & 7) | (p2 & 7) << 3 | ((p1 | p2) & 64));
}

// Both inputs of step s as known now (confirmed once s < potwierdzone()): the recording.
Wejscia Cofanie::wejscia(std::int64_t s) const { return razem(s); }

// Runs step s from the current state, saving that state first (and its
// checksum on the steps that are compared). Called by klatka.
void Cofanie::uruchom(std::int64_t s, Tryb t) {
  if (t != T_RYSUJ) {
    g_.zapisz(g_.ja, static_cast<int>(s % S));
    if (s % co_ile_suma == 0) sumy_[s % S] = g_.suma(g_.ja);
    uzyte_[s % R] = s < jego_ ? jego_w_[s % R] : jego_ > 0 ? jego_w_[(jego_ - 1) % R] : 0;
  }
  if (!g_.krok(g_.ja, razem(s), t) && koniec_ < 0) koniec_ = s;
}

// Writes a packet, counts its bytes and hands it to the link.
void Cofanie::wyslij(const Pakiet &p, bool pewny) {
  const std::vector<std::uint8_t> b = zapisz_pakiet(p);
  l_.wyslane_bajty += static_cast<std::int64_t>(b.size());
  l_lacze_.wyslij(l_lacze_.ja, b, pewny);
}

// Sends the local inputs the other does not hold yet (at most a packet's
// worth), with this side's step and how many of the other's inputs it holds.
void Cofanie::wyslij_wejscia() {
  Pakiet p;
  p.rodzaj = K_WEJSCIA;
  p.mecz = mecz_;
  p.teraz = biezacy_;
  p.mam = jego_;
  p.pierwszy = std::max(on_ma_, moje_ - R / 2);
  p.ile = static_cast<int>(std::min<std::int64_t>(moje_ - p.pierwszy, najwiecej_wejsc));
  for (int i = 0; i < p.ile; i++) p.wejscia[i] = moje_w_[(p.pierwszy + i) % R];
  wyslij(p, false);
}

// Compares both sides' sums of step s once both are known.
void Cofanie::porownaj(std::int64_t s) {
  const Suma &m = moje_sumy_[s / co_ile_suma % 8], &j = jego_sumy_[s / co_ile_suma % 8];
  if (m.krok != s || j.krok != s || m.suma == j.suma || rozbiezny_ >= 0) return;
  rozbiezny_ = s;
  suma_moja_ = m.suma;
  suma_jego_ = j.suma;
}

bool Cofanie::suma_kroku(std::int64_t s, std::uint64_t &suma) const {
  const Suma &m = moje_sumy_[s / co_ile_suma % 8];
  if (s % co_ile_suma != 0 || m.krok != s) return false;
  suma = m.suma;
  return true;
}

// Sends the checksum of every compared step now confirmed: the state before
// step s is confirmed once both inputs of every step before it are known and
// run. Called at the end of klatka, when no rollback is pending.
void Cofanie::sprawdz_sumy() {
  const std::int64_t c = potwierdzone();
  while (sprawdzone_ <= c && sprawdzone_ < biezacy_) {
    const std::int64_t s = sprawdzone_;
    sprawdzone_ += co_ile_suma;
    if (s < biezacy_ - S + 1) continue;  // cannot happen: checked every frame
    moje_sumy_[s / co_ile_suma % 8] = {s, sumy_[s % S]};
    Pakiet p;
    p.rodzaj = K_SUMA;
    p.mecz = mecz_;
    p.pierwszy = s;
    p.suma = sumy_[s % S];
    wyslij(p, true);
    porownaj(s);
  }
}

Wynik Cofanie::klatka(std::uint8_t lokalne) {
  cisza_++;
  if (rozbiezny_ >= 0) return C_ROZBIEZNOSC;
  // A late input proved a prediction wrong: back to the state before that
  // step, and every step since run again with what is known now.
  if (cofnij_od_ >= 0) {
    const std::int64_t od = cofnij_od_;
    cofnij_od_ = -1;
    if (koniec_ >= od) koniec_ = -1;
    g_.wczytaj(g_.ja, static_cast<int>(od % S));
    l_.cofniecia++;
    l_.najglebsze = std::max(l_.najglebsze, static_cast<int>(biezacy_ - od));
    for (std::int64_t s = od; s < biezacy_; s++) {
      if (koniec_ >= 0) break;
      uruchom(s, T_PONOWNIE);
      l_.ponowione++;
    }
    if (koniec_ >= 0) biezacy_ = koniec_ + 1;
  }
  Wynik w = C_CZEKA;
  if (koniec_ >= 0) {
    // Over, once both inputs up to the last step are known: both machines
    // stop at the same step, and show its frame from the agreed state.
    if (jego_ > koniec_) {
      if (!pokazany_ && koniec_ > 0) {
        g_.wczytaj(g_.ja, static_cast<int>((koniec_ - 1) % S));
        uruchom(koniec_ - 1, T_RYSUJ);
      }
      pokazany_ = true;
      w = C_KONIEC;
    }
  } else if (biezacy_ - jego_ >= okno_przewidywania) {
    l_.czekania++;
  } else {
    // Time sync: how far this side runs ahead of the other, as each sees it
    // (the other's view from how many of these inputs it holds); the
    // difference halved cancels the time the packets take.
    const std::int64_t ja_przed = biezacy_ - jego_teraz_, on_przed = jego_teraz_ - (on_ma_ - d_);
    if ((ja_przed - on_przed) / 2 >= 2 && ++zwolnij_ % 10 == 0) {
      l_.zwolnienia++;
    } else {
      moje_w_[moje_ % R] = lokalne & bity_gracza;
      moje_++;
      uruchom(biezacy_, T_POKAZ);
      biezacy_++;
      w = C_KROK;
      if (koniec_ >= 0) biezacy_ = koniec_ + 1;
    }
  }
  wyslij_wejscia();
  sprawdz_sumy();
  return rozbiezny_ >= 0 ? C_ROZBIEZNOSC : w;
}

void Cofanie::odbierz(const std::uint8_t *b, std::size_t n) {
  l_.odebrane_bajty += static_cast<std::int64_t>(n);
  // Steps the other may name: none more than 48 past this side's (it runs at
  // most the window and both delays ahead), none older than the inputs kept.
  // A late packet of the match before may name any step: the match's number
  // is read first, and such a packet ignored.
  if (n >= 3 && (b[0] == K_WEJSCIA || b[0] == K_SUMA) && (b[1] | b[2] << 8) != mecz_) {
    l_.stare++;
    return;
  }
  const Okno okno{std::max<std::int64_t>(0, jego_ - R / 2), biezacy_ + 48};
  Pakiet p;
  if (czytaj_pakiet(b, n, okno, p) != B_DOBRY || (p.rodzaj != K_WEJSCIA && p.rodzaj != K_SUMA)) {
    l_.odrzucone++;
    return;
  }
  if (p.rodzaj == K_SUMA) {
    if (p.pierwszy % co_ile_suma != 0) {
      l_.odrzucone++;
      return;
    }
    jego_sumy_[p.pierwszy / co_ile_suma % 8] = {p.pierwszy, p.suma};
    porownaj(p.pierwszy);
    return;
  }
  // Inputs: they start at or before the first one missing, they hold no more
  // of this side's inputs than exist, and they repeat the known ones exactly.
  if (p.pierwszy > jego_ || p.mam > moje_) {
    l_.odrzucone++;
    return;
  }
  for (std::int64_t s = p.pierwszy; s < std::min(jego_, p.pierwszy + p.ile); s++) {
    if (jego_w_[s % R] != p.wejscia[s - p.pierwszy]) {
      l_.odrzucone++;
      return;
    }
  }
  // How many of this side's inputs the other holds is its latest word, not
  // the most it ever said: one raised acknowledgement (a forged or damaged
  // datagram) would otherwise stop the inputs it claims from ever being sent
  // again, and both sides would wait for ever. A late packet's older word
  // only sends a few inputs again.
  on_ma_ = p.mam;
  jego_teraz_ = std::max(jego_teraz_, p.teraz);
  if (p.pierwszy + p.ile <= jego_) {
    l_.stare++;
    return;
  }
  for (std::int64_t s = jego_; s < p.pierwszy + p.ile; s++) {
    const std::uint8_t w = p.wejscia[s - p.pierwszy];
    jego_w_[s % R] = w;
    if (s < biezacy_ && w != uzyte_[s % R] && (cofnij_od_ < 0 || s < cofnij_od_)) cofnij_od_ = s;
  }
  jego_ = p.pierwszy + p.ile;
  cisza_ = 0;
}
