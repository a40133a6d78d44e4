"""Drives the real game under a virtual X server and reads its screen.

Xvfb provides the display (24-bit, so the game's 16-bit colours come through
unchanged), xdotool finds the game's window and presses keys through the XTEST
extension, xwd and ImageMagick's convert take screenshots. The checks compare
screen regions with each other and with the game's own data files: an image
from data/ drawn in 16-bit colour is recognised pixel by pixel once both sides
are reduced to 5-6-5 bits per channel.

Every process started here is stopped again on every way out (normal return,
exception, SIGTERM from ctest's timeout).
"""
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 640, 480
MASK = (255, 0, 255)  # the library's mask colour: transparent in sprites and fonts


# Every deadline of the end-to-end and sound tests is multiplied by this
# factor: ZORKO_TIME_FACTOR=3 for a machine three times slower (or a sanitizer
# build). Deadlines only bound waits for what a test checks; a faster machine
# finishes sooner.
TIME_FACTOR = max(1.0, float(os.environ.get("ZORKO_TIME_FACTOR") or 1))


# The game's notice, not an error, when it finds no sound device.
NO_SOUND = "no sound device found; playing without sound"


def scaled(seconds):
    return seconds * TIME_FACTOR


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def log(*args):
    print(*args, flush=True)


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls predicate() until it returns a true value; returns that value.
    The timeout is scaled by TIME_FACTOR."""
    timeout = scaled(timeout)
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- images

_R5 = bytes(v & 0xF8 for v in range(256))
_G6 = bytes(v & 0xFC for v in range(256))


def key565(c):
    """A colour as the game's 16-bit display holds it (5, 6 and 5 bits kept), as one int."""
    return (c[0] & 0xF8) | (c[1] & 0xFC) << 8 | (c[2] & 0xF8) << 16


MASK_KEY = key565(MASK)


class Image:
    """An RGB image; pixels as a flat bytes object, 3 bytes per pixel."""

    def __init__(self, w, h, data):
        self.w, self.h, self.data = w, h, data
        self._keys = None

    @staticmethod
    def from_ppm(blob):
        # P6 header: magic, width, height, maxval, each followed by whitespace.
        fields, pos = [], 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        pos += 1
        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected PPM header from convert")
        w, h = int(fields[1]), int(fields[2])
        return Image(w, h, blob[pos:pos + 3 * w * h])

    @staticmethod
    def from_xwd(blob):
        """A 24-bit true-colour window dump of xwd, read here (no program to start
        on a busy machine); None for any other kind, which convert then reads."""
        import struct
        if len(blob) < 100:
            return None
        f = struct.unpack(">25I", blob[:100])
        (size, version, fmt, depth, w, h, _, order, _, _, _, bpp, line, _, rm, gm, bm,
         _, _, ncolors) = f[:20]
        if (version, fmt, depth, bpp, order, rm, gm, bm) != (7, 2, 24, 32, 0, 0xFF0000, 0xFF00, 0xFF) \
                or line != 4 * w:
            return None
        start = size + 12 * ncolors
        px = blob[start:start + 4 * w * h]
        if len(px) != 4 * w * h:
            return None
        out = bytearray(3 * w * h)
        out[0::3], out[1::3], out[2::3] = px[2::4], px[1::4], px[0::4]
        return Image(w, h, bytes(out))

    @staticmethod
    def load(path):
        """Reads any image that ImageMagick knows (BMP, PCX, PNG...)."""
        out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        return Image.from_ppm(out)

    def save_png(self, path):
        ppm = b"P6\n%d %d\n255\n" % (self.w, self.h) + self.data
        subprocess.run(["convert", "ppm:-", "-strip", "png:" + path], input=ppm, check=True)

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return (self.data[i], self.data[i + 1], self.data[i + 2])

    def keys(self):
        """The pixels as colour keys (see key565), one int each, computed once."""
        if self._keys is None:
            d, n = self.data, len(self.data) // 3
            out = bytearray(4 * n)
            out[0::4] = d[0::3].translate(_R5)
            out[1::4] = d[1::3].translate(_G6)
            out[2::4] = d[2::3].translate(_R5)
            self._keys = memoryview(out).cast("I")
            check(sys.byteorder == "little", "colour keys assume a little-endian machine")
        return self._keys

    def key_at(self, x, y):
        return self.keys()[y * self.w + x]

    def region(self, x0, y0, x1, y1):
        """Raw bytes of the rectangle [x0, x1) x [y0, y1), clipped to the image."""
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.w, x1), min(self.h, y1)
        rows = [self.data[3 * (y * self.w + x0):3 * (y * self.w + x1)] for y in range(y0, y1)]
        return b"".join(rows)

    def same_region(self, other, rect):
        return self.region(*rect) == other.region(*rect)

    def differing_pixels(self, other, rect):
        x0, y0, x1, y1 = rect
        a, b = self.region(*rect), other.region(*rect)
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def count_keys(self, keyset, rect):
        """How many pixels of the rectangle have a colour (see key565) in keyset."""
        x0, y0, x1, y1 = rect
        x0, x1 = max(0, x0), min(self.w, x1)
        k, n = self.keys(), 0
        for y in range(max(0, y0), min(self.h, y1)):
            n += sum(1 for v in k[y * self.w + x0:y * self.w + x1] if v in keyset)
        return n

    def key_positions(self, keyset, rect):
        """Where in the rectangle the pixels with a colour in keyset are."""
        x0, y0, x1, y1 = rect
        x0, x1 = max(0, x0), min(self.w, x1)
        k = self.keys()
        return [(x0 + i, y) for y in range(max(0, y0), min(self.h, y1))
                for i, v in enumerate(k[y * self.w + x0:y * self.w + x1]) if v in keyset]

    def find_keys(self, keyset, rect):
        """Bounding box (x0, y0, x1, y1, count) of the pixels with a colour in keyset."""
        x0, y0, x1, y1 = rect
        x0, x1 = max(0, x0), min(self.w, x1)
        k = self.keys()
        xs, ys, n = [], [], 0
        for y in range(max(0, y0), min(self.h, y1)):
            hits = [x for x, v in enumerate(k[y * self.w + x0:y * self.w + x1]) if v in keyset]
            if hits:
                xs += (hits[0], hits[-1])
                ys.append(y)
                n += len(hits)
        if n == 0:
            return None
        return (x0 + min(xs), ys[0], x0 + max(xs) + 1, ys[-1] + 1, n)

    def sprite_match(self, sprite, x, y):
        """Share (0..1) of the sprite's opaque pixels found at (x, y) on this image."""
        sk, k = sprite.keys(), self.keys()
        total = hit = 0
        for sy in range(sprite.h):
            for sx in range(sprite.w):
                v = sk[sy * sprite.w + sx]
                if v == MASK_KEY:
                    continue
                total += 1
                px, py = x + sx, y + sy
                if 0 <= px < self.w and 0 <= py < self.h and k[py * self.w + px] == v:
                    hit += 1
        return hit / total if total else 0.0


