"""Online play between the two systems, for wine_test.py: a Linux game and
the Windows game under wine, each on its own virtual X server, over the
loopback through the tests' relay (tests/e2e/relay.py: 100 ms round trip,
5 % loss), once with the Linux game hosting and once with the Windows game
hosting. Random keys on both until match 1 ends by the game's rules: both
game-over screens the same picture and, after both have left with Esc, both
--record files the same bytes, and that recording played back on both
systems to its recorded checksums. Then a second pair whose Linux side is killed
mid-match: the Windows side notices within 3 s (a joiner ends with status 5,
a host says so and waits on)."""
import os
import time

from harness import Data, Failure, Session, check, log, scaled, wait_for  # noqa: E402
from screens import Look  # noqa: E402
from online_test import OnlineLook, Pair, both_over, free_port, moving, play, still, tap_until_exit  # noqa: E402
from relay import Relay  # noqa: E402


class Mixed(Pair):
    """A host and a joiner of the systems named ("linux" or "windows"), the
    joiner through a relay: online_test.py's Pair (its closing) with a
    session of either system for each side."""

    def __init__(self, a, wine_session, host, join, seed, record=False):
        self.port = free_port()
        self.record = record
        self.seed = seed
        self.kinds = {"host": host, "join": join}

        def session(kind):
            if kind == "windows":
                return wine_session(a.workdir, a.game, a.shots)
            return Session(a.linux_workdir, a.linux_game, a.shots)
        self.host, self.join = session(host), session(join)
        self.relay = None

    def start(self):
        for s in (self.host, self.join):
            s.start_x()
        self.host.game_args = ["--window", "--mute", "--host", f"127.0.0.1:{self.port}"]
        self.relay = Relay(self.port, 100, 10, 0.05, self.seed)
        self.join.game_args = ["--window", "--mute", "--join", f"127.0.0.1:{self.relay.port}"]
        for s in (self.host, self.join):
            if self.record:
                s.game_args += ["--record", os.path.join(s.tmp, "match.rep")]
        self.host.start_game()
        self.host.wait_window(30)
        still(self.host, f"the {self.kinds['host']} host's waiting screen", 20)
        self.join.start_game()
        self.join.wait_window(30)
        moving(self.host, "the match on the host's screen", 30)
        moving(self.join, "the match on the joiner's screen", 30)


def replay_to_end(s, look, path, name, options=()):
    """A replay played back by the game of session s, Tab held (four times as
    fast): at each match's end the game checks the steps run and the state's
    checksum against the recorded ones and says so when the match went
    another way. Every game-over screen is left with Enter; the last ends the
    game, which must be with status 0 and no line. options: more of the
    game's options."""
    s.game_args = [*options, "--replay", path]
    s.start_x()
    s.start_game()
    s.wait_window(30)
    def ended_or(test):
        # A screenshot taken as the game ends, its window gone first, is its end.
        try:
            return "ended" if not s.alive() else test(s.shot())
        except Failure:
            if s.alive():
                raise
            return "ended"

    s.keydown("Tab")
    try:
        for match in range(10):
            over = wait_for(lambda: ended_or(look.game_over), 120, 0.1,
                            f"{name}: the game-over screen of match {match + 1}")
            if over == "ended":
                break
            s.tap("Return")
            wait_for(lambda: ended_or(lambda img: not look.game_over(img)), 10, 0.1,
                     f"{name}: the game-over screen of match {match + 1} left")
    finally:
        s.keyup("Tab")
    rc = s.wait_exit(10)
    log(f"   {name}: {match} matches, status {rc}")
    check(rc == 0, f"{name}: the replay ended with status {rc}:\n{s.stderr_text()[-2000:]}")
    check(not s.game_lines(), f"{name}: the replay reported:\n" + s.stderr_text()[-2000:])


def cpu_seconds(pid):
    """The CPU time a process has used so far (user and system), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def between(a, wine_session, host, join):
    look = OnlineLook(Data(os.path.join(a.workdir, "data")))
    seed = 11 if host == "linux" else 12
    with Mixed(a, wine_session, host, join, seed, record=True) as p:
        p.start()
        win = p.host if host == "windows" else p.join
        t0, c0 = time.monotonic(), cpu_seconds(win.game.pid)
        play([p.host, p.join], 6, seed)
        h, j = both_over(p, look, 90, f"match 1, a {host} host and a {join} joiner")
        t1, c1 = time.monotonic(), cpu_seconds(win.game.pid)
        # Online play draws 60 frames a second: the Windows game's CPU a frame.
        log(f"   the Windows game's CPU under wine: {1000 * (c1 - c0) / ((t1 - t0) * 60):.2f} ms a frame "
            f"({c1 - c0:.1f} s over {t1 - t0:.1f} s of the match)")
        p.host.keep(h, f"wine_online_{host}_host")
        p.join.keep(j, f"wine_online_{join}_joiner")
        # Esc on both game-over screens: the joiner leaves, the host hears it and
        # waits again, then leaves.
        check(tap_until_exit(p.join, "Escape") == 0, f"the {join} joiner did not leave with status 0: "
              + p.join.stderr_text()[-2000:])
        wait_for(lambda: "THE OTHER PLAYER LEFT" in p.host.stderr_text(), 10, 0.1, f"the {host} host's line")
        check(tap_until_exit(p.host, "Escape") == 0, f"the {host} host did not leave with status 0: "
              + p.host.stderr_text()[-2000:])
        recorded = [open(os.path.join(s.tmp, "match.rep"), "rb").read() for s in (p.host, p.join)]
        check(recorded[0] == recorded[1], f"the two recordings differ ({len(recorded[0])}, {len(recorded[1])} bytes)")
        log(f"   both recordings the same, {len(recorded[0])} bytes")
        kept = os.path.join(p.host.tmp, "match.rep")
        # Played back on both systems: both reach the recorded checksums.
        for kind, s in (("linux", Session(a.linux_workdir, a.linux_game, a.shots)),
                        ("windows", wine_session(a.workdir, a.game, a.shots))):
            with s:
                replay_to_end(s, Look(Data(os.path.join(a.workdir, "data"))), kept,
                              f"the online recording ({host} host) on {kind}", ["--window", "--mute"])
    # The Linux side lost mid-match: the Windows side notices.
    with Mixed(a, wine_session, host, join, seed + 10) as p:
        p.start()
        play([p.host, p.join], 2, seed)
        lost, left = (p.host, p.join) if host == "linux" else (p.join, p.host)
        t = time.monotonic()
        lost.stop_game()
        if left is p.join:
            rc = left.wait_exit(10)
            check(rc == 5, f"the Windows joiner: want status 5, got {rc}: {left.stderr_text()[-2000:]}")
        else:
            wait_for(lambda: "THE OTHER PLAYER LEFT" in left.stderr_text(), 10, 0.05, "the Windows host's line")
        took = time.monotonic() - t
        log(f"   the Windows {'joiner' if left is p.join else 'host'} noticed {took:.1f} s after the Linux game was killed")
        check("THE OTHER PLAYER LEFT" in left.stderr_text(), left.stderr_text()[-2000:])
        check(took < scaled(3.5), f"the Windows game took {took:.1f} s to notice")
        if left is p.host:
            still(left, "the Windows host's waiting screen")
            check(left.alive(), "the Windows host ended instead of waiting: " + left.stderr_text()[-2000:])
