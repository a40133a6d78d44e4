#!/usr/bin/env python3
"""The game started as the desktop entry starts it (its Exec line) on a 1920x1080
virtual screen: fullscreen with the picture at the largest whole scale, centred
on black; little CPU in its main menu; and its visible fullscreen window
carries the class the entry's StartupWMClass names, the game's title and its
icon."""
import os
import re
import shlex
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from harness import Data, Image, check, log, main, run_quiet, wait_for  # noqa: E402
from scale_test import black_outside, blocks  # noqa: E402
from scaled import Scaled  # noqa: E402
from screens import Look  # noqa: E402

SCREEN = "1920x1080x24"
ENTRY = os.path.join(here, "..", "..", "packaging", "zorkovider.desktop")
CPU_WINDOW = 5.0   # seconds of the menu whose CPU time is measured
CPU_LIMIT = 0.10   # of one core, all the game's threads


def entry_field(entry, key):
    m = re.search(rf"^{key}=(.*)$", entry, re.M)
    check(m, f"the desktop entry has no {key}")
    return m.group(1)


def cpu_seconds(pid):
    """User and system CPU time of the whole process (all threads) so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def top_level_windows(s):
    """(id, width, height, viewable, override-redirect) of each child of the root window."""
    out = run_quiet(["xwininfo", "-root", "-children"], env=s.env).stdout.decode()
    wins = []
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+", out, re.M):
        info = run_quiet(["xwininfo", "-id", m.group(1)], env=s.env).stdout.decode()
        wins.append((m.group(1), int(m.group(2)), int(m.group(3)), "IsViewable" in info,
                     "Override Redirect State: yes" in info))
    return wins


def net_wm_icon(s, win):
    """The _NET_WM_ICON property of a window as a list of numbers."""
    out = run_quiet(["xprop", "-id", win, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON"],
                    env=s.env).stdout.decode()
    check(out.startswith("_NET_WM_ICON="), f"the window has no _NET_WM_ICON: {out.strip()}")
    return [int(v) for v in out.split("=", 1)[1].split(",")]


def icon_argb(png):
    """The icon drawn by the art generator, as 0xAARRGGBB pixels, transparent ones 0."""
    img = Image.load(png)
    alpha = subprocess.run(["convert", png, "-alpha", "extract", "-depth", "8", "gray:-"], check=True,
                           stdout=subprocess.PIPE).stdout
    px = []
    for y in range(img.h):
        for x in range(img.w):
            r, g, b = img.px(x, y)
            px.append(0xFF000000 | r << 16 | g << 8 | b if alpha[y * img.w + x] else 0)
    return img.w, img.h, px


def desktop(a):
    entry = open(ENTRY).read()
    command = shlex.split(entry_field(entry, "Exec"))
    check(command[0] == "zorkovider", f"the desktop entry starts {command[0]}")
    wm_class = entry_field(entry, "StartupWMClass")
    log(f"   Exec={' '.join(command)}, StartupWMClass={wm_class}")
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Scaled(a.workdir, a.game, a.shots, SCREEN) as s:
        # The built executable in the place of the installed one, with the entry's options.
        s.game_args = command[1:]
        s.expect(2, True)
        s.start_x()
        s.start_game()
        s.wait_window(30)
        img = s.wait_screen(lambda img: look.main_menu(img, 1), 30, "the main menu fullscreen at scale 2")
        s.keep(img.full, "desktop_menu")

        # 1920x1080: scale 2, a 1280x960 picture at (320, 60), black around it.
        check(img.place == (320, 60, 2), f"picture placed at {img.place}")
        check(blocks(s, img), "the picture is not made of 2x2 blocks")
        check(black_outside(img), "the screen around the picture is not black")
        check(not s.game_lines(), "the game reported: " + "; ".join(s.game_lines()))

        # The menu waiting for a key: the CPU time the whole process takes over
        # a few seconds, against the time that passed. Other programs on a busy
        # machine add to a frame's CPU time (its caches taken, its cores
        # slowed): the least of up to three such windows is the game's own.
        pid = s.game.pid
        shares = []
        while len(shares) < 3 and (not shares or min(shares) >= CPU_LIMIT):
            c0, t0 = cpu_seconds(pid), time.monotonic()
            time.sleep(CPU_WINDOW)
            c1, t1 = cpu_seconds(pid), time.monotonic()
            shares.append((c1 - c0) / (t1 - t0))
            log(f"   main menu: {c1 - c0:.2f} s of CPU in {t1 - t0:.2f} s: {100 * shares[-1]:.1f} % of a core")
        share = min(shares)
        check(share < CPU_LIMIT, f"the main menu takes {100 * share:.1f} % of a core, want under {100 * CPU_LIMIT:.0f} %")
        after = s.shot()
        check(after.data == img.data, "the main menu changed while nobody pressed a key")

        # The one visible window: the screen-sized fullscreen one, with the class,
        # title and icon where desktops look for them.
        visible = [w for w in top_level_windows(s) if w[3]]
        log(f"   visible top-level windows: {visible}")
        check(len(visible) == 1 and visible[0][1:3] == (1920, 1080), f"visible top-level windows: {visible}")
        win = visible[0][0]
        props = run_quiet(["xprop", "-id", win, "-notype", "WM_CLASS", "WM_NAME", "_NET_WM_NAME"],
                          env=s.env).stdout.decode()
        log("   " + props.strip().replace("\n", "\n   "))
        check(f'WM_CLASS = "zorkovider", "{wm_class}"' in props,
              f"the visible window's class does not match StartupWMClass={wm_class}")
        check('WM_NAME = "Zorko Vider"' in props, "the visible window has no title")
        check('_NET_WM_NAME = "Zorko Vider"' in props, "the visible window has no _NET_WM_NAME")
        w, h, want = icon_argb(os.path.join(a.workdir, "icons", "zorkovider-32.png"))
        icon = net_wm_icon(s, win)
        check(icon[:2] == [w, h] and len(icon) == 2 + w * h, f"_NET_WM_ICON holds {icon[:2]}, {len(icon)} numbers")
        wrong = sum(1 for got, px in zip(icon[2:], want) if got != px)
        log(f"   _NET_WM_ICON {w}x{h}: {wrong} pixels differ from zorkovider-32.png")
        check(wrong == 0, f"the visible window's _NET_WM_ICON is not the game's icon: {wrong} pixels differ")


if __name__ == "__main__":
    sys.exit(main([("desktop", desktop)]))