def keyset_of(images):
    """The colours (see key565) of every opaque pixel of the given images."""
    out = set()
    for img in images:
        out.update(img.keys())
    out.discard(MASK_KEY)
    return out


class Data:
    """The game's data files, read once, for recognising them on the screen."""

    def __init__(self, folder):
        self.folder = folder
        self._cache = {}

    def image(self, name):
        if name not in self._cache:
            self._cache[name] = Image.load(os.path.join(self.folder, name))
        return self._cache[name]

    def font_keys(self, name):
        """Colours of a font's glyphs: everything but the grid colour and the mask."""
        img = self.image(name)
        keys = keyset_of([img])
        keys.discard(img.key_at(0, 0))
        return keys


# ---------------------------------------------------------------- keyboard

class Keyboard:
    """Key presses through the XTEST extension, straight from this process
    (libX11 and libXtst come with xdotool): a key is down exactly as long as
    asked, with no program to start between press and release."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        check(self.dpy, f"cannot open display {display} for the keyboard")
        self.down = set()

    def send(self, name, press):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        check(code, f"no key code for {name}")
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if press else 0, 0)
        self.x11.XFlush(self.dpy)
        (self.down.add if press else self.down.discard)(name)

    def tap(self, name, hold):
        """Down, and up again `hold` seconds later as the X server counts them
        (XTEST's delay): a busy machine that keeps this process from running
        cannot stretch the press into two actions of the game."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        check(code, f"no key code for {name}")
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, max(1, round(hold * 1000)))
        self.x11.XFlush(self.dpy)

    def close(self):
        if self.dpy:
            for name in list(self.down):
                self.send(name, False)
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


# ---------------------------------------------------------------- processes

def _die_with_parent():
    # Runs in the child before exec: if the test is killed outright (SIGKILL
    # from a timeout), the kernel stops the X server and the game too.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def run_quiet(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


