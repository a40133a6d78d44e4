"""The game with a scaled picture (--scale): screenshots of its window, or of
the whole screen when fullscreen, and the 640x480 picture read back from them
so that the recognisers of screens.py work as at scale 1."""
import struct
import subprocess
import time

from harness import HEIGHT, WIDTH, Failure, Image, Session, check, run_quiet, wait_for


def from_xwd(blob):
    """An xwd capture of a 24-bit screen (32 bits a pixel, 8 bits a colour) as an
    Image, read here: ImageMagick takes a second for a 1920x1080 one."""
    f = struct.unpack(">25I", blob[:100])
    header, w, h, order, bpp, line, masks, ncolors = f[0], f[4], f[5], f[7], f[11], f[12], f[14:17], f[19]
    if bpp != 32 or masks != (0xFF0000, 0xFF00, 0xFF):
        ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=blob,
                             stdout=subprocess.PIPE, check=True).stdout
        return Image.from_ppm(ppm)
    start = header + 12 * ncolors
    px = b"".join(blob[start + y * line:start + y * line + 4 * w] for y in range(h))
    out = bytearray(3 * w * h)
    r, g, b = (2, 1, 0) if order == 0 else (1, 2, 3)  # bytes of a pixel, least significant first or last
    out[0::3], out[1::3], out[2::3] = px[r::4], px[g::4], px[b::4]
    return Image(w, h, bytes(out))


def _channels(data, step):
    """Every step-th pixel of a row of RGB bytes."""
    out = bytearray(3 * (len(data) // (3 * step)))
    for c in range(3):
        out[c::3] = data[c::3 * step]
    return bytes(out)


def enlarge(img, n):
    """img with every pixel an n x n block."""
    rows = []
    for y in range(img.h):
        row = img.data[3 * y * img.w:3 * (y + 1) * img.w]
        wide = bytearray(3 * img.w * n)
        for k in range(n):
            for c in range(3):
                wide[3 * k + c::3 * n] = row[c::3]
        rows.append(bytes(wide) * n)
    return Image(img.w * n, img.h * n, b"".join(rows))


def crop(img, x0, y0, w, h):
    return Image(w, h, img.region(x0, y0, x0 + w, y0 + h))


def reduce(img, n):
    """Every n-th pixel of every n-th line, from the top left one."""
    rows = [_channels(img.data[3 * y * img.w:3 * (y + 1) * img.w], n) for y in range(0, img.h, n)]
    return Image(img.w // n, img.h // n, b"".join(rows))


class Scaled(Session):
    """A session whose game shows the picture at scale n, in a window of
    640n x 480n or fullscreen on the whole screen, centred. shot() gives the
    640x480 picture (every n-th pixel) with the whole capture in .full and the
    picture's place in .place (x, y, n)."""

    def __init__(self, workdir, game, shots=None, screen="1920x1080x24"):
        super().__init__(workdir, game, shots, screen)
        w, h, _ = screen.split("x")
        self.screen_size = (int(w), int(h))
        self.n = 1
        self.fullscreen = False

    def expect(self, n, fullscreen):
        """The scale and display mode the game is to show next."""
        self.n, self.fullscreen = n, fullscreen
        self.win = None

    def size(self):
        return self.screen_size if self.fullscreen else (WIDTH * self.n, HEIGHT * self.n)

    def find_window(self, size=None):
        # Fullscreen, the screen-sized window must be the game's: no titled window left.
        if self.fullscreen and self.title_window_visible():
            return None
        return super().find_window(size or self.size())

    def capture(self):
        """The game's window (windowed) or the whole screen (fullscreen), as it is now."""
        args = ["-root"] if self.fullscreen else ["-id", self.win]
        xwd = run_quiet(["xwd", "-silent", *args], env=self.env)
        return from_xwd(xwd.stdout) if xwd.returncode == 0 else None

    def place(self):
        w, h = self.size()
        return ((w - WIDTH * self.n) // 2, (h - HEIGHT * self.n) // 2, self.n)

    def shot(self):
        check(self.alive(), "the game is not running:\n" + self.stderr_text())
        for attempt in range(3):
            t0 = time.monotonic()
            full = self.capture()
            t1 = time.monotonic()
            if full is not None and (full.w, full.h) == self.size():
                x, y, n = self.place()
                img = reduce(crop(full, x, y, WIDTH * n, HEIGHT * n), n)
                img.full, img.place, img.t = full, (x, y, n), (t0 + t1) / 2
                return img
            self.win = wait_for(self.find_window, 10, 0.1, f"the game's {self.size()} window")
            self.focus()
        raise Failure("cannot take a screenshot of the game's scaled picture")

    def picture(self, img):
        """The scaled picture alone, cut from a shot's capture."""
        x, y, n = img.place
        return crop(img.full, x, y, WIDTH * n, HEIGHT * n)

