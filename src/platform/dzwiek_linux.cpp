// The game's own ALSA output (see dzwiek.h): the library's mixer fed to ALSA
// from a thread of the game's own, at the priority a sound thread may have.
#include "platform/dzwiek.h"

#include <alsa/asoundlib.h>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The device: its handle, format and sizes, as the settings and the device
// allowed.
snd_pcm_t *pcm = nullptr;
bool ze_znakiem = true;    // signed samples (else unsigned)
int bajty_ramki = 4;       // bytes of one frame: 16-bit stereo
unsigned czestotliwosc = 44100;
snd_pcm_uframes_t okres = 0;  // frames mixed and written at a time
snd_pcm_uframes_t bufor = 0;  // frames the device holds
std::vector<unsigned char> probki;
char opis[160];

std::thread watek;
std::atomic<bool> gra{false};

int bez_bledu(const char *powod) {
  ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text(powod));
  return -1;
}

const char *urzadzenie() { return get_config_string("sound", "alsa_device", "default"); }

// The nice value the sound's thread asks for when the game's is `teraz`: 11
// lower, as sound servers ask, never below `dno` (the lowest the system
// allows) or -20, never higher than `teraz`.
int nice_dzwieku(int teraz, int dno) { return std::min(std::max({teraz - 11, dno, -20}), teraz); }

// Raises the calling thread (see dzwiek.h), trying what a privileged process
// may have, then what RLIMIT_NICE lets anyone have (down to 20 - limit).
void pierwszenstwo() {
  const auto ja = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int teraz = getpriority(PRIO_PROCESS, ja);
  if (errno) return;
  if (setpriority(PRIO_PROCESS, ja, nice_dzwieku(teraz, -20)) == 0) return;
  rlimit r{};
  if (getrlimit(RLIMIT_NICE, &r) != 0) return;
  const int dno = r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= 40 ? -20 : 20 - static_cast<int>(r.rlim_cur);
  if (const int mozna = nice_dzwieku(teraz, dno); mozna < teraz) setpriority(PRIO_PROCESS, ja, mozna);
}

// The output thread. Each pass mixes one period and writes it, waiting (10 ms
// at a time, so that the game's exit never waits on a stuck device) while the
// device is full. A sound card holds what was written and plays it at its own
// rate, so its room paces the writes; a device that takes everything at once
// and holds nothing (ALSA's null device, a file) is paced by the clock
// instead, at most a buffer ahead of real time. Fallen further behind than
// that buffer (the thread kept from running), it starts afresh from now, as a
// card does after an underrun, instead of rushing through what it missed.
void graj() {
  using zegar = std::chrono::steady_clock;
  pierwszenstwo();
  auto poczatek = zegar::now();
  long long zapisane = 0;  // frames written since poczatek
  const auto ramki = [&](zegar::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - poczatek).count() * czestotliwosc / 1000000;
  };
  const auto caly = static_cast<snd_pcm_sframes_t>(bufor);
  while (gra.load(std::memory_order_relaxed)) {
    const auto teraz = zegar::now();
    if (const snd_pcm_sframes_t wolne = snd_pcm_avail_update(pcm); wolne >= 0 && wolne < caly) {
      // The device holds audio: it plays in real time, and the clock starts
      // from what it holds (so a card's rate, a little off the clock's, never
      // drifts away from it).
      poczatek = teraz;
      zapisane = caly - wolne;
    }
    const long long minelo = ramki(teraz);
    if (zapisane < minelo - static_cast<long long>(bufor)) {
      poczatek = teraz;
      zapisane = 0;
    } else if (zapisane >= minelo + static_cast<long long>(bufor)) {
      const long long za_wczesnie = zapisane - minelo - static_cast<long long>(bufor) + 1;
      std::this_thread::sleep_for(std::chrono::microseconds(std::max(1000LL, za_wczesnie * 1000000 / czestotliwosc)));
      continue;
    }
    _mix_some_samples(reinterpret_cast<uintptr_t>(probki.data()), 0, ze_znakiem);
    const unsigned char *p = probki.data();
    snd_pcm_uframes_t zostalo = okres;
    while (zostalo > 0 && gra.load(std::memory_order_relaxed)) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, zostalo);
      if (n >= 0) {
        zostalo -= static_cast<snd_pcm_uframes_t>(n);
        p += n * bajty_ramki;
      } else if (n == -EAGAIN || n == -EINTR) {
        snd_pcm_wait(pcm, 10);
      } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
        // The device is gone: the period is dropped, and tried again in 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
      }
    }
    zapisane += static_cast<long long>(okres);
  }
}

