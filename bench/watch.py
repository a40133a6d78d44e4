#!/usr/bin/env python3
"""Spectators' benchmark with the real game: a host and a joiner, each on an
Xvfb display of its own (the joiner through the tests' relay), and 0 or N
spectators, each on its own display through a relay of its own.

Measured:
  - the host's CPU per frame of a match with 0 and with N spectators, and
    with 0 while N spectators watch another host (idle on its waiting
    screen: the machine as loaded as with N, the host spared their work): its
    process's CPU time (all threads, /proc/PID/task/*/schedstat; and its
    utime + stime from /proc/PID/stat, in clock ticks) over slices of about
    a second of matches, each kept only while a screenshot after it still
    shows the match, divided by the frames it showed (bench/frames.c, loaded
    with LD_PRELOAD; the session's loop shows 60 a second). Both players
    hold Left and Up, which keeps a match going for up to 20 s; the next
    match follows until the seconds asked for are measured. The
    configurations take turns, round after round;
  - the bytes a second the host sends each spectator meanwhile: what its
    relay passed on towards the spectator (ENet's datagrams, their UDP
    payload) and the same with 28 bytes of UDP and IPv4 headers each;
  - the delay behind the players: one spectator through a relay of each
    round trip asked (0 and 100 ms by default; the joiner's: 100 ms, 5 %
    loss), three matches each: the times the match clock of the head-up
    display steps (every 2 s) and the game-over screen first show on the
    host and on the spectator, screenshots of the two taken in turn (about
    10 ms each).

    cmake --build build --target zorkovider zorko_frames
    python3 bench/watch.py --build build [--seconds 20] [--rounds 3] [--spectators 4] [--rtt 0 100]

Needs Xvfb, xdotool, xwd (x11-apps) and python3, as the end-to-end tests do.
"""
import argparse
import contextlib
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from display import Frames, cpu_ns, env_for  # noqa: E402
from harness import Data, Failure, Session, kill_on_term, log, wait_for  # noqa: E402
from online_test import free_port, moving  # noqa: E402
from relay import Relay  # noqa: E402
from watch_test import Players, WatchLook, next_match  # noqa: E402


class CountingRelay(Relay):
    """The tests' relay, counting the datagrams each way too."""

    def __init__(self, *args):
        self.datagrams = {"to host": 0, "to joiner": 0}
        super().__init__(*args)

    def hold(self, sock, data, addr, way):
        self.datagrams[way] += 1
        super().hold(sock, data, addr, way)


