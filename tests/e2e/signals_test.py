#!/usr/bin/env python3
"""Signals end the real game cleanly: SIGINT, SIGTERM and SIGHUP sent in the main
menu, in a match and on the game-over screen, in a window and fullscreen, plain,
with --fps 60 and with --scale 2. Every run must end with status 128 + the
signal's number: no abort, no hang, no core file (the game runs in an empty
folder with core files allowed), its terminal as it was, nothing said on stderr."""
import os
import pty
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HEIGHT, WIDTH, Data, Failure, _die_with_parent, check, log, main, run_quiet, scaled  # noqa: E402
from scaled import Scaled, from_xwd  # noqa: E402
from screens import Look  # noqa: E402

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
LOOPS = ("menu", "match", "game over")
DISPLAYS = (("window", "--window", False), ("fullscreen", "--fullscreen", True))
EXTRAS = (("plain", [], 1), ("--fps 60", ["--fps", "60"], 1), ("--scale 2", ["--scale", "2"], 2))
HANG = 5  # seconds (scaled) after which a game that has not ended counts as hung


def core_files_allowed():
    """In the child before exec: core files as large as the hard limit allows."""
    _die_with_parent()
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class Signalled(Scaled):
    """The game at scale 1 or 2, in a window or fullscreen, on one virtual screen;
    started in an empty folder with a terminal of its own on standard input."""

    def size(self):
        return super().size() if self.n > 1 else (WIDTH, HEIGHT)

    def place(self):
        return super().place() if self.n > 1 else (0, 0, 1)

    def capture(self):
        if self.n > 1:
            return super().capture()
        xwd = run_quiet(["xwd", "-silent", "-id", self.win], env=self.env)
        return from_xwd(xwd.stdout) if xwd.returncode == 0 else None

    def start_in(self, cwd, tty):
        self.out = open(os.path.join(self.tmp, "game.out"), "w+")
        self.err = open(os.path.join(self.tmp, "game.err"), "w+")
        self.game = subprocess.Popen([self.game_path, *self.game_args], cwd=cwd, env=self.env,
                                     stdout=self.out, stderr=self.err, stdin=tty,
                                     preexec_fn=core_files_allowed)
        self.win = None


def one_run(s, look, a, loop, display, extra, sig, outcome):
    """Starts the game, brings it to the loop, sends the signal; checks how it ended."""
    what = f"{signal.Signals(sig).name} in the {loop}, {display[0]}, {extra[0]}"
    folder = tempfile.mkdtemp(prefix="zorko-signal-")
    master, slave = pty.openpty()
    try:
        terminal = termios.tcgetattr(slave)
        s.expect(extra[2], display[2])
        s.game_args = ["--data", os.path.abspath(a.workdir), display[1], *extra[1]]
        s.start_in(folder, slave)
        s.wait_window(30)
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, f"{what}: the main menu")
        if loop != "menu":
            s.press("Return", look.in_match, 5, f"{what}: a match")
        if loop == "game over":
            s.hold_until("Escape", look.game_over, 5, f"{what}: the game-over screen")
        t = time.monotonic()
        s.game.send_signal(sig)
        try:
            rc = s.game.wait(scaled(HANG))
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the game did not end within {scaled(HANG):.0f} s")
        took = time.monotonic() - t
        outcome.append(took)
        err = s.stderr_text()
        check(rc == 128 + sig, f"{what}: status {rc}, want {128 + sig}" +
              (f" (killed by {signal.Signals(-rc).name})" if rc < 0 else "") + f"\n{err[-2000:]}")
        check(not s.game_lines() and "Shutting down" not in err, f"{what}: the game said:\n{err[-2000:]}")
        left = os.listdir(folder)
        check(not left, f"{what}: left {left} in its working folder")
        check(termios.tcgetattr(slave) == terminal, f"{what}: the terminal's settings changed")
    finally:
        s.stop_game()
        os.close(master)
        os.close(slave)
        shutil.rmtree(folder, ignore_errors=True)


def signals(a):
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    check(hard != 0, "core files cannot be allowed here (ulimit -Hc is 0): an abort would leave none to find")
    with open("/proc/sys/kernel/core_pattern") as f:
        pattern = f.read().strip()
    log(f"   core files: up to {'unlimited' if hard == resource.RLIM_INFINITY else hard} bytes, "
        f"pattern {pattern!r}")
    look = Look(Data(os.path.join(a.workdir, "data")))
    times = []
    t0 = time.monotonic()
    with Signalled(a.workdir, a.game, a.shots) as s:
        s.start_x()
        for loop in LOOPS:
            for display in DISPLAYS:
                for extra in EXTRAS:
                    for sig in SIGNALS:
                        one_run(s, look, a, loop, display, extra, sig, times)
            log(f"   {loop}: {len(times)} runs so far, all ended with 128 + the signal")
    times.sort()
    log(f"   {len(times)} runs in {time.monotonic() - t0:.0f} s; from the signal to the end: "
        f"median {times[len(times) // 2]:.3f} s, slowest {times[-1]:.3f} s")


if __name__ == "__main__":
    sys.exit(main([("signals", signals)]))
