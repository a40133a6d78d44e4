#!/usr/bin/env python3
"""Sound benchmark: how steadily the game's mixer feeds the sound device while
other programs keep every core busy.

The game runs on a virtual X screen (Xvfb) in the recording set-up of
tests/patches/record-env.sh: everything it plays goes through ALSA's "file"
plugin into a WAV file, in real time. The mixer writes a fragment every 10 ms
whether a tune plays or not, so the file grows all the time the mixer runs; a
stall in its growth is a stretch the mixer did not run, which a sound card
plays as a gap. A watcher process, at a raised priority where the system
allows it (so that its own waits are not counted as the game's), notes the
file's size every millisecond while the game stands on its main menu.

Reported per executable and round: the audio written per second of wall
time, the longest stall, how many stalls passed 50, 100 and 250 ms, and the
nice value of each of the game's threads (the library's background thread
mixes the sound; the game raises it where it may). With --hogs N (default 4),
N CPU-bound processes (stress-ng) run throughout. With --before PATH the same
is measured in each round with that executable too (the game as it was).

    cmake --build build --target zorkovider
    python3 bench/sound.py --build build [--before OLD] [--seconds 20] [--rounds 3]

Needs Xvfb, xdotool, xwd (x11-apps), sox, stress-ng and python3. It runs
itself inside tests/e2e/recorded.sh.
"""
import argparse
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from harness import Data, Session, kill_on_term, log  # noqa: E402
from installed import thread_nice, wait_menu  # noqa: E402
from screens import Look  # noqa: E402

BYTES_PER_SECOND = 44100 * 4  # the recording's format: 16-bit stereo at 44,100 Hz

# The watcher: polls the file's size every millisecond for the given seconds
# and prints "time size" at every change.
WATCHER = r"""
import os, sys, time
try:
    os.nice(-15)
    print("raised", flush=True)
except OSError:
    print("normal", flush=True)
path, seconds = sys.argv[1], float(sys.argv[2])
last = None
end = time.monotonic() + seconds
while True:
    t = time.monotonic()
    if t >= end:
        print(f"{t:.6f} end", flush=True)
        break
    try:
        size = os.stat(path).st_size
    except OSError:
        size = None
    if size != last:
        print(f"{t:.6f} {size}", flush=True)
        last = size
    time.sleep(0.001)
"""


def measure(game, a, look, wav):
    with Session(a.build, game) as s:
        s.start_x()
        s.start_game()
        wait_menu(s, look, os.path.basename(game))
        time.sleep(1)  # the start sound over
        w = subprocess.run([sys.executable, "-c", WATCHER, wav, str(a.seconds)],
                           stdout=subprocess.PIPE, text=True, check=True).stdout.split("\n")
        nice = [n for _, n in sorted(thread_nice(s.game.pid).items())]
    watcher = w[0]
    lines = [line.split() for line in w[1:] if line]
    end = float(lines[-1][0])
    points = [(float(t), int(n)) for t, n in lines[:-1] if n != "None"]
    if len(points) < 2:
        return None
    wall = end - points[0][0]
    audio = (points[-1][1] - points[0][1]) / BYTES_PER_SECOND
    # A stall: from one growth of the file to the next (or to the end).
    changes = [t for t, _ in points] + [end]
    stalls = [b - a_ for a_, b in zip(changes, changes[1:])]
    return {"audio": audio / wall, "longest": max(stalls) * 1000,
            "over": [sum(1 for x in stalls if x > limit) for limit in (0.05, 0.1, 0.25)],
            "nice": nice, "watcher": watcher}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--before", help="another executable, measured alike in each round")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--hogs", type=int, default=4)
    a = p.parse_args()
    wav = os.environ.get("RECORD_WAV")
    if not wav:
        os.execvp("sh", ["sh", os.path.join(here, "..", "tests", "e2e", "recorded.sh"), sys.executable, *sys.argv])
    kill_on_term()
    a.build = os.path.abspath(a.build)
    look = Look(Data(os.path.join(a.build, "data")))
    games = [("now", os.path.join(a.build, "zorkovider"))] + ([("before", os.path.abspath(a.before))] if a.before else [])
    hogs = subprocess.Popen(["stress-ng", "--cpu", str(a.hogs), "--quiet"]) if a.hogs else None
    try:
        log(f"{a.hogs} CPU hogs, {a.seconds:g} s per measurement, load average {open('/proc/loadavg').read().split()[0]}")
        log(f"{'round':>5} {'game':>6} {'audio/s':>8} {'longest':>9} {'>50ms':>6} {'>100ms':>6} {'>250ms':>6}  threads' nice  watcher")
        for r in range(1, a.rounds + 1):
            for name, game in games:
                m = measure(game, a, look, wav)
                if not m:
                    log(f"{r:>5} {name:>6}  no recording")
                    continue
                log(f"{r:>5} {name:>6} {m['audio']:>8.3f} {m['longest']:>7.0f}ms {m['over'][0]:>6} {m['over'][1]:>6} "
                    f"{m['over'][2]:>6}  {m['nice']}  {m['watcher']}")
    finally:
        if hogs:
            hogs.terminate()
            hogs.wait()


if __name__ == "__main__":
    main()
