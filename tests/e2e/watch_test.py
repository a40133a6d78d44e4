#!/usr/bin/env python3
"""Spectators (--watch): three real games, each on its own Xvfb display, the
joiner and every spectator through a relay of its own (100 ms round trip,
5 % loss). A spectator that joins 10 s into a match catches up, watches it
live with its marker and reaches the same game-over screen as the players,
as does one that joins at the game-over screen; all three recordings are the
same bytes. A spectator killed mid-match changes nothing for the players. A
host full of spectators turns one more away (status 3); a spectator's Esc
leaves (0), the host's Esc ends its spectators (5).

Matches here are kept alive by both players holding Left and Up (bouncing
on the left trampoline): random keys end a match within a few seconds,
before any spectator could join 10 s into it. A match that ends early all
the same is followed by the next one."""
import contextlib
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Session, check, log, main, scaled, wait_for  # noqa: E402
from online_test import OnlineLook, Pair, free_port, moving, play, still, tap_until_exit  # noqa: E402
from relay import Relay  # noqa: E402
from screens import text_image  # noqa: E402

ATTEMPTS = 8  # matches tried for one that lives long enough


class WatchLook(OnlineLook):
    """The spectator's marks: "WATCHING" under a watched match, its waiting
    screens' title, and the "Watching: N" line of every session screen."""

    def __init__(self, data):
        super().__init__(data)
        f1, f2 = data.image("font1.pcx"), data.image("font2.pcx")
        self.marker = text_image(f2, "WATCHING")
        self.title = text_image(f1, "WATCHING")
        self.counts = {n: text_image(f2, f"Watching: {n}") for n in (1, 2)}
        self.clock = {n: text_image(f2, str(n)) for n in range(1, 10)}

    def watching(self, img):
        return img.sprite_match(self.marker, 470, 446) > 0.99

    def waiting(self, img):
        return img.sprite_match(self.title, 200, 130) > 0.99

    def count(self, img, n):
        return img.sprite_match(self.counts[n], 200, 440) > 0.99

    def no_count(self, img):
        return img.sprite_match(self.counts[1], 200, 440) < 0.5

    def clock_at(self, img, n):
        """The match clock of the head-up display (1 at the start, one more every 2 s)."""
        return img.sprite_match(self.clock[n], 192, 10) > 0.99


def spectator(stack, a, port, seed, record=False, display_of=None):
    """A spectator's game through a relay of its own (100 ms, 5 % loss), on a
    display of its own or on display_of's; returns its Session."""
    s = stack.enter_context(Session(a.workdir, a.game, a.shots))
    if display_of:
        s.env["DISPLAY"] = display_of.env["DISPLAY"]
    else:
        s.start_x()
    relay = Relay(port, 100, 10, 0.05, seed)
    stack.callback(relay.close)
    s.game_args = ["--window", "--mute", "--watch", f"127.0.0.1:{relay.port}"]
    if record:
        s.game_args += ["--record", os.path.join(s.tmp, "match.rep")]
    s.start_game()
    return s


KEPT = ("Left", "Up")


class Players(Pair):
    """A host and a joiner (online_test's Pair) who hold Left and Up from
    before the first match (let_go() lets go), and a hook run once the host
    waits, before the joiner comes."""

    def __init__(self, a, seed, before_joiner=None):
        super().__init__(a, rtt_ms=100, loss=0.05, seed=seed, record=True)
        self.before_joiner = before_joiner
        self.held = False

    def start_host(self):
        img = super().start_host()
        if self.before_joiner:
            self.before_joiner()
        for s in (self.host, self.join):
            for k in KEPT:
                s.keydown(k)
        self.held = True
        return img

    def let_go(self):
        if self.held:
            for s in (self.host, self.join):
                for k in KEPT:
                    s.keyup(k)
            self.held = False

    def close(self):
        if self.host.kbd and self.join.kbd:
            self.let_go()
        super().close()


def next_match(p, look):
    """Enter on both game-over screens: the next match runs on the host."""
    p.host.tap("Return")
    p.join.tap("Return")
    wait_for(lambda: not look.online_over(p.host.shot()), 10, 0.1, "the next match on the host's screen")
    moving(p.host, "the next match on the host's screen", 10)


def matches(blob):
    """A recording's head and its matches, each as its bytes (replay format:
    'M', seed, players, runs of two bytes, then 0xFF, steps, sum)."""
    check(blob[:8] == b"ZORKOREP", "not a recording")
    i = 10 + blob[9]
    head, out = blob[:i], []
    while i < len(blob):
        check(blob[i:i + 1] == b"M", f"no match at byte {i}")
        j = i + 6
        while j < len(blob) and blob[j] != 0xFF:
            j += 2
        j = min(len(blob), j + 17)
        out.append(blob[i:j])
        i = j
    return head, out