int wykryj(int wejscie) {
  if (wejscie) return FALSE;
  snd_pcm_t *p = nullptr;
  if (snd_pcm_open(&p, urzadzenie(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return bez_bledu("Can not open card/pcm device"), FALSE;
  snd_pcm_close(p);
  return TRUE;
}

void zamknij() {
  if (pcm) snd_pcm_close(pcm);
  pcm = nullptr;
}

int ustaw(snd_pcm_hw_params_t *hw, bool szesnascie, bool stereo) {
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return bez_bledu("Can not set the pcm device's format");
  static constexpr snd_pcm_format_t formaty[2][2] = {{SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S8},
                                                     {SND_PCM_FORMAT_S16, SND_PCM_FORMAT_U16}};
  snd_pcm_format_t f = SND_PCM_FORMAT_UNKNOWN;
  for (snd_pcm_format_t k : formaty[szesnascie])
    if (snd_pcm_hw_params_test_format(pcm, hw, k) == 0) {
      f = k;
      break;
    }
  if (f == SND_PCM_FORMAT_UNKNOWN) return bez_bledu("Unsupported sample format");
  ze_znakiem = f == SND_PCM_FORMAT_S16 || f == SND_PCM_FORMAT_S8;
  bajty_ramki = (szesnascie ? 2 : 1) * (stereo ? 2 : 1);
  // The library's own settings for its ALSA driver, read alike: a period of
  // alsa_fragsize frames (by default the power of two that makes
  // alsa_numfrags periods about 100 ms), alsa_numfrags periods (5).
  unsigned okresy = static_cast<unsigned>(std::clamp(get_config_int("sound", "alsa_numfrags", 5), 2, 64));
  long chce = get_config_int("sound", "alsa_fragsize", 0);
  if (chce <= 0) {
    chce = 1;
    while (chce < static_cast<long>(czestotliwosc / 10 / okresy)) chce <<= 1;
  }
  okres = static_cast<snd_pcm_uframes_t>(std::min(chce, 1L << 16));
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, f) < 0 || snd_pcm_hw_params_set_channels(pcm, hw, stereo ? 2 : 1) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw, &czestotliwosc, nullptr) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm, hw, &okres, nullptr) < 0 ||
      snd_pcm_hw_params_set_periods_near(pcm, hw, &okresy, nullptr) < 0 || snd_pcm_hw_params(pcm, hw) < 0 ||
      snd_pcm_hw_params_get_period_size(hw, &okres, nullptr) < 0 ||
      snd_pcm_hw_params_get_buffer_size(hw, &bufor) < 0 || okres == 0)
    return bez_bledu("Can not set the pcm device's format");
  return 0;
}

int init(int wejscie, int glosy);
void wyjdz(int wejscie);

