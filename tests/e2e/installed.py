"""Checks shared by the tests of an installed game (install_test.py, package_test.py):
the installed files against the desktop's validators, the game reaching its main
menu from a given place, its window's class and icon as the X server holds them,
and its music heard through the recording set-up of tests/patches/record-env.sh."""
import ctypes
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "sound"))
from harness import Image, check, kill_on_term, log, run_cases, run_quiet, wait_for  # noqa: E402
from recording import Recording  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)
METAINFO = "share/metainfo/example.brantsoft.zorkovider.metainfo.xml"
HEARD = 0.02     # RMS level that counts as sound (music measures 0.1 to 0.3)
SILENT = 0.002   # at most this counts as silence (the library mixes exact zeros)


def run(args, **kw):
    """Runs a tool; returns (status, stdout + stderr as text)."""
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    return r.returncode, r.stdout.decode(errors="replace")


def validate_installed(prefix):
    """The desktop entry, AppStream metadata, manual page and icons under an install prefix."""
    desktop = os.path.join(prefix, "share/applications/zorkovider.desktop")
    rc, out = run(["desktop-file-validate", desktop])
    log(f"   desktop-file-validate: status {rc} {out.strip()}")
    check(rc == 0 and not out.strip(), f"desktop-file-validate on {desktop}: {out}")
    entry = open(desktop).read()
    check(re.search(r"^Categories=Game;ArcadeGame;$", entry, re.M), "the desktop entry's categories")
    check(re.search(r"^Exec=zorkovider --desktop$", entry, re.M), "the desktop entry does not start zorkovider --desktop")

    rc, out = run(["appstreamcli", "validate", "--no-net", os.path.join(prefix, METAINFO)])
    log("   appstreamcli validate: status %d, %s" % (rc, out.strip().replace("\n", " / ")))
    problems = [l for l in out.splitlines() if re.match(r"[EW]:", l)]
    check(rc == 0 and not problems, f"appstreamcli validate: {out}")

    man = os.path.join(prefix, "share/man/man6/zorkovider.6")
    man = man if os.path.exists(man) else man + ".gz"
    r = run_quiet(["man", "--warnings", "-P", "cat", "-l", man], env=dict(os.environ, MANWIDTH="80"))
    page = re.sub(".\b", "", r.stdout.decode(errors="replace"))  # bold and underline by overstriking
    check(r.returncode == 0 and not r.stderr.strip(), f"man {man}: {r.stderr.decode(errors='replace')}")
    for section in ("CONTROLS", "SCORING", "OPTIONS", "FILES", "ENVIRONMENT"):
        check(section in page, f"the manual page has no {section} section")

    for size in ICON_SIZES:
        png = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/zorkovider.png")
        check(os.path.exists(png), f"no icon at {png}")
        img = Image.load(png)
        check((img.w, img.h) == (size, size), f"{png} is {img.w}x{img.h}")


def wait_menu(s, look, what):
    """Waits for the game's window and its main menu with "1 Player" highlighted."""
    s.wait_window(30)
    img = s.wait_screen(lambda img: look.main_menu(img, 1), 30, f"the main menu ({what})")
    check(not s.game_lines(), f"{what}: the game reported: " + "; ".join(s.game_lines()))
    return img


# ---------------------------------------------------------------- the window