def recording(s):
    return open(os.path.join(s.tmp, "match.rep"), "rb").read()


def late_and_at_the_end(a):
    """A spectator joins 10 s into a match (the match clock at 6): it catches
    up, shows the match moving with its marker, and reaches the players'
    game-over screen; a second one joins at the game-over screen and shows it
    too. The joiner leaves, then the host: both spectators end with 5 and
    "THE HOST LEFT", and the three recordings of the match are the same."""
    look = WatchLook(Data(os.path.join(a.workdir, "data")))
    with contextlib.ExitStack() as stack:
        p = stack.enter_context(Players(a, 21))
        p.start()
        for n in range(1, ATTEMPTS + 1):
            img = p.host.wait_screen(lambda i: look.clock_at(i, 6) or look.online_over(i), 30,
                                     f"10 s of match {n} or its end")
            if look.clock_at(img, 6):
                t = time.monotonic()
                s1 = spectator(stack, a, p.port, 22 + n, record=True)
                s1.wait_window()
                live = s1.wait_screen(lambda i: look.watching(i) or look.online_over(i), 30,
                                      "the watched match with its marker, or its end")
                if look.watching(live):
                    break
                # The match ended before the spectator could show it: the next one, a new spectator.
                check(tap_until_exit(s1, "Escape") == 0, "the spectator's Esc did not end it with 0")
            log(f"   match {n} ended before a spectator 10 s into it could show it: the next one")
            p.host.wait_screen(look.online_over, 30, f"the end of match {n} on the host")
            next_match(p, look)
        else:
            check(False, f"none of {ATTEMPTS} matches lived long enough")
        watched = n
        log(f"   spectator 1 shows match {watched} {time.monotonic() - t:.1f} s after its start")
        s1.keep(live, "watch_match")
        # What it shows first is the live match, 10 s in or later: the rest ran unshown.
        check(any(look.clock_at(live, k) for k in range(6, 10)), "the spectator's first frame is not 10 s into the match")
        moving(s1, "the watched match moving", 15)
        # The players play on: random keys, then none until the match ends.
        p.let_go()
        play([p.host, p.join], 2, 23)
        over = [s.wait_screen(look.online_over, 60, f"the game-over screen of the {w}")
                for s, w in ((p.host, "host"), (p.join, "joiner"), (s1, "spectator"))]
        s1.keep(over[2], "watch_game_over")
        for img, w in ((over[1], "joiner"), (over[2], "spectator")):
            diff = over[0].differing_pixels(img, (0, 0, 640, 370))
            check(diff == 0, f"the {w}'s game-over screen differs from the host's in {diff} pixels")
        # A second spectator at the game-over screen: the same screen, and two watch.
        s2 = spectator(stack, a, p.port, 24, record=True)
        s2.wait_window()
        end = s2.wait_screen(look.online_over, 30, "the late spectator's game-over screen")
        diff = over[0].differing_pixels(end, (0, 0, 640, 370))
        check(diff == 0, f"the late spectator's game-over screen differs from the host's in {diff} pixels")
        p.host.wait_screen(lambda i: look.count(i, 2), 10, '"Watching: 2" on the host\'s screen')
        # The joiner leaves: the spectators wait with the host; the host leaves: they end.
        check(tap_until_exit(p.join, "Escape") == 0, "the joiner did not leave with 0: " + p.join.stderr_text())
        for s in (s1, s2):
            s.wait_screen(look.waiting, 10, "the spectator's waiting screen after the joiner left")
        check(tap_until_exit(p.host, "Escape") == 0, "the host did not leave with 0: " + p.host.stderr_text())
        for s in (s1, s2):
            rc = s.wait_exit(10)
            check(rc == 5 and "THE HOST LEFT" in s.stderr_text(), f"a spectator: status {rc}, {s.game_lines()}")
        host, join = recording(p.host), recording(p.join)
        check(host == join, f"the players' recordings differ ({len(host)}, {len(join)} bytes)")
        head, played = matches(host)
        want = head + played[watched - 1]
        for s, w in ((s1, "spectator 1"), (s2, "spectator 2")):
            got = recording(s)
            check(got == want, f"{w}'s recording ({len(got)} bytes) is not the players' match {watched} "
                  f"({len(want)} bytes)")


