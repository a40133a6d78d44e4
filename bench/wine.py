#!/usr/bin/env python3
"""The Windows game under wine, measured: not a test.

  - CPU a frame of an online match, a Windows host and a Linux joiner over
    the loopback through the tests' relay (100 ms round trip, 5 % loss),
    random keys on both, against a local one-player match under wine with
    random keys: in fixed steps (--record: 60 steps a second, each drawn, as
    online play), with and without --fps 60, and free-running at --fps 60;
    the Windows game's process and its prefix's wineserver (which carries
    wine's sockets and window calls), over the same span of each match, 60
    frames a second.
  - The Windows zip's size and its zorkovider.exe's; with --without-net also
    the executable of a build without online play's libraries
    (build-win-nonet/, configured and built here), for what ENet, libnatpmp and
    miniupnpc add.

Needs what scripts/wine-check.sh leaves in build-win/ (the release unpacked,
wine's prefix made) and the Linux build:

    bash scripts/wine-check.sh
    python3 bench/wine.py [--seconds 8] [--rounds 3] [--without-net]
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)
sys.path.insert(0, os.path.join(top, "tests", "e2e"))
sys.path.insert(0, os.path.join(top, "tests", "wine"))
from harness import Data, kill_on_term  # noqa: E402
from online_test import OnlineLook, play  # noqa: E402
from online_wine import Mixed, cpu_seconds  # noqa: E402
from screens import Look  # noqa: E402
from wine_test import WineSession  # noqa: E402


def wineservers(prefix):
    """The ids of the wineserver processes of wine's prefix (read from /proc)."""
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{d}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"WINEPREFIX={prefix}".encode() in env:
            found.append(int(d))
    return found


def cpu_of(pids):
    total = 0.0
    for p in pids:
        try:
            total += cpu_seconds(p)
        except OSError:
            pass
    return total


def measure(game_pid, prefix, seconds, sessions, seed, over):
    """CPU ms a frame (60 a second) of the game and of its wineserver while
    random keys play on the sessions for `seconds`, or until over(), looked
    at every second, says the match has ended."""
    servers = wineservers(prefix)
    t0, g0, s0 = time.monotonic(), cpu_seconds(game_pid), cpu_of(servers)
    for i in range(max(1, round(seconds))):
        play(sessions, 1, seed + i)
        if over():
            print("   (the match ended: measured up to its end)")
            break
    t1, g1, s1 = time.monotonic(), cpu_seconds(game_pid), cpu_of(servers)
    frames = (t1 - t0) * 60
    return 1000 * (g1 - g0) / frames, 1000 * (s1 - s0) / frames


def local(a, prefix, seconds, seed, args):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with WineSession(a.workdir, a.game) as s:
        s.game_args = ["--mute", *args(s.tmp)]
        s.start_x()
        s.start_game()
        s.wait_window(30)
        s.wait_screen(lambda img: look.main_menu(img, 1), 30, "the main menu")
        s.press("Return", look.in_match, 5, "a match")
        return measure(s.game.pid, prefix, seconds, [s], seed, lambda: look.game_over(s.shot()))


def online(a, prefix, seconds, seed):
    look = OnlineLook(Data(os.path.join(a.workdir, "data")))
    with Mixed(a, WineSession, "windows", "linux", seed) as p:
        p.start()
        return measure(p.host.game.pid, prefix, seconds, [p.host, p.join], seed,
                       lambda: look.online_over(p.host.shot()))


def sizes(build_win, without_net):
    z = sorted(glob.glob(os.path.join(build_win, "zorkovider-*-win64.zip")))[-1]
    with zipfile.ZipFile(z) as f:
        exe = [i for i in f.infolist() if i.filename.endswith("/zorkovider.exe")][0]
    print(f"{os.path.basename(z)}: {os.path.getsize(z):,} bytes; zorkovider.exe {exe.file_size:,} bytes "
          f"({exe.compress_size:,} packed)")
    if not without_net:
        return
    # The same build without online play's libraries: the stand-ins instead.
    out = os.path.join(top, "build-win-nonet")
    lib = subprocess.run(["bash", os.path.join(top, "scripts", "allegro-win.sh")], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()[-1]
    subprocess.run(["cmake", "-S", top, "-B", out, f"-DCMAKE_TOOLCHAIN_FILE={top}/cmake/mingw-w64.cmake",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DZORKO_ALLEGRO_WIN={lib}", "-DZORKO_NETLIBS_WIN=",
                    "-DZORKO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    for f in ("data", "icons"):
        if not os.path.lexists(os.path.join(out, f)):
            os.symlink(os.path.join(top, "build", f), os.path.join(out, f))
    subprocess.run(["cmake", "--build", out, f"-j{os.cpu_count()}", "--target", "zorkovider"], check=True,
                   stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as t:
        stripped = os.path.join(t, "zorkovider.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", stripped, os.path.join(out, "zorkovider.exe")], check=True)
        n = os.path.getsize(stripped)
        packed = os.path.join(t, "exe.zip")
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as f:
            f.write(stripped, "zorkovider.exe")
        with zipfile.ZipFile(packed) as f:
            c = f.infolist()[0].compress_size
    print(f"without online play's libraries: zorkovider.exe {n:,} bytes ({c:,} packed); "
          f"they add {exe.file_size - n:,} bytes ({exe.compress_size - c:,} packed)")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(top, "build"), help="the Linux build")
    p.add_argument("--build-win", default=os.path.join(top, "build-win"), help="wine-check.sh's Windows build")
    p.add_argument("--seconds", type=float, default=8)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--without-net", action="store_true")
    p.add_argument("only", nargs="*", help="local-steps, local-steps-fps, local-fps, online (all when none is named)")
    a = p.parse_args()
    kill_on_term()
    release = sorted(glob.glob(os.path.join(a.build_win, "release", "zorkovider-*-win64")))[-1]
    prefix = os.path.abspath(os.path.join(a.build_win, "wine"))
    os.environ.update(WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                      ZORKO_WINE_EXE=os.path.join(release, "zorkovider.exe"))
    a.game = os.path.join(top, "tests", "wine", "wine-game.sh")
    a.workdir, a.shots = release, None
    a.linux_game, a.linux_workdir = os.path.join(a.build, "zorkovider"), a.build
    record = lambda tmp: ["--record", os.path.join(tmp, "m.rep")]  # noqa: E731
    kinds = [("local-steps", "local, fixed steps (--record)", lambda s: local(a, prefix, a.seconds, s, record)),
             ("local-steps-fps", "local, fixed steps (--record --fps 60)",
              lambda s: local(a, prefix, a.seconds, s, lambda tmp: [*record(tmp), "--fps", "60"])),
             ("local-fps", "local, free-running --fps 60", lambda s: local(a, prefix, a.seconds, s, lambda tmp: ["--fps", "60"])),
             ("online", "online, Windows host", lambda s: online(a, prefix, a.seconds, s))]
    try:
        for key, name, run in kinds:
            if a.only and key not in a.only:
                continue
            got = [run(seed) for seed in range(1, a.rounds + 1)]
            game = statistics.median(g for g, _ in got)
            server = statistics.median(w for _, w in got)
            print(f"{name}: the game {game:.2f} ms a frame, its wineserver {server:.2f} ms "
                  f"(median of {a.rounds}: {', '.join(f'{g:.2f}' for g, _ in got)})", flush=True)
        sizes(a.build_win, a.without_net)
    finally:
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