class _Xlib:
    """Just enough of libX11 to read a pixmap back from the server."""

    def __init__(self, display):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.encode())
        check(self.dpy, f"cannot open display {display}")

    def pixels(self, drawable):
        """(width, height, rows of pixel values) of a pixmap."""
        root, px, py = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        ok = self.x.XGetGeometry(self.dpy, drawable, ctypes.byref(root), ctypes.byref(px), ctypes.byref(py),
                                 ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        check(ok, f"pixmap {drawable:#x} is unknown to the X server")
        img = self.x.XGetImage(self.dpy, drawable, 0, 0, w.value, h.value, 0xFFFFFFFF, 2)  # ZPixmap
        check(img, f"cannot read pixmap {drawable:#x}")
        return w.value, h.value, [[self.x.XGetPixel(img, x, y) for x in range(w.value)] for y in range(h.value)]

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def check_window_identity(s, icon_png):
    """The game's top-level window has the class "zorkovider", "Zorkovider" and, as its
    icon, the picture of icon_png (32x32): the icon's pixmap and mask are read back from
    the X server and compared pixel by pixel."""
    r = run_quiet(["xdotool", "search", "--classname", "^zorkovider$"], env=s.env)
    wins = r.stdout.decode().split()
    check(wins, "no window of class name zorkovider")
    out = run_quiet(["xprop", "-id", wins[0], "WM_CLASS", "WM_HINTS"], env=s.env).stdout.decode()
    log("   " + out.strip().replace("\n", "\n   "))
    check('WM_CLASS(STRING) = "zorkovider", "Zorkovider"' in out, "the window's class is not zorkovider")
    icon = re.search(r"bitmap id # to use for icon: (0x[0-9a-f]+)", out)
    mask = re.search(r"bitmap id # of mask for icon: (0x[0-9a-f]+)", out)
    check(icon and mask, "the window has no icon with a mask")
    want = Image.load(icon_png)
    alpha = Image.from_ppm(subprocess.run(["convert", icon_png, "-alpha", "extract", "-depth", "8", "ppm:-"],
                                          check=True, stdout=subprocess.PIPE).stdout)
    x = _Xlib(s.env["DISPLAY"])
    try:
        w, h, colours = x.pixels(int(icon.group(1), 16))
        mw, mh, bits = x.pixels(int(mask.group(1), 16))
    finally:
        x.close()
    check((w, h) == (mw, mh) == (want.w, want.h), f"the icon is {w}x{h} (mask {mw}x{mh}), want {want.w}x{want.h}")
    wrong = 0
    for y in range(h):
        for x_ in range(w):
            shown = bits[y][x_] != 0
            opaque = alpha.px(x_, y)[0] > 0
            r_, g, b = want.px(x_, y)
            if shown != opaque or (shown and colours[y][x_] & 0xFFFFFF != (r_ << 16 | g << 8 | b)):
                wrong += 1
    log(f"   window icon {w}x{h}: {wrong} pixels differ from {os.path.basename(icon_png)}")
    check(wrong == 0, f"the window's icon is not {icon_png}: {wrong} pixels differ")


# ---------------------------------------------------------------- music

def music_heard(s, look, wav, what):
    """With the game on its main menu and recorded into wav (a fresh recording
    started with the game): once the start sound is over and the menu is quiet,
    Enter on "1 Player" starts a match, whose tune must be heard in every quarter
    second from 0.7 s to 2.2 s after Enter. Player one stands still meanwhile and
    makes no sound of his own."""
    rec = Recording(wav).start()
    try:
        def quiet():
            t = time.monotonic()
            return rec.seconds(t - 0.5, t) >= 0.3 and rec.level(t - 0.5, t) <= SILENT
        wait_for(quiet, 15, 0.05, f"a quiet main menu after the start sound ({what})")
        t_m = time.monotonic()
        s.press("Return", look.in_match, 5, "a match")
        wait_for(lambda: (rec.last_time() or 0) >= t_m + 2.3, 10, 0.05, "2.3 s of the match recorded")
        levels = rec.levels(t_m + 0.7, t_m + 2.2, 0.25)
        log(f"   {what}: match tune per 0.25 s: " + " ".join(f"{v:.3f}" for v in levels)
            + f" (the recording looked at every {rec.longest_wait * 1000:.0f} ms at worst)")
        check(len(levels) == 6 and min(levels) >= HEARD,
              f"{what}: no music in the match (levels {levels}); the patch index was not used")
    finally:
        rec.stop()
    sound_thread_raised(s, what)


def thread_nice(pid):
    """The nice value of each of the process's threads, by thread id (threads
    that end meanwhile left out)."""
    nice = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                nice[int(tid)] = int(f.read().rsplit(")", 1)[1].split()[16])  # field 19, counted after the name
        except OSError:
            pass
    return nice


def sound_thread_raised(s, what):
    """The game's threads' nice values: the library's background thread, which
    mixes the sound, 11 steps above the game's own where the system allows it
    (root, or a resource limit that reaches that far), all others as started."""
    nice = thread_nice(s.game.pid)
    base = nice[s.game.pid]
    limit = resource.getrlimit(resource.RLIMIT_NICE)[0]
    floor = -20 if os.geteuid() == 0 or limit == resource.RLIM_INFINITY else 20 - min(limit, 40)
    want = min(base, max(base - 11, floor))
    raised = sorted(n for tid, n in nice.items() if n != base)
    log(f"   {what}: threads' nice values {sorted(nice.values())}")
    check(raised == ([want] if want != base else []),
          f"{what}: the sound's thread should run at nice {want}, the rest at {base}: {sorted(nice.values())}")


# ---------------------------------------------------------------- running

def run_installed(cases, a, prepare):
    """Runs the chosen cases (a.only) in a temporary folder that is removed afterwards:
    a.tmp, with a.empty an empty folder in it to start the game from. prepare(a) sets the
    installed game up first. Takes the recording's WAV file from RECORD_WAV."""
    a.wav = os.environ.get("RECORD_WAV")
    check(a.wav, "run me through recorded.sh")
    kill_on_term()
    a.tmp = tempfile.mkdtemp(prefix="zorko-installed-")
    try:
        a.empty = os.path.join(a.tmp, "empty")
        os.mkdir(a.empty)
        prepare(a)
        return run_cases([c for c in cases if not a.only or c[0] in a.only], a)
    finally:
        shutil.rmtree(a.tmp, ignore_errors=True)
