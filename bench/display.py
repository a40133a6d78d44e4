#!/usr/bin/env python3
"""Display benchmark: what CPU a frame of the game's loops costs against the
bare copy of a frame to the display, and how fast they show frames, on one
virtual X screen (Xvfb, 24-bit, 1920x1080).

Measured, each over the same number of seconds:
  - the library's floor: bench/bare.cpp --idle, a window of the library with
    its keyboard and timer, showing one picture and doing nothing more (its
    input thread wakes every millisecond), at scale 1 and 2;
  - the bare copy: bench/bare.cpp copying a 640x480 16-bit picture to a
    640x480 window as fast as it can (at scale 2: 1280x960 to 1280x960);
  - the game's main menu loop and a match's frame loop (the real executable,
    player one holding Right on the right trampoline to stay alive), in a
    window at scale 1 and at --scale 2, unthrottled and with --fps 60, and
    as the desktop menu starts it (--desktop: fullscreen, 60 frames a
    second) at --scale 1 and at its own scale, 2 on this screen.
A match is measured in slices of about a second, each kept only while a
screenshot taken after it still shows the match: the first enemy ends a
match held to the right within seconds, and the game-over screen that
follows costs far less a frame than a match.

Frames are counted by bench/frames.c, loaded into each program with
LD_PRELOAD: the end time of every frame copied to the screen (whole or in
parts), and each pass of the game's loop (a frame composed, copied or found
unchanged: under --fps or at a scale above 1 the game copies only what
changed). A frame of the game is a pass of its loop; of the bare copy, a
copy. CPU is the whole process's, all threads
(/proc/PID/task/*/schedstat), and apart the main thread's, which composes and
copies the frames; "above the floor" is the CPU less the library's floor at
the same scale in the same round. The main figures are CPU per frame and its
ratio to the bare copy's CPU per frame at the same scale in the same round:
on a busy machine frames per second mostly measure the scheduler, CPU per
frame does not. Everything is measured in rounds; each figure shown is the
median of its rounds. With --before PATH, the game rows are measured again
in each round with that executable (the game as it was), for a table of
before and after taken the same way.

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

    def count(self, what=0):
        """The frames shown so far (what 0), or the passes of the game's loop (1)."""
        try:
            with open(self.path, "rb") as f:
                f.seek(8 * what)
                return struct.unpack("<q", f.read(8))[0]
        except (OSError, struct.error):
            return 0

    def times(self, first, last):
        """Times (ns) of frames first..last-1 (0-based)."""
        with open(self.path, "rb") as f:
            f.seek(8 * (first + 2))
            n = last - first
            return struct.unpack(f"<{n}q", f.read(8 * n))


