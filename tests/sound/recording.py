"""Follows the WAV file that ALSA's "file" plugin writes while the game plays
(see tests/patches/record-env.sh) and measures what was played when.

The plugin writes the game's output as it is played, in real time: reading the
file's new bytes every few milliseconds gives each stretch of audio the time at
which it was played. The file is written again from the start each time the
game opens the sound device (at start-up and at every "Sound On"), and is not
written at all while the sound drivers are removed: the follower notices the
restart (the file got shorter) and carries on from its header.

Everything here uses the standard library only (wave, array): no numpy.
"""
import array
import math
import os
import sys
import threading
import time
import wave

RATE = 44100          # the plug in record-env.sh forces 44,100 Hz ...
CHANNELS = 2          # ... stereo ...
FRAME = 2 * CHANNELS  # ... signed 16-bit little-endian
HEADER = 44           # the plugin's WAV header
FULL = 32768.0


class Chunk:
    __slots__ = ("start", "t", "samples", "opening")

    def __init__(self, start, t, samples, opening):
        self.start = start        # when its first sample was played, at the earliest
        self.t = t                # when it was read: just after it was played
        self.samples = samples    # array('h'), interleaved left/right
        self.opening = opening    # the device had just been opened again

    def part(self, t0, t1):
        """The samples played between t0 and t1. A chunk read after a long wait
        of the follower's (a busy machine keeps a test's thread from running
        too) was played over that wait, in real time, so its samples are spread
        evenly from start to t; one read at once counts at t."""
        if self.t <= self.start:
            return self.samples if t0 < self.t <= t1 else self.samples[:0]
        a, b = max(t0, self.start), min(t1, self.t)
        if b <= a:
            return self.samples[:0]
        frames = len(self.samples) // CHANNELS
        span = self.t - self.start
        i = round((a - self.start) / span * frames) * CHANNELS
        j = round((b - self.start) / span * frames) * CHANNELS
        return self.samples[i:j]


class Recording:
    """A background thread that reads the recording as it grows."""

    def __init__(self, path, interval=0.02):
        self.path = path
        self.interval = interval
        self.chunks = []
        self.openings = []   # times at which the file was (re)started
        self.lock = threading.Lock()
        self._stop = threading.Event()
        self._offset = None
        self._restart = True
        self._looked = None  # when the file was last looked at
        self.longest_wait = 0.0  # the follower's longest time between two looks
        self.frames = 0      # frames read in all, over every opening of the device
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def running(self):
        return self._thread.is_alive()

    def stop(self):
        self._stop.set()
        self._thread.join()
        self._poll()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _run(self):
        while not self._stop.is_set():
            self._poll()
            time.sleep(self.interval)

    def _poll(self):
        try:
            size = os.path.getsize(self.path)
        except OSError:
            return
        now = time.monotonic()
        looked, self._looked = self._looked, now
        if looked is not None:
            self.longest_wait = max(self.longest_wait, now - looked)
        if self._offset is None or size < self._offset:
            # A new file, or the old one written again from its start.
            self._offset = HEADER
            self._restart = True
            with self.lock:
                self.openings.append(now)
        end = HEADER + (size - HEADER) // FRAME * FRAME
        if end <= self._offset:
            return
        with open(self.path, "rb") as f:
            f.seek(self._offset)
            blob = f.read(end - self._offset)
        blob = blob[:len(blob) // FRAME * FRAME]
        if not blob:
            return
        self._offset += len(blob)
        a = array.array("h")
        a.frombytes(blob)
        if sys.byteorder != "little":
            a.byteswap()
        # Played in real time, just before now, and after the last look.
        start = now - len(a) / (RATE * CHANNELS)
        if looked is not None and not self._restart:
            start = max(start, looked)
        with self.lock:
            self.chunks.append(Chunk(start, now, a, self._restart))
            self.frames += len(blob) // FRAME
        self._restart = False

    # -- queries, by the wall-clock times of time.monotonic()
    def samples(self, t0, t1):
        """Interleaved samples played between t0 and t1 (empty if the device was closed)."""
        out = array.array("h")
        with self.lock:
            for c in self.chunks:
                if c.start < t1 and c.t > t0:
                    out.extend(c.part(t0, t1))
        return out

    def seconds(self, t0, t1):
        """How many seconds of audio were played between t0 and t1."""
        return len(self.samples(t0, t1)) / (RATE * CHANNELS)

    def level(self, t0, t1):
        """RMS level (0..1) of what was played between t0 and t1; 0 if nothing was."""
        return rms(self.samples(t0, t1))

    def levels(self, t0, t1, step):
        """Levels of consecutive windows of `step` seconds from t0 to t1."""
        out = []
        t = t0
        while t + step <= t1 + 1e-9:
            out.append(self.level(t, t + step))
            t += step
        return out

    def forget_before(self, t):
        """Drops what was played before t (long runs keep memory bounded)."""
        with self.lock:
            self.chunks = [c for c in self.chunks if c.t > t]

    def caught_up(self):
        """Whether every whole frame the file holds now has been read."""
        try:
            size = os.path.getsize(self.path)
        except OSError:
            return self._offset is None
        offset = self._offset
        return offset is not None and HEADER + (size - HEADER) // FRAME * FRAME <= offset

    def openings_between(self, t0, t1):
        with self.lock:
            return [t for t in self.openings if t0 < t <= t1]

    def last_time(self):
        with self.lock:
            return self.chunks[-1].t if self.chunks else None


def block_levels(samples, seconds):
    """Levels of consecutive blocks of the given length, by position in the audio."""
    n = int(seconds * RATE) * CHANNELS
    return [rms(samples[i:i + n]) for i in range(0, len(samples) - n + 1, n)]


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(x * x for x in samples) / len(samples)) / FULL


def mono(samples, factor=1):
    """Left and right averaged, then every `factor` frames averaged into one
    (a crude low-pass and decimation): floats."""
    n = len(samples) // (CHANNELS * factor)
    out = [0.0] * n
    step = CHANNELS * factor
    for i in range(n):
        out[i] = sum(samples[i * step:(i + 1) * step]) / step
    return out


def load_wav_mono(path, factor=1):
    """A 16-bit WAV file as floats, mono, decimated by `factor`."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit")
        ch, rate = w.getnchannels(), w.getframerate()
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        a.byteswap()
    if ch == 1:
        a2 = array.array("h")
        for x in a:
            a2.append(x)
            a2.append(x)
        a = a2
    return rate, mono(a, factor)


def best_match(signal, template):
    """Largest normalised cross-correlation (-1..1) of the template with any
    stretch of the signal, and the offset where it is found."""
    m = len(template)
    if len(signal) < m or m == 0:
        return 0.0, -1
    tmean = sum(template) / m
    t = [x - tmean for x in template]
    tnorm = math.sqrt(sum(x * x for x in t))
    if tnorm == 0:
        return 0.0, -1
    # Running sums for the signal windows' mean and energy.
    s = signal
    wsum = sum(s[:m])
    wsq = sum(x * x for x in s[:m])
    best, where = -2.0, -1
    for k in range(len(s) - m + 1):
        if k:
            a, b = s[k - 1], s[k + m - 1]
            wsum += b - a
            wsq += b * b - a * a
        var = wsq - wsum * wsum / m
        if var <= 1e-9:
            continue
        # sum((s - mean_s) * t) == sum(s * t) since t sums to zero.
        dot = sum(map(float.__mul__, s[k:k + m], t))
        c = dot / (math.sqrt(var) * tnorm)
        if c > best:
            best, where = c, k
    return max(best, 0.0), where