DIGI_DRIVER sterownik = {
    DIGI_ALSA, empty_string, empty_string, "ALSA", 0, 0, MIXER_MAX_SFX, MIXER_DEF_SFX,
    wykryj, init, wyjdz, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    _mixer_init_voice, _mixer_release_voice, _mixer_start_voice, _mixer_stop_voice, _mixer_loop_voice,
    _mixer_get_position, _mixer_set_position,
    _mixer_get_volume, _mixer_set_volume, _mixer_ramp_volume, _mixer_stop_volume_ramp,
    _mixer_get_frequency, _mixer_set_frequency, _mixer_sweep_frequency, _mixer_stop_frequency_sweep,
    _mixer_get_pan, _mixer_set_pan, _mixer_sweep_pan, _mixer_stop_pan_sweep,
    _mixer_set_echo, _mixer_set_tremolo, _mixer_set_vibrato,
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int init(int wejscie, int glosy) {
  if (wejscie) return bez_bledu("Input is not supported");
  if (snd_pcm_open(&pcm, urzadzenie(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm = nullptr;
    return bez_bledu("Can not open card/pcm device");
  }
  const bool szesnascie = _sound_bits != 8, stereo = _sound_stereo != 0;
  czestotliwosc = _sound_freq > 0 ? static_cast<unsigned>(_sound_freq) : 44100;
  snd_pcm_hw_params_t *hw = nullptr;
  snd_pcm_sw_params_t *sw = nullptr;
  int blad = snd_pcm_hw_params_malloc(&hw) < 0 || snd_pcm_sw_params_malloc(&sw) < 0
                 ? bez_bledu("Not enough memory for the pcm device's parameters")
                 : ustaw(hw, szesnascie, stereo);
  // Playback starts with the first period; the writes wait for room.
  if (blad == 0 && (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(pcm, sw, okres) < 0 ||
                    snd_pcm_sw_params_set_avail_min(pcm, sw, okres) < 0 || snd_pcm_sw_params(pcm, sw) < 0))
    blad = bez_bledu("Can not set the pcm device's format");
  if (hw) snd_pcm_hw_params_free(hw);
  if (sw) snd_pcm_sw_params_free(sw);
  sterownik.voices = glosy;
  if (blad == 0 && _mixer_init(static_cast<int>(okres) * (stereo ? 2 : 1), static_cast<int>(czestotliwosc), stereo,
                               szesnascie, &sterownik.voices) != 0)
    blad = bez_bledu("Can not init software mixer");
  if (blad != 0) {
    zamknij();
    return -1;
  }
  probki.assign(okres * static_cast<snd_pcm_uframes_t>(bajty_ramki), 0);
  uszprintf(opis, sizeof opis, get_config_text("ALSA, device '%s', %u Hz, in a thread of the game's own"),
            urzadzenie(), czestotliwosc);
  sterownik.desc = opis;
  snd_pcm_prepare(pcm);
  gra.store(true, std::memory_order_relaxed);
  try {
    watek = std::thread(graj);
  } catch (const std::system_error &) {
    gra.store(false, std::memory_order_relaxed);
    zamknij();
    _mixer_exit();
    return bez_bledu("Can not start the sound thread");
  }
  return 0;
}

void wyjdz(int wejscie) {
  if (wejscie) return;
  gra.store(false, std::memory_order_relaxed);
  if (watek.joinable()) watek.join();
  snd_pcm_drop(pcm);
  zamknij();
  _mixer_exit();
  sterownik.desc = empty_string;
}

// The system driver's list, with the game's ALSA output in place of the
// library's (same id, so "digi_card = ALSA" in allegro.cfg still chooses it),
// first, and the library's other drivers after it.
_DRIVER_INFO *(*lista_biblioteki)() = nullptr;
_DRIVER_INFO lista[24];

_DRIVER_INFO *lista_dzwieku() {
  int n = 0;
  lista[n++] = {DIGI_ALSA, &sterownik, TRUE};
  if (lista_biblioteki)
    for (const _DRIVER_INFO *d = lista_biblioteki(); d && d->id && n < 23; ++d)
      if (d->id != DIGI_ALSA) lista[n++] = *d;
  lista[n] = {0, nullptr, 0};
  return lista;
}

}  // namespace

void dzwiek_linuksa() {
  if (!system_driver || system_driver->id == SYSTEM_NONE) return;
  if (system_driver->digi_drivers != lista_dzwieku) {
    lista_biblioteki = system_driver->digi_drivers;
    system_driver->digi_drivers = lista_dzwieku;
  }
}