class Session:
    """One virtual X server, and the game processes started on it."""

    def __init__(self, workdir, game, shots=None, screen="1024x768x24"):
        self.workdir = workdir
        self.game_path = os.path.abspath(game)
        self.shots = shots
        self.screen = screen
        self.xvfb = None
        self.game = None
        self.tmp = tempfile.mkdtemp(prefix="zorko-e2e-")
        self.env = dict(os.environ)
        # The player's own settings file stays out of the tests: the game looks
        # for it in an empty folder.
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        self.win = None
        self.kbd = None
        self.game_args = []  # the game's command line options

    # -- X server
    def start_x(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"),
            start_new_session=True, preexec_fn=_die_with_parent)
        os.close(w)
        number = b""
        end = time.monotonic() + scaled(20)
        while not number.endswith(b"\n"):
            if time.monotonic() > end or self.xvfb.poll() is not None:
                raise Failure("Xvfb did not start: " + open(os.path.join(self.tmp, "xvfb.log")).read())
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        log("Xvfb on display", self.env["DISPLAY"])
        self.kbd = Keyboard(self.env["DISPLAY"])

    # -- the game
    def start_game(self, cwd=None, env=None, prefix=None):
        """Starts the game with game_args; prefix, when given, is a command that
        runs it (["ip", "netns", "exec", NS]: the router tests)."""
        self.out = open(os.path.join(self.tmp, "game.out"), "w+")
        self.err = open(os.path.join(self.tmp, "game.err"), "w+")
        self.game = subprocess.Popen([*(prefix or []), self.game_path, *self.game_args], cwd=cwd or self.workdir,
                                     env=env or self.env,
                                     stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent)
        self.win = None
        return self.game

    def stderr_text(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def game_lines(self):
        """The game's own stderr lines but its notice that it plays without sound
        (a machine without a sound device), and any sanitizer report of a
        sanitizer build. The sound library's own lines are left out."""
        return [l for l in self.stderr_text().splitlines()
                if (l.startswith("zorkovider:") and NO_SOUND not in l)
                or "Sanitizer" in l or "runtime error:" in l]

    def alive(self):
        return self.game is not None and self.game.poll() is None

    def wait_exit(self, timeout):
        timeout = scaled(timeout)
        try:
            return self.game.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the game did not end within {timeout} s")

    def stop_game(self):
        if self.game and self.game.poll() is None:
            self.game.kill()
            self.game.wait()
        self.game = None

    def close(self):
        if self.kbd:
            self.kbd.close()
            self.kbd = None
        self.stop_game()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        self.xvfb = None
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- X helpers
    def x(self, *args, check_rc=True):
        r = run_quiet(["xdotool", *args], env=self.env)
        if check_rc and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {r.stderr.decode().strip()}")
        return r.stdout.decode()

    def find_window(self, size=(WIDTH, HEIGHT)):
        """The visible 640x480 window (or another size) the game draws in (a child
        of a screen-sized window when fullscreen, the titled top-level window when
        windowed)."""
        r = run_quiet(["xdotool", "search", "--onlyvisible", "--name", "", "getwindowgeometry",
                       "--shell", "%@"], env=self.env)
        found, cur = [], {}
        for line in r.stdout.decode().splitlines():
            k, _, v = line.partition("=")
            cur[k] = v
            if k == "SCREEN":
                if (cur.get("WIDTH"), cur.get("HEIGHT")) == (str(size[0]), str(size[1])):
                    found.append(cur["WINDOW"])
                cur = {}
        return found[-1] if found else None

    def title_window_visible(self):
        """Whether the managed top-level window titled "Zorko Vider" is mapped (windowed
        mode). The fullscreen window carries the title too, but is override-redirect."""
        r = run_quiet(["xdotool", "search", "--onlyvisible", "--name", "^Zorko Vider$"], env=self.env)
        for win in r.stdout.decode().split():
            info = run_quiet(["xwininfo", "-id", win], env=self.env).stdout.decode()
            if "Override Redirect State: no" in info:
                return True
        return False

    def wait_window(self, timeout=20):
        def look():
            check(self.alive(), "the game ended before it showed a window:\n" + self.stderr_text())
            return self.find_window()
        self.win = wait_for(look, timeout, 0.1, "the game's 640x480 window")
        self.focus()
        return self.win

    def focus(self):
        # Without a window manager the keyboard follows the pointer (or an explicit focus).
        self.x("mousemove", "--window", self.win, "320", "240", check_rc=False)
        self.x("windowfocus", self.win, check_rc=False)

    def shot(self):
        """Screenshot of the game's 640x480 window, and the time it was taken."""
        check(self.alive(), "the game is not running:\n" + self.stderr_text())
        for attempt in range(3):
            t0 = time.monotonic()
            xwd = run_quiet(["xwd", "-silent", "-id", self.win], env=self.env)
            t1 = time.monotonic()
            if xwd.returncode == 0:
                img = Image.from_xwd(xwd.stdout)
                if img is None:
                    ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd.stdout,
                                         stdout=subprocess.PIPE, check=True).stdout
                    img = Image.from_ppm(ppm)
                if (img.w, img.h) == (WIDTH, HEIGHT):
                    img.t = (t0 + t1) / 2
                    return img
            # The window changes when the display mode is switched: look it up
            # again, unless the game has ended meanwhile (its window goes first).
            self.win = wait_for(lambda: self.find_window() or (not self.alive() and "ended"), 10, 0.1,
                                "the game's 640x480 window")
            check(self.win != "ended", "the game ended:\n" + self.stderr_text())
            self.focus()
        raise Failure("cannot take a screenshot of the game's window")

    def keep(self, img, name):
        """Stores a screenshot as an artefact."""
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            img.save_png(os.path.join(self.shots, name + ".png"))

    def keydown(self, key):
        self.kbd.send(key, True)

    def keyup(self, key):
        self.kbd.send(key, False)

    def tap(self, key, hold=0.1):
        """Presses a key long enough for one pass of the game's loop to see it and
        short enough (under the 200 ms pause that follows each action) to act once.
        Returns when the press has been sent; the X server releases the key."""
        self.kbd.tap(key, hold)

    def hold_until(self, key, predicate, timeout=3, what="the expected screen"):
        """Holds a key down until predicate(img) holds (for keys whose effect
        holding cannot overdo, such as Esc in a match); returns that screenshot."""
        self.keydown(key)
        try:
            return self.wait_screen(predicate, timeout, what)
        finally:
            self.keyup(key)

    def press(self, key, predicate, timeout=3, what="the expected screen"):
        """Taps a key on a still screen and waits for predicate(img) to hold. A
        key the game did not see (the screen stays exactly as it was) is tapped
        again: a busy machine may keep the game from running for a moment. The
        game draws within 0.2 s of a press it saw: after 2 s of an unchanged
        screen the press was missed, and a second tap cannot act twice."""
        before = self.shot()
        for attempt in range(3):
            self.tap(key)
            try:
                return self.wait_screen(predicate, 2.0, what, keep_failure=False)
            except Failure:
                if self.shot().data != before.data:
                    break
                log(f"   {key} had no effect, pressed again")
        return self.wait_screen(predicate, timeout, what)

    def wait_screen(self, predicate, timeout=5, what="the expected screen", keep_failure=True):
        """Takes screenshots until predicate(img) holds; returns that screenshot."""
        last = [None]

        def look():
            img = self.shot()
            last[0] = img
            return img if predicate(img) else None
        try:
            return wait_for(look, timeout, 0.05, what)
        except Failure:
            if keep_failure and last[0] is not None:
                self.keep(last[0], "failed-" + "".join(c if c.isalnum() else "_" for c in what)[:40])
            raise


def kill_on_term():
    """ctest's timeout sends SIGTERM (then SIGKILL): turn it into an exception so that
    the with-blocks stop Xvfb and the game."""
    def handler(signum, frame):
        raise SystemExit(f"stopped by signal {signum}")
    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGINT, handler)


def main(cases, argv=None):
    """Runs named cases in order: main(cases) from a test script. Options:
    --game PATH (the executable), --workdir DIR (the folder holding data/),
    --shots DIR (where screenshots are kept)."""
    import argparse
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--workdir", default=".")
    p.add_argument("--shots")
    p.add_argument("only", nargs="*")
    a = p.parse_args(argv)
    kill_on_term()
    return run_cases([(n, fn) for n, fn in cases if not a.only or n in a.only], a)


def run_cases(cases, a):
    """Runs (name, function) cases in order, each given the parsed options;
    logs each one's outcome and returns the exit status: 1 if any failed."""
    failed = []
    for name, fn in cases:
        log(f"== {name}")
        t = time.monotonic()
        try:
            fn(a)
            log(f"   ok ({time.monotonic() - t:.1f} s)")
        except Failure as e:
            log(f"   FAILED: {e}")
            failed.append(name)
    if failed:
        log("failed:", ", ".join(failed))
        return 1
    return 0
