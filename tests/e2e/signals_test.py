#!/usr/bin/env python3
"""Signals end the real game cleanly: SIGINT, SIGTERM and SIGHUP sent in the main
menu, in a match and on the game-over screen, in a window and fullscreen, plain,
with --fps 60 and with --scale 2. Every run must end with status 128 + the
signal's number: no abort, no hang, no core file (the game runs in an empty
folder with core files allowed), its terminal as it was, nothing said on stderr.

  start-up: a signal ends the game at once while it waits on an X server that
    accepts the connection and never answers, or reads an XAUTHORITY that never
    ends (/dev/zero).
  second signal: with the X server frozen (stopped) the game is blocked in it;
    the first signal is noted, a second ends the game at once.
  ignored: SIGHUP and SIGINT ignored by whoever started the game (nohup, a
    shell's background job) stay ignored; SIGTERM still ends it."""
import os
import pty
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HEIGHT, WIDTH, Data, Failure, Session, _die_with_parent, check, log, main, run_quiet,  # noqa: E402
                     scaled, wait_for)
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


def ended_with(game, sig, what, err=lambda: ""):
    """Waits (HANG seconds) for the game to end; checks its status is 128 + sig."""
    try:
        rc = game.wait(scaled(HANG))
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the game did not end within {scaled(HANG):.0f} s of {signal.Signals(sig).name}")
    check(rc == 128 + sig, f"{what}: status {rc}, want {128 + sig}" +
          (f" (killed by {signal.Signals(-rc).name})" if rc < 0 else "") + f"\n{err()[-2000:]}")


class FakeX:
    """A unix socket where an X server's would be (with the lock file an X
    server keeps, so that no Xvfb takes its number), which accepts connections
    and never answers."""

    def __init__(self):
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        for n in range(700, 800):
            self.path, self.lock = f"/tmp/.X11-unix/X{n}", f"/tmp/.X{n}-lock"
            try:
                fd = os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(fd, b"%10d\n" % os.getpid())
            os.close(fd)
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.sock.bind(self.path)
            except OSError:
                self.sock.close()
                os.remove(self.lock)
                continue
            self.sock.listen(8)
            self.display = f":{n}"
            self.conns = []
            return
        raise Failure("no free X display number from :700 to :799 for the fake X server")

    def accepted(self, timeout):
        """Waits for a client to connect; keeps the connection open, unanswered."""
        self.sock.settimeout(scaled(timeout))
        try:
            c, _ = self.sock.accept()
        except socket.timeout:
            raise Failure(f"nothing connected to the fake X server within {scaled(timeout):.0f} s")
        self.conns.append(c)

    def close(self):
        for c in self.conns:
            c.close()
        self.sock.close()
        for f in (self.path, self.lock):
            try:
                os.remove(f)
            except FileNotFoundError:
                pass


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_up(a):
    with Session(a.workdir, a.game) as s:
        fake = FakeX()
        try:
            for sig in SIGNALS:
                what = f"{signal.Signals(sig).name} while the X server never answers"
                s.start_game(env=dict(s.env, DISPLAY=fake.display))
                fake.accepted(20)
                s.game.send_signal(sig)
                ended_with(s.game, sig, what, s.stderr_text)
                log(f"   {what}: ended with {128 + sig}")
        finally:
            fake.close()
        s.start_x()
        for sig in SIGNALS:
            what = f"{signal.Signals(sig).name} while XAUTHORITY is /dev/zero"
            game = s.start_game(env=dict(s.env, XAUTHORITY="/dev/zero"))
            # Reading the endless file takes a whole core: the game is in it once it has spent some.
            wait_for(lambda: game.poll() is not None or cpu_seconds(game.pid) > 0.3, 20, 0.05,
                     "the game reading XAUTHORITY")
            check(game.poll() is None, f"{what}: the game ended by itself: {s.stderr_text()}")
            game.send_signal(sig)
            ended_with(game, sig, what, s.stderr_text)
            log(f"   {what}: ended with {128 + sig}")


def second_signal(a):
    look = Look(Data(os.path.join(a.workdir, "data")))
    with Session(a.workdir, a.game) as s:
        s.start_x()
        for first, second in ((signal.SIGINT, signal.SIGINT), (signal.SIGTERM, signal.SIGHUP)):
            what = f"{first.name} then {second.name} with the X server frozen"
            s.game_args = ["--data", os.path.abspath(a.workdir), "--window"]
            s.start_game()
            s.wait_window(30)
            s.wait_screen(lambda img: look.main_menu(img, 1), 20, f"{what}: the main menu")
            os.kill(s.xvfb.pid, signal.SIGSTOP)
            try:
                # A second is many frames: the game is blocked writing to the X server.
                time.sleep(1)
                s.game.send_signal(first)
                time.sleep(1)
                check(s.alive(), f"{what}: the game ended on the first signal (it was not blocked):\n"
                      + s.stderr_text()[-2000:])
                s.game.send_signal(second)
                ended_with(s.game, second, what, s.stderr_text)
            finally:
                os.kill(s.xvfb.pid, signal.SIGCONT)
            log(f"   {what}: ended with {128 + second} on the second")


def ignored(a):
    look = Look(Data(os.path.join(a.workdir, "data")))

    def nohup():
        _die_with_parent()
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    with Session(a.workdir, a.game) as s:
        s.start_x()
        s.game_args = ["--data", os.path.abspath(a.workdir), "--window"]
        s.out = open(os.path.join(s.tmp, "game.out"), "w+")
        s.err = open(os.path.join(s.tmp, "game.err"), "w+")
        s.game = subprocess.Popen([s.game_path, *s.game_args], env=s.env, stdout=s.out, stderr=s.err,
                                  stdin=subprocess.DEVNULL, preexec_fn=nohup)
        s.wait_window(30)
        s.wait_screen(lambda img: look.main_menu(img, 1), 20, "the main menu")
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGHUP, signal.SIGINT):
            s.game.send_signal(sig)
        s.press("Down", lambda img: look.main_menu(img, 2), 5, "the menu still answering after SIGHUP and SIGINT")
        check(s.alive(), "the game ended on an ignored signal")
        s.game.send_signal(signal.SIGTERM)
        ended_with(s.game, signal.SIGTERM, "SIGTERM after the ignored ones", s.stderr_text)
        check(not s.game_lines(), "the game said:\n" + s.stderr_text()[-2000:])


if __name__ == "__main__":
    sys.exit(main([("start-up", start_up), ("second signal", second_signal), ("ignored", ignored),
                   ("signals", signals)]))
