#!/usr/bin/env python3
"""Display benchmark: how fast the game's loops show frames against the
display's own limit, and what CPU they take, on one virtual X screen
(Xvfb, 24-bit, 1920x1080).

Measured, each over the same number of seconds:
  - the bare limit: bench/bare.cpp copying a 640x480 16-bit picture to a
    640x480 window as fast as it can (at scale 2: 1280x960 to 1280x960);
  - the game's main menu loop and a match's frame loop (the real executable,
    player one holding Right on the right trampoline to stay alive), in a
    window at scale 1 and at --scale 2;
  - the same two loops with --fps 60: CPU and the spread of frame intervals.
Frames are counted by bench/frames.c, loaded into each program with
LD_PRELOAD: the end time of every copy to the screen. CPU is the whole
process's, all threads (/proc/PID/task/*/schedstat). Everything is measured
in rounds, and each row shows its median round: the machine's other work
moves single runs a lot.

    cmake --build build --target zorkovider zorko_bare zorko_frames
    python3 bench/display.py --build build [--seconds 5] [--rounds 3]

Needs Xvfb, xdotool, xwd (x11-apps) and python3, as the end-to-end tests do.
"""
import argparse
import glob
import os
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from harness import Data, Failure, _die_with_parent, check, kill_on_term, log, wait_for  # noqa: E402
from scaled import Scaled  # noqa: E402
from screens import Look  # noqa: E402

SCREEN = "1920x1080x24"
CAP = 60


class Frames:
    """The frame times that bench/frames.c writes into a file."""

    def __init__(self, path):
        self.path = path

    def reset(self):
        """Before a program starts: no frames yet."""
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass

    def count(self):
        try:
            with open(self.path, "rb") as f:
                return struct.unpack("<q", f.read(8))[0]
        except (OSError, struct.error):
            return 0

    def times(self, first, last):
        """Times (ns) of frames first..last-1 (0-based)."""
        with open(self.path, "rb") as f:
            f.seek(8 * (first + 1))
            n = last - first
            return struct.unpack(f"<{n}q", f.read(8 * n))