def ticks(pid):
    """utime + stime of a process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def spectators(stack, a, port, n, rtt, seed):
    """n spectators through relays of their own; their sessions and relays."""
    out = []
    for i in range(n):
        s = stack.enter_context(Session(a.workdir, a.game, None))
        s.start_x()
        r = CountingRelay(port, rtt, rtt // 10, 0.0, seed + i)
        stack.callback(r.close)
        s.game_args = ["--window", "--mute", "--watch", f"127.0.0.1:{r.port}"]
        s.start_game()
        s.wait_window()
        out.append((s, r))
    return out


def match_slices(p, look, frames, seconds):
    """CPU (schedstat ns, stat s) and frames of the host over slices of
    matches, about `seconds` in all; returns the sums and the wall time."""
    pid = p.host.game.pid
    total = {"ns": 0, "ticks": 0.0, "frames": 0, "seconds": 0.0}
    matches = 0
    while total["seconds"] < seconds and matches < 20:
        matches += 1
        start = (cpu_ns(pid), ticks(pid), frames.count(), time.monotonic())
        last = start
        while True:
            time.sleep(1.0)
            now = (cpu_ns(pid), ticks(pid), frames.count(), time.monotonic())
            if look.online_over(p.host.shot()):
                break
            last = now
        total["ns"] += last[0] - start[0]
        total["ticks"] += last[1] - start[1]
        total["frames"] += last[2] - start[2]
        total["seconds"] += last[3] - start[3]
        next_match(p, look)
    return total


def cpu_round(a, look, n, seconds, seed, elsewhere=False):
    """One configuration: the host's figures with n spectators watching it,
    or (elsewhere) with none, while n spectators watch another host, idle on
    its waiting screen: the same machine's load without the host's work."""
    with contextlib.ExitStack() as stack:
        watchers = []
        if elsewhere:
            other = stack.enter_context(Session(a.workdir, a.game, None))
            other.start_x()
            port = free_port()
            other.game_args = ["--window", "--mute", "--host", f"127.0.0.1:{port}"]
            other.start_game()
            other.wait_window()
            spectators(stack, a, port, n, 0, seed + 100)
            n = 0
        p = stack.enter_context(Players(a, seed, lambda: watchers.extend(
            spectators(stack, a, p.port, n, 0, seed + 100))))
        frames = Frames(os.path.join(p.host.tmp, "frames"))
        frames.reset()
        p.host.env = env_for(p.host, frames.path, a.lib)
        p.rtt_ms = 0
        p.loss = 0.0
        p.start()
        sent0 = [(r.sent["to joiner"], r.datagrams["to joiner"]) for _, r in watchers]
        t0 = time.monotonic()
        total = match_slices(p, look, frames, seconds)
        wall = time.monotonic() - t0
        each = [(r.sent["to joiner"] - b, r.datagrams["to joiner"] - d) for (_, r), (b, d) in zip(watchers, sent0)]
        for s, _ in watchers:
            if not s.alive():
                raise Failure(f"a spectator ended: {s.stderr_text()}")
        return {"cpu_frame_us": total["ns"] / 1e3 / total["frames"],
                "ticks_frame_us": total["ticks"] * 1e6 / total["frames"],
                "fps": total["frames"] / total["seconds"], "seconds": total["seconds"],
                "bytes_s": [b / wall for b, _ in each], "bytes_s_headers": [(b + 28 * d) / wall for b, d in each],
                "datagrams_s": [d / wall for _, d in each]}


def times(sessions, look, timeout):
    """Screenshots of the sessions taken in turn through one match: the time
    each first showed each value of the match clock and the game-over screen
    (the middle of its screenshot), until both show the game-over screen."""
    seen = [{} for _ in sessions]
    end = time.monotonic() + timeout
    while any("over" not in d for d in seen) and time.monotonic() < end:
        for s, d in zip(sessions, seen):
            if "over" in d:
                continue
            img = s.shot()
            if look.online_over(img):
                d["over"] = img.t
                continue
            for n in range(2, 10):
                if n not in d and look.clock_at(img, n):
                    d[n] = img.t
    return seen


def delay_round(a, look, rtt, seed):
    """The spectator's delay behind the host over three matches: each step
    of the match clock (2 s apart) and the game-over screen, in ms."""
    clock, over = [], []
    with contextlib.ExitStack() as stack:
        watchers = []
        p = stack.enter_context(Players(a, seed, lambda: watchers.extend(
            spectators(stack, a, p.port, 1, rtt, seed + 200))))
        p.start()
        s = watchers[0][0]
        for _ in range(3):
            h, w = times([p.host, s], look, 60)
            clock += [(w[k] - h[k]) * 1000 for k in h if k != "over" and k in w]
            if "over" in h and "over" in w:
                over.append((w["over"] - h["over"]) * 1000)
            next_match(p, look)
            moving(s, "the next match on the spectator's screen", 10)
    return clock, over


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--spectators", type=int, default=4)
    ap.add_argument("--rtt", type=int, nargs="*", default=[0, 100])
    a = ap.parse_args()
    kill_on_term()
    a.workdir = os.path.abspath(a.build)
    a.game = os.path.join(a.workdir, "zorkovider")
    a.lib = os.path.join(a.workdir, "bench", "libzorko_frames.so")
    a.shots = None
    if not os.path.exists(a.lib):
        sys.exit(f"build {a.lib} first: cmake --build {a.build} --target zorko_frames")
    look = WatchLook(Data(os.path.join(a.workdir, "data")))
    log(f"load average at the start: {os.getloadavg()}")
    rows = {"0": [], f"0, {a.spectators} watching another host": [], str(a.spectators): []}
    for r in range(a.rounds):
        for n in rows:
            m = cpu_round(a, look, a.spectators if n != "0" else 0, a.seconds, 50 + 10 * r + len(n), "another" in n)
            rows[n].append(m)
            log(f"round {r + 1}, {n} spectators: {m['cpu_frame_us']:.0f} us a frame (stat: {m['ticks_frame_us']:.0f}), "
                f"{m['fps']:.1f} frames/s over {m['seconds']:.0f} s; bytes/s each: "
                f"{[round(b) for b in m['bytes_s']]}, with headers {[round(b) for b in m['bytes_s_headers']]}")
    delays = {}
    for r in range(a.rounds):
        for rtt in a.rtt:
            c, o = delay_round(a, look, rtt, 90 + r)
            delays.setdefault(rtt, ([], []))
            delays[rtt][0].extend(c)
            delays[rtt][1].extend(o)
            log(f"round {r + 1}, the spectator's round trip {rtt} ms: behind the host by {[round(x) for x in c]} ms "
                f"(clock), {[round(x) for x in o]} ms (game over)")
    log(f"load average at the end: {os.getloadavg()}")
    print("\n| spectators | host CPU µs/frame (schedstat) | (utime+stime) | × none | frames/s | bytes/s to each (UDP payload) | with UDP/IPv4 headers | datagrams/s each |")
    print("|---|---|---|---|---|---|---|---|")
    base = statistics.median(m["cpu_frame_us"] for m in rows["0"])
    for n, ms in rows.items():
        cpu = statistics.median(m["cpu_frame_us"] for m in ms)
        tk = statistics.median(m["ticks_frame_us"] for m in ms)
        fps = statistics.median(m["fps"] for m in ms)
        b = [x for m in ms for x in m["bytes_s"]]
        bh = [x for m in ms for x in m["bytes_s_headers"]]
        d = [x for m in ms for x in m["datagrams_s"]]
        fmt = (lambda v: f"{statistics.median(v):,.0f}") if b else (lambda v: "–")
        print(f"| {n} | {cpu:.0f} | {tk:.0f} | {cpu / base:.2f} | {fps:.1f} | {fmt(b)} | {fmt(bh)} | {fmt(d)} |")
    print("\n| the spectator's round trip | behind the host: the clock's steps | the game-over screen |")
    print("|---|---|---|")
    for rtt, (clock, over) in delays.items():
        def fmt(v):
            return f"{statistics.median(v):.0f} ms ({min(v):.0f}–{max(v):.0f}, {len(v)})" if v else "–"
        print(f"| {rtt} ms | {fmt(clock)} | {fmt(over)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