def killed(a):
    """A spectator watching from before the match is killed mid-match: the
    match runs on, both players reach the same game-over screen, and the
    host's count is gone within the spectator's timeout."""
    look = WatchLook(Data(os.path.join(a.workdir, "data")))
    with contextlib.ExitStack() as stack:
        watcher = []

        def watch_first():
            s = spectator(stack, a, p.port, 32)
            s.wait_window()
            s.keep(s.wait_screen(look.waiting, 20, "the spectator's waiting screen"), "watch_waiting")
            p.host.wait_screen(lambda i: look.count(i, 1), 10, '"Watching: 1" on the host\'s waiting screen')
            watcher.append(s)
        p = stack.enter_context(Players(a, 31, watch_first))
        p.start()
        s = watcher[0]
        for n in range(1, ATTEMPTS + 1):
            img = s.wait_screen(lambda i: look.watching(i) or look.online_over(i), 30,
                                f"the spectator watching match {n}, or its end")
            if look.watching(img) and not look.online_over(p.host.shot()):
                break
            p.host.wait_screen(look.online_over, 30, f"the end of match {n} on the host")
            log(f"   match {n} ended before the spectator was killed: the next one")
            next_match(p, look)
        else:
            check(False, f"every one of {ATTEMPTS} matches ended too soon")
        t = time.monotonic()
        s.stop_game()
        moving(p.host, "the match on the host's screen after the spectator was killed", 5)
        # Random keys a moment, then the joiner's Esc ends the match, so the
        # host's game-over screen shows while the host still holds the dead
        # spectator's slot. (An Esc held from the joiner's first frames of a
        # match leaves its game-over screen over its "BOTH READY" screen.)
        p.let_go()
        play([p.host, p.join], 1.5, 33)
        p.join.keydown("Escape")
        try:
            h = p.host.wait_screen(look.online_over, 10, "the host's game-over screen")
        finally:
            p.join.keyup("Escape")
        log(f"   the host's game-over screen {time.monotonic() - t:.1f} s after the kill, "
            f"{'still counting it' if look.count(h, 1) else 'the count gone already'}")
        # Its slot goes when the host's network gives it up (ENet's 2.5 s).
        left = max(1, scaled(5) - (time.monotonic() - t))
        h = p.host.wait_screen(look.no_count, left, '"Watching: 1" gone from the host\'s screen')
        log(f"   the host's count gone {time.monotonic() - t:.1f} s after the kill")
        j = p.join.wait_screen(lambda i: look.online_over(i) and look.no_count(i), 10,
                               'the joiner\'s game-over screen without "Watching: 1"')
        diff = h.differing_pixels(j, (0, 0, 640, 480))
        check(diff == 0, f"the two game-over screens differ in {diff} pixels")
        check(not p.host.game_lines() and not p.join.game_lines(),
              f"lines: host {p.host.game_lines()}, joiner {p.join.game_lines()}")
        check(tap_until_exit(p.join, "Escape") == 0, "the joiner did not leave with 0")
        check(tap_until_exit(p.host, "Escape") == 0, "the host did not leave with 0")
        check(recording(p.host) == recording(p.join), "the players' recordings differ")


def full_host(a):
    """A host that takes one spectator: a second is turned away with status 3
    and one line; the first watches on, and its Esc leaves (0), the host's
    count going back."""
    look = WatchLook(Data(os.path.join(a.workdir, "data")))
    with contextlib.ExitStack() as stack:
        host = stack.enter_context(Session(a.workdir, a.game, a.shots))
        host.start_x()
        config = os.path.join(host.tmp, "one.cfg")
        with open(config, "w") as f:
            f.write("[online]\nspectators = 1\n")
        port = free_port()
        host.game_args = ["--window", "--mute", "--config", config, "--host", f"127.0.0.1:{port}"]
        host.start_game()
        host.wait_window()
        s1 = spectator(stack, a, port, 41)
        s1.wait_window()
        s1.wait_screen(look.waiting, 20, "the first spectator's waiting screen")
        host.wait_screen(lambda i: look.count(i, 1), 10, '"Watching: 1" on the host\'s screen')
        s2 = spectator(stack, a, port, 42, display_of=s1)
        rc = s2.wait_exit(20)
        lines = s2.game_lines()
        log(f"   the second spectator: status {rc}, {lines}")
        check(rc == 3 and len(lines) == 1 and "has all the spectators it takes" in lines[0], f"got {rc}: {lines}")
        check(s1.alive(), "the first spectator ended: " + s1.stderr_text())
        check(look.waiting(still(s1, "the first spectator's screen")), "the first spectator left its waiting screen")
        check(look.count(host.shot(), 1), 'the host no longer shows "Watching: 1"')
        check(tap_until_exit(s1, "Escape") == 0, "the spectator's Esc did not end it with 0: " + s1.stderr_text())
        host.wait_screen(look.no_count, 10, '"Watching: 1" gone from the host\'s screen')
        check(host.alive() and not host.game_lines(), f"the host: {host.game_lines()}")


if __name__ == "__main__":
    sys.exit(main([("a spectator 10 s into a match, another at its end", late_and_at_the_end),
                   ("a spectator killed mid-match", killed),
                   ("a full host, and a spectator's Esc", full_host)]))