def cpu_ns(pid):
    """CPU time of the whole process so far, all its threads, in nanoseconds."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def measure(pid, frames, seconds):
    c0, n0, t0 = cpu_ns(pid), frames.count(), time.monotonic()
    time.sleep(seconds)
    c1, n1, t1 = cpu_ns(pid), frames.count(), time.monotonic()
    check(n1 - n0 > 1, "no frames were shown while measuring")
    ts = frames.times(n0, n1)
    gaps = [(b - a) / 1e6 for a, b in zip(ts, ts[1:])]
    return {"fps": (n1 - n0) / (t1 - t0), "cpu": (c1 - c0) / 1e9 / (t1 - t0),
            "cpu_frame_ms": (c1 - c0) / 1e6 / (n1 - n0), "gaps": gaps}


def env_for(session, frames_path, lib):
    return dict(session.env, LD_PRELOAD=lib, ZORKO_FRAMES=frames_path)


def bare(session, a, n, frames):
    env = env_for(session, frames.path, a.lib)
    frames.reset()
    p = subprocess.Popen([a.bare, "--scale", str(n)], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    try:
        wait_for(lambda: frames.count() > 100 or p.poll() is not None, 20, what="the bare program's frames")
        check(p.poll() is None, f"the bare program ended with status {p.returncode}")
        return measure(p.pid, frames, a.seconds)
    finally:
        p.kill()
        p.wait()


def game(s, a, look, n, cap, frames):
    """The main menu, then a match, of one game; returns both measurements."""
    for attempt in range(3):
        s.game_args = ["--window"] + (["--scale", str(n)] if n > 1 else []) + (["--fps", str(cap)] if cap else [])
        s.expect(n, fullscreen=False)
        frames.reset()
        s.start_game(env=env_for(s, frames.path, a.lib))
        try:
            s.wait_window()
            s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
            time.sleep(1.5)  # the start sound is over
            menu = measure(s.game.pid, frames, a.seconds)
            s.press("Return", look.in_match, 5, "a match")
            s.keydown("Right")
            time.sleep(0.5)
            match = measure(s.game.pid, frames, a.seconds)
            s.keyup("Right")
            if look.in_match(s.shot()):
                return menu, match
            log(f"   scale {n}, cap {cap}: the match ended before the measurement did; again")
        finally:
            s.stop_game()
    raise Failure("player one never lived through the measurement in three matches")


def within(m, cap):
    """Share of the frame intervals within 2 ms of the capped period."""
    return sum(1 for g in m["gaps"] if abs(g - 1000 / cap) <= 2) / len(m["gaps"])


def median(ms, cap):
    """The middle one of a row's rounds: by frames a second, or capped by the
    share of intervals within 2 ms."""
    ms = sorted(ms, key=lambda m: within(m, cap) if cap else m["fps"])
    return ms[len(ms) // 2]


def row(name, n, cap, m, limit):
    ratio = f"{m['fps'] / limit['fps']:.2f}" if limit and not cap else "–"
    spread = "– | –"
    if cap:
        gaps = sorted(m["gaps"])
        spread = f"{100 * within(m, cap):.1f} % | {gaps[len(gaps) // 100]:.2f}–{gaps[len(gaps) * 99 // 100]:.2f}"
    return (f"| {name} | {n} | {cap or '–'} | {m['fps']:.0f} | {ratio} | {100 * m['cpu']:.1f} % | "
            f"{m['cpu_frame_ms']:.3f} | {spread} |")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build", help="the build folder (zorkovider, data/, bench/)")
    p.add_argument("--seconds", type=float, default=5.0, help="length of each measurement")
    p.add_argument("--rounds", type=int, default=3, help="rounds of all measurements; the median is shown")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    a.game = os.path.join(a.build, "zorkovider")
    a.bare = os.path.join(a.build, "bench", "zorko_bare")
    a.lib = os.path.join(a.build, "bench", "libzorko_frames.so")
    for f in (a.game, a.bare, a.lib):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing: cmake --build {a.build} --target zorkovider zorko_bare zorko_frames")
    kill_on_term()
    look = Look(Data(os.path.join(a.build, "data")))
    runs = {}  # (loop, scale, cap) -> one measurement a round
    with Scaled(a.build, a.game, None, SCREEN) as s:
        s.start_x()
        frames = Frames(os.path.join(s.tmp, "frames"))
        for r in range(1, a.rounds + 1):
            for n in (1, 2):
                log(f"== round {r}: bare limit, scale {n}")
                runs.setdefault(("bare", n, 0), []).append(bare(s, a, n, frames))
            for n, cap in ((1, 0), (2, 0), (1, CAP)):
                log(f"== round {r}: game, scale {n}, cap {cap or 'none'}")
                menu, match = game(s, a, look, n, cap, frames)
                runs.setdefault(("menu", n, cap), []).append(menu)
                runs.setdefault(("match", n, cap), []).append(match)
    m = {k: median(v, k[2]) for k, v in runs.items()}
    names = {"bare": "bare limit", "menu": "game: main menu", "match": "game: match"}

    print()
    print(f"Median of {a.rounds} rounds of {a.seconds:g} s each.")
    print()
    print("| loop | scale | --fps | frames/s | × bare limit | CPU (one core) | CPU ms/frame | "
          "intervals within ±2 ms | interval p1–p99 (ms) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (loop, n, cap), x in m.items():
        print(row(names[loop], n, cap, x, None if loop == "bare" else m["bare", n, 0]))
    print()
    for n in (1, 2):
        for loop in ("menu", "match"):
            r = m[loop, n, 0]["fps"] / m["bare", n, 0]["fps"]
            print(f"target: {loop} at scale {n} >= 0.9 x the bare limit: {r:.2f} {'ok' if r >= 0.9 else 'MISSED'}")
    for loop in ("menu", "match"):
        x = m[loop, 1, CAP]
        w = within(x, CAP)
        print(f"target: {loop} at --fps {CAP} <= 10 % of a core: {100 * x['cpu']:.1f} % "
              f"{'ok' if x['cpu'] <= 0.10 else 'MISSED'}; 99 % of intervals within ±2 ms of "
              f"{1000 / CAP:.1f} ms: {100 * w:.1f} % {'ok' if w >= 0.99 else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
