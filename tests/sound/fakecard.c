/* A sound card for the tests: an ALSA external PCM plugin that plays in real
 * time, at its own rate, as a card's crystal does: `factor` times the
 * monotonic clock's (1.01: one per cent fast). It takes 16-bit stereo at
 * 44,100 Hz, holds what is written in a ring buffer as a card does, and
 * counts underruns: moments when it had played everything written. What it
 * has played and its underruns go to the file `log`, rewritten after every
 * period played, as "played FRAMES underruns N".
 *
 * Loaded through an .asoundrc such as
 *   pcm_type.zorko_fakecard { lib "/path/to/libasound_module_pcm_zorko_fakecard.so" }
 *   pcm.!default { type zorko_fakecard factor 1.01 log "/tmp/card.log" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  double factor;
  char *log;
  int timer;                   /* ticks every millisecond: the poll descriptor */
  struct timespec start;       /* when playing (re)started */
  snd_pcm_uframes_t base;      /* frames played before that */
  snd_pcm_uframes_t written;   /* frames written in all */
  snd_pcm_uframes_t played;    /* frames played in all */
  snd_pcm_uframes_t noted;     /* played, as last written to the log */
  long underruns;
  int running;
} card_t;

static double seconds_since(const struct timespec *t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - t->tv_sec) + (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

static void note(card_t *c) {
  FILE *f = fopen(c->log, "w");
  if (!f) return;
  fprintf(f, "played %lu underruns %ld\n", (unsigned long)c->played, c->underruns);
  fclose(f);
  c->noted = c->played;
}

static int card_start(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &c->start);
  c->base = c->played;
  c->running = 1;
  return 0;
}

static int card_stop(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  c->running = 0;
  note(c);
  return 0;
}

/* Where the card is in its ring buffer; an underrun once it has played all
 * that was written. */
static snd_pcm_sframes_t card_pointer(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  if (c->running) {
    snd_pcm_uframes_t at = c->base + (snd_pcm_uframes_t)(seconds_since(&c->start) * io->rate * c->factor);
    if (at >= c->written) {
      c->played = c->written;
      c->running = 0;
      c->underruns++;
      note(c);
      return -EPIPE;
    }
    c->played = at;
    if (c->played - c->noted >= io->period_size) note(c);
  }
  return (snd_pcm_sframes_t)(c->played % io->buffer_size);
}

static snd_pcm_sframes_t card_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  (void)areas;
  (void)offset;
  card_t *c = io->private_data;
  c->written += size;
  return (snd_pcm_sframes_t)size;
}

static int card_prepare(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  c->running = 0;
  c->written = c->played;  /* what was not played is dropped */
  return 0;
}

static int card_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                             unsigned short *revents) {
  card_t *c = io->private_data;
  uint64_t ticks;
  (void)nfds;
  if (pfd[0].revents & POLLIN) (void)!read(c->timer, &ticks, sizeof ticks);
  *revents = snd_pcm_avail_update(io->pcm) >= (snd_pcm_sframes_t)io->period_size ? POLLOUT : 0;
  return 0;
}

static int card_close(snd_pcm_ioplug_t *io) {
  card_t *c = io->private_data;
  note(c);
  close(c->timer);
  free(c->log);
  free(c);
  return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = card_start,
    .stop = card_stop,
    .pointer = card_pointer,
    .transfer = card_transfer,
    .prepare = card_prepare,
    .poll_revents = card_poll_revents,
    .close = card_close,
};

SND_PCM_PLUGIN_DEFINE_FUNC(zorko_fakecard) {
  snd_config_iterator_t i, next;
  double factor = 1.0;
  const char *log = "/dev/null";
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "factor")) {
      const char *s;
      if (snd_config_get_real(n, &factor) < 0 && snd_config_get_string(n, &s) == 0) factor = atof(s);
      continue;
    }
    if (!strcmp(id, "log")) {
      snd_config_get_string(n, &log);
      continue;
    }
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;

  card_t *c = calloc(1, sizeof *c);
  if (!c) return -ENOMEM;
  c->factor = factor;
  c->log = strdup(log);
  c->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
  struct itimerspec every = {{0, 1000000}, {0, 1000000}};
  timerfd_settime(c->timer, 0, &every, NULL);
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "zorko fake card";
  c->io.callback = &callbacks;
  c->io.private_data = c;
  c->io.poll_fd = c->timer;
  c->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->timer);
    free(c->log);
    free(c);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
  snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, 44100, 44100);
  snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 65536);
  snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(zorko_fakecard);