def cpu_ns(pid, main_only=False):
    """CPU time of the whole process so far, all its threads (or only its main
    thread), in nanoseconds."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/{pid if main_only else '*'}/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def measure(pid, frames, seconds, still=None):
    """CPU, frames and frame intervals of a process over `seconds`. With
    `still`, a test of a screenshot, the time is cut in slices of about a
    second and the measurement ends with the last slice after which still()
    held: what it measured went on to the end of that slice. A loop that
    shows no frame (an idle window) has no CPU per frame: None."""
    def sample():
        return cpu_ns(pid), frames.count(), time.monotonic(), cpu_ns(pid, main_only=True), frames.count(1)

    start = last = sample()
    end = start[2] + seconds
    while last[2] < end:
        time.sleep(min(1.0, end - last[2]) if still else end - last[2])
        now = sample()
        if still and not still():
            break
        last = now
    check(last is not start, "what was measured ended within the first slice")
    (c0, n0, t0, h0, p0), (c1, n1, t1, h1, p1) = start, last
    n = n1 - n0
    ts = frames.times(n0, n1) if n > 1 else ()
    gaps = [(b - a) / 1e6 for a, b in zip(ts, ts[1:])]
    # The game's frames are its loop's passes, whatever each copied; the bare
    # program's, its copies.
    k = p1 - p0 if p1 > p0 else n
    return {"fps": k / (t1 - t0), "shown": n / (t1 - t0), "cpu": (c1 - c0) / 1e9 / (t1 - t0),
            "cpu_frame_us": (c1 - c0) / 1e3 / k if k else None, "main_frame_us": (h1 - h0) / 1e3 / k if k else None,
            "seconds": t1 - t0, "gaps": gaps}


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
        m = measure(p.pid, frames, a.seconds)
        check(m["cpu_frame_us"] is not None, "the bare program showed no frames while measuring")
        return m
    finally:
        p.kill()
        p.wait()


def floor(session, a, n, frames):
    """The library's floor: an idle window of scale n."""
    env = env_for(session, frames.path, a.lib)
    frames.reset()
    p = subprocess.Popen([a.bare, "--idle", "--scale", str(n)], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    try:
        wait_for(lambda: frames.count() > 0 or p.poll() is not None, 20, what="the idle window's picture")
        check(p.poll() is None, f"the idle program ended with status {p.returncode}")
        time.sleep(1.0)  # the window mapped and settled
        return measure(p.pid, frames, a.seconds)
    finally:
        p.kill()
        p.wait()


def game(s, a, look, n, cap, frames, desktop=False):
    """The main menu, then a match, of one game; returns both measurements.
    With `desktop`, started as the desktop menu starts it (--desktop, at
    --scale 1 when n is 1, else at its own scale)."""
    def in_match():
        img = s.shot()
        return look.in_match(img) and not look.game_over(img)

    for attempt in range(3):
        if desktop:
            s.game_args = ["--desktop"] + (["--scale", "1"] if n == 1 else [])
        else:
            s.game_args = ["--window"] + (["--scale", str(n)] if n > 1 else []) + (["--fps", str(cap)] if cap else [])
        s.expect(n, fullscreen=desktop)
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
            try:
                match = measure(s.game.pid, frames, a.seconds, in_match)
            except Failure:
                match = None
            s.keyup("Right")
            if match and match["cpu_frame_us"] and match["seconds"] >= min(2.0, a.seconds):
                return menu, match
            log(f"   scale {n}, cap {cap}: the match ended before 2 s were measured; again")
        finally:
            s.stop_game()
    raise Failure("player one never lived through 2 s of measurement in three matches")


def within(m, cap):
    """Share of the frame intervals within 2 ms of the capped period; None
    without intervals."""
    return sum(1 for g in m["gaps"] if abs(g - 1000 / cap) <= 2) / len(m["gaps"]) if m["gaps"] else None


def mid(values):
    """The median of the values that are there; None when none is."""
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    return values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2


def medians(ms, bares, floors, cap):
    """Each figure of a row the median of its rounds; `bares`, the bare copy's
    measurements of the same rounds, for the ratio of CPU per frame; `floors`,
    the library's floor's, for the CPU above it."""
    m = {k: mid([x[k] for x in ms]) for k in ("fps", "shown", "cpu", "cpu_frame_us", "main_frame_us", "seconds")}
    m["above"] = mid([x["cpu"] - f["cpu"] for x, f in zip(ms, floors)]) if floors else None
    m["ratio"] = mid([x["cpu_frame_us"] / b["cpu_frame_us"] if x["cpu_frame_us"] else None
                      for x, b in zip(ms, bares)]) if bares and not cap else None
    m["within"] = m["p1"] = m["p99"] = None
    gaps = sorted(g for x in ms for g in x["gaps"])
    if cap and gaps:
        m["within"] = mid([within(x, cap) for x in ms])
        m["p1"], m["p99"] = gaps[len(gaps) // 100], gaps[len(gaps) * 99 // 100]
    return m


def row(name, n, cap, m):
    def f(v, form):
        return "–" if v is None else form.format(v)
    spread = "– | –"
    if cap and m["within"] is not None:
        spread = f"{100 * m['within']:.1f} % | {m['p1']:.2f}–{m['p99']:.2f}"
    above = "–" if m["above"] is None else f"{100 * m['above']:+.1f} %"
    return (f"| {name} | {n} | {cap or '–'} | {f(m['cpu_frame_us'], '{:.0f}')} | {f(m['ratio'], '{:.2f}')} | "
            f"{f(m['main_frame_us'], '{:.0f}')} | {100 * m['cpu']:.1f} % | {above} | {m['fps']:.0f} | {m['shown']:.0f} | "
            f"{m['seconds']:.1f} | {spread} |")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build", help="the build folder (zorkovider, data/, bench/)")
    p.add_argument("--seconds", type=float, default=5.0, help="length of each measurement")
    p.add_argument("--rounds", type=int, default=3, help="rounds of all measurements; the median is shown")
    p.add_argument("--before", help="another build of the game, measured in the same rounds")
    p.add_argument("--capped", action="store_true",
                   help="the library's floor and the rows with --fps only (no bare copy, nothing unthrottled)")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    a.game = os.path.join(a.build, "zorkovider")
    a.before = a.before and os.path.abspath(a.before)
    a.bare = os.path.join(a.build, "bench", "zorko_bare")
    a.lib = os.path.join(a.build, "bench", "libzorko_frames.so")
    for f in (a.game, a.bare, a.lib):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing: cmake --build {a.build} --target zorkovider zorko_bare zorko_frames")
    kill_on_term()
    look = Look(Data(os.path.join(a.build, "data")))
    runs = {}  # (loop, scale, cap) -> one measurement a round
    loads = [os.getloadavg()]
    with Scaled(a.build, a.game, None, SCREEN) as s:
        s.start_x()
        frames = Frames(os.path.join(s.tmp, "frames"))
        for r in range(1, a.rounds + 1):
            for n in (1, 2):
                log(f"== round {r}: the library's floor, scale {n}")
                runs.setdefault(("floor", n, 0), []).append(floor(s, a, n, frames))
                if not a.capped:
                    log(f"== round {r}: bare copy, scale {n}")
                    runs.setdefault(("bare", n, 0), []).append(bare(s, a, n, frames))
            for exe, was in ((a.game, ""), (a.before, "before: ")) if a.before else ((a.game, ""),):
                s.game_path = exe
                for n, cap, desktop in ((1, 0, False), (2, 0, False), (1, CAP, False), (2, CAP, False),
                                        (1, CAP, True), (2, CAP, True)):
                    if a.capped and not cap:
                        continue
                    log(f"== round {r}: {was}game, scale {n}, cap {cap or 'none'}{', --desktop' if desktop else ''}")
                    menu, match = game(s, a, look, n, cap, frames, desktop)
                    runs.setdefault((was + ("dmenu" if desktop else "menu"), n, cap), []).append(menu)
                    runs.setdefault((was + ("dmatch" if desktop else "match"), n, cap), []).append(match)
            loads.append(os.getloadavg())
    m = {k: medians(v, None if k[0] in ("bare", "floor") or a.capped else runs["bare", k[1], 0],
                    None if k[0] == "floor" else runs["floor", k[1], 0], k[2]) for k, v in runs.items()}
    names = {"floor": "library's floor (idle window)", "bare": "bare copy", "menu": "game: main menu",
             "match": "game: match", "dmenu": "--desktop: main menu", "dmatch": "--desktop: match"}
    names.update({"before: " + k: "before: " + v for k, v in names.items()})

    print()
    print(f"Median of {a.rounds} rounds of {a.seconds:g} s each; load average (1, 5, 15 min) at the start and "
          f"after each round: {'; '.join(' '.join(f'{x:.2f}' for x in l) for l in loads)}.")
    print()
    print("| loop | scale | --fps | CPU µs/frame | × bare copy CPU/frame | main thread µs/frame | CPU (one core) | "
          "above the floor | frames/s | shown/s | s measured | intervals within ±2 ms | interval p1–p99 (ms) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (loop, n, cap), x in m.items():
        print(row(names[loop], n, cap, x))
    print()
    for n in () if a.capped else (1, 2):
        r = m["match", n, 0]["ratio"]
        print(f"a match frame at scale {n}, unthrottled: {r:.2f} x the bare copy's CPU")
    for n, most in ((1, 0.01), (2, 0.02)):
        x = m["match", n, CAP]
        print(f"target: a match at scale {n} with --fps {CAP} <= the floor + {100 * most:.0f} % of a core: "
              f"{100 * x['cpu']:.1f} % = floor + {100 * x['above']:.1f} % {'ok' if x['above'] <= most else 'MISSED'}; "
              f"intervals within ±2 ms of {1000 / CAP:.1f} ms: {100 * (x['within'] or 0):.1f} %")
    x = m["dmatch", 2, CAP]
    print(f"target: a --desktop match on {SCREEN} < 5 % of a core: {100 * x['cpu']:.1f} % "
          f"{'ok' if x['cpu'] < 0.05 else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
