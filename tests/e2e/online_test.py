#!/usr/bin/env python3
"""Online play between two real games, each on its own Xvfb display, over the
loopback through a relay that adds delay, jitter and loss: a match played to
its game-over screen shows the same picture on both; a game killed mid-match
is noticed by the other within 3 s; a peer that stays connected and sends no
inputs is left by Esc on either side, or given up after 5 s; a stranger's
half-open connect does not keep a real joiner out; leaving, another version,
an address with no game behind it, a port in use and a checksum that differs
each give their line and status."""
import os
import random
import socket
import struct
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Data, Failure, Session, check, log, main, scaled, wait_for  # noqa: E402
from relay import Relay  # noqa: E402
from screens import Look, text_image  # noqa: E402


def free_port():
    """A UDP port of the loopback that nothing holds now."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def still(s, what, timeout=10):
    """Waits until the game's screen stays the same over two shots 0.3 s apart
    (a frozen frame); returns it."""
    last = [s.shot()]

    def look():
        time.sleep(0.3)
        img = s.shot()
        same = img.data == last[0].data
        last[0] = img
        return img if same else None
    return wait_for(look, timeout, 0, what)


def moving(s, what, timeout=10):
    """Waits until the game's screen changes between two shots (the match runs)."""
    first = s.shot()
    return wait_for(lambda: s.shot().data != first.data, timeout, 0.1, what)


class Pair:
    """A host and a joiner, each in a Session of its own, the joiner through a
    relay (rtt_ms, loss)."""

    def __init__(self, a, rtt_ms=100, loss=0.05, seed=1, record=False):
        self.port = free_port()
        self.record = record
        self.host = Session(a.workdir, a.game, a.shots)
        self.join = Session(a.workdir, a.game, a.shots)
        self.relay = None
        self.rtt_ms, self.loss, self.seed = rtt_ms, loss, seed

    def start_host(self):
        """Both displays, and the host's game on its waiting screen."""
        self.host.start_x()
        self.join.start_x()
        self.host.game_args = ["--window", "--mute", "--host", f"127.0.0.1:{self.port}"]
        if self.record:
            self.host.game_args += ["--record", os.path.join(self.host.tmp, "match.rep")]
        self.host.start_game()
        self.host.wait_window()
        return still(self.host, "the host's waiting screen")

    def start_joiner(self):
        """The joiner's game through a relay with no delay, its window open."""
        self.relay = Relay(self.port, self.rtt_ms, 0, self.loss, self.seed)
        self.join.game_args = ["--window", "--mute", "--join", f"127.0.0.1:{self.relay.port}"]
        self.join.start_game()
        self.join.wait_window()

    def start(self, alter=None):
        """Both games, the joiner's through the relay; alter(data, way), when
        given, changes datagrams on their way and the match is not waited for."""
        self.host.keep(self.start_host(), "online_waiting")
        self.join.game_args = ["--window", "--mute"]
        if self.record:
            self.join.game_args += ["--record", os.path.join(self.join.tmp, "match.rep")]
        self.relay = Relay(self.port, self.rtt_ms, 10 if self.rtt_ms else 0, self.loss, self.seed)
        if alter:
            hold = self.relay.hold

            def changed(sock, data, addr, way):
                new = alter(data, way)
                hold(sock, data if new == data else self.relay.reseal(new), addr, way)
            self.relay.hold = changed
        self.join.game_args += ["--join", f"127.0.0.1:{self.relay.port}"]
        self.join.start_game()
        if not alter:
            self.join.wait_window()
            moving(self.host, "the match on the host's screen", 20)

    def close(self):
        if self.relay:
            self.relay.close()
        self.join.close()
        self.host.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def play(sessions, seconds, seed, noise_to=()):
    """Random keys held on both machines for a while, as two players do;
    random datagrams sent meanwhile to the loopback addresses in noise_to, as
    a port scanner or a hostile peer would."""
    rng = random.Random(seed)
    keys = ["Left", "Right", "Up"]
    noise = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for s in sessions:
            s.tap(rng.choice(keys), hold=rng.uniform(0.05, 0.4))
        for addr in noise_to:
            for _ in range(5):
                noise.sendto(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 80))), addr)
                sent += 1
        time.sleep(0.15)
    noise.close()
    return sent


class OnlineLook(Look):
    """The screens of online play, besides the game's: its game-over screen,
    "GAME OVER!" and "Esc: leave" in the normal font, drawn over the frozen
    last frame."""

    def online_over(self, img):
        if not hasattr(self, "_online_over"):
            font = self.data.image("font2.pcx")
            self._online_over = (text_image(font, "GAME OVER!"), text_image(font, "Esc: leave"))
        return img.sprite_match(self._online_over[0], 200, 130) > 0.99 and \
            img.sprite_match(self._online_over[1], 200, 410) > 0.99


def tap_until_exit(s, key):
    """Taps a key that ends the game and returns its status. A tap the game
    did not see (it came too soon after the key was let go, or the machine
    was busy) is tapped again: the game ends within 2 s of a tap it saw."""
    for attempt in range(3):
        s.tap(key)
        try:
            return s.wait_exit(2)
        except Failure:
            log(f"   {key} had no effect, pressed again")
    return s.wait_exit(10)


def both_over(p, look, timeout, what):
    """Waits for the online game-over screen on both machines; returns both
    screenshots, which must be the same picture."""
    h = p.host.wait_screen(look.online_over, timeout, f"the host's game-over screen ({what})")
    j = p.join.wait_screen(look.online_over, timeout, f"the joiner's game-over screen ({what})")
    diff = h.differing_pixels(j, (0, 0, 640, 480))
    check(diff == 0, f"{what}: the two game-over screens differ in {diff} pixels")
    return h, j


def whole_match(a):
    """Match 1 played to its end by the game's rules (random keys, then none
    until a character is caught or the coins run out), match 2 ended by the
    joiner's Esc; both game-over screens alike each time; then the replay of
    the recording, the same on both machines, ends both matches on the same
    frames."""
    look = OnlineLook(Data(os.path.join(a.workdir, "data")))
    with Pair(a, rtt_ms=100, loss=0.05, seed=3, record=True) as p:
        p.start()
        sent = play([p.host, p.join], 6, 5, [("127.0.0.1", p.port), p.relay.client])
        log(f"   {sent} random datagrams sent to both games meanwhile")
        h1, j1 = both_over(p, look, 90, "match 1")
        p.host.keep(h1, "online_game_over")
        p.join.keep(j1, "online_game_over_joiner")
        log(f"   bytes through the relay: {p.relay.sent}")
        # Enter on both: the next match; Esc on the joiner's machine ends it on both.
        p.host.tap("Return")
        p.join.tap("Return")
        wait_for(lambda: not look.online_over(p.host.shot()), 10, 0.1, "the second match on the host's screen")
        moving(p.host, "the second match on the host's screen", 10)
        play([p.host, p.join], 2, 6)
        p.join.keydown("Escape")
        try:
            h2, _ = both_over(p, look, 10, "match 2, ended by Esc")
        finally:
            p.join.keyup("Escape")
        # Esc on the game-over screen leaves; the host says so and waits on.
        check(tap_until_exit(p.join, "Escape") == 0, "the joiner did not leave with status 0: " + p.join.stderr_text())
        wait_for(lambda: "THE OTHER PLAYER LEFT" in p.host.stderr_text(), 5, 0.1, "the host's line")
        check(p.host.alive(), f"the host ended ({p.host.game.poll()}) instead of waiting for another player: "
              + p.host.stderr_text())
        p.host.keep(still(p.host, "the host's waiting screen"), "online_other_left")
        check(tap_until_exit(p.host, "Escape") == 0, "the host did not leave with status 0: " + p.host.stderr_text())
        # Both recorded the same matches; the replay ends them on the same frames.
        recorded = [open(os.path.join(s.tmp, "match.rep"), "rb").read() for s in (p.host, p.join)]
        check(recorded[0] == recorded[1], f"the two recordings differ ({len(recorded[0])}, {len(recorded[1])} bytes)")
        p.host.game_args = ["--window", "--mute", "--replay", os.path.join(p.host.tmp, "match.rep")]
        p.host.start_game()
        p.host.wait_window()
        for n, online in ((1, h1), (2, h2)):
            p.host.keydown("Tab")
            try:
                r = p.host.wait_screen(look.game_over, 90, f"the replay's game-over screen of match {n}")
            finally:
                p.host.keyup("Tab")
            p.host.keep(r, f"online_replay_game_over_{n}")
            # The same last frame and head-up display; the lines under it differ.
            diff = r.differing_pixels(online, (0, 0, 640, 370))
            check(diff == 0, f"the replay's last frame of match {n} differs from the match's in {diff} pixels")
            if n == 1:
                p.host.press("Return", lambda img: not look.game_over(img), 3, "the replay going on")
        rc = tap_until_exit(p.host, "Return")  # after the last match: the end of the replay
        check(rc == 0 and not p.host.game_lines(), f"the replay ended with {rc}: {p.host.stderr_text()}")


def host_killed(a):
    with Pair(a, rtt_ms=50, loss=0.0, seed=4) as p:
        p.start()
        play([p.host, p.join], 2, 6)
        t = time.monotonic()
        p.host.stop_game()
        rc = p.join.wait_exit(10)
        took = time.monotonic() - t
        log(f"   the joiner ended {took:.1f} s after the host was killed, status {rc}")
        check(rc == 5, f"want status 5, got {rc}: {p.join.stderr_text()}")
        check(took < scaled(3.5), f"the joiner took {took:.1f} s to notice")
        check("THE OTHER PLAYER LEFT" in p.join.stderr_text(), p.join.stderr_text())


def joiner_killed(a):
    with Pair(a, rtt_ms=50, loss=0.05, seed=7) as p:
        p.start()
        play([p.host, p.join], 2, 8)
        t = time.monotonic()
        p.join.stop_game()
        wait_for(lambda: "THE OTHER PLAYER LEFT" in p.host.stderr_text(), 5, 0.05, "the host's line")
        took = time.monotonic() - t
        log(f"   the host noticed {took:.1f} s after the joiner was killed")
        check(took < scaled(3.5), f"the host took {took:.1f} s to notice")
        p.host.keep(still(p.host, "the host's waiting screen"), "online_other_left")
        check(p.host.alive(), "the host ended instead of waiting: " + p.host.stderr_text())


def no_game_there(a):
    with Session(a.workdir, a.game) as s:
        s.start_x()
        port = free_port()  # nothing listens there
        s.game_args = ["--window", "--mute", "--join", f"127.0.0.1:{port}"]
        t = time.monotonic()
        s.start_game()
        rc = s.wait_exit(10)
        lines = s.game_lines()
        log(f"   status {rc} after {time.monotonic() - t:.1f} s: {lines}")
        check(rc == 3 and len(lines) == 1 and "no answer from" in lines[0], f"got {rc}: {lines}")


def port_in_use(a):
    """A host whose port another program holds: one line, status 3, before
    any window opens."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("127.0.0.1", 0))
    try:
        with Session(a.workdir, a.game) as s:
            s.start_x()
            s.game_args = ["--window", "--mute", "--host", f"127.0.0.1:{holder.getsockname()[1]}"]
            s.start_game()
            rc = s.wait_exit(10)
            lines = s.game_lines()
            log(f"   status {rc}: {lines}")
            check(rc == 3 and len(lines) == 1 and "in use" in lines[0], f"got {rc}: {lines}")
            check(s.find_window() is None, "a window opened")
    finally:
        holder.close()


def other_version(a):
    """A peer that speaks ENet but says hello as another version: a fake host
    written here would need ENet's protocol, so the game is its own other
    version: the hello's version bytes are changed on their way by the relay."""
    with Pair(a, rtt_ms=0, loss=0.0, seed=5) as p:
        # The hello is "\x01ZVDR" then the protocol and the version: its minor
        # version raised on the way to the joiner.
        def change(data, way):
            i = data.find(b"\x01ZVDR")
            if way == "to joiner" and i >= 0:
                data = data[:i + 7] + bytes([data[i + 7] + 1]) + data[i + 8:]
            return data
        p.start(change)
        rc = p.join.wait_exit(10)
        lines = p.join.game_lines()
        log(f"   status {rc}: {lines}")
        check(rc == 4 and any("version" in l for l in lines), f"got {rc}: {lines}")


def out_of_step(a):
    """A checksum changed on its way to the joiner (and its datagram's own
    checksum made to fit), as two games that went different ways would send:
    the joiner ends with status 6 naming the step; the host says so and waits
    for another player."""
    with Pair(a, rtt_ms=20, loss=0.0, seed=6) as p:
        changed = []

        # A sum is kind 5, the match's number (1), a step that is a multiple of
        # 60 (past 0), then the sum's 8 bytes: its last byte changed once.
        def change(data, way):
            i = data.find(b"\x05\x01\x00")
            if way == "to joiner" and not changed and i >= 0 and len(data) >= i + 15:
                step = int.from_bytes(data[i + 3:i + 7], "little")
                if step and step % 60 == 0:
                    data = data[:i + 14] + bytes([data[i + 14] ^ 1]) + data[i + 15:]
                    changed.append(step)
            return data
        p.start(change)
        rc = p.join.wait_exit(20)
        lines = p.join.game_lines()
        log(f"   sum of step {changed} changed; the joiner: status {rc}, {lines}")
        check(rc == 6 and len(lines) == 1 and f"out of step at step {changed[0]}" in lines[0], f"got {rc}: {lines}")
        wait_for(lambda: "out of step" in p.host.stderr_text(), 10, 0.1, "the host's line")
        lines = p.host.game_lines()
        log(f"   the host: {lines}")
        check(len(lines) == 1 and "out of step" in lines[0], f"the host said {lines}")
        p.host.keep(still(p.host, "the host's waiting screen"), "online_out_of_step")
        check(p.host.alive(), f"the host ended ({p.host.game.poll()}) instead of waiting: {p.host.stderr_text()}")


def stalled(a, who):
    """The joiner's inputs kept from the host mid-match while the connection
    itself stays up (the relay strips them): both matches stand still. Esc on
    `who` ("host", "joiner") leaves the match within a second or so; with
    nobody pressing anything both give up after 5 s. The host goes back to
    waiting each time; the joiner ends (0 after its own Esc, 5 otherwise)."""
    with Pair(a, rtt_ms=40, loss=0.0, seed=8) as p:
        p.start()
        play([p.host, p.join], 1, 9)
        p.relay.mute = "to host"
        if who:
            s = p.host if who == "host" else p.join
            s.tap("Escape")
        if who == "joiner":
            rc = p.join.wait_exit(10)
            check(rc == 0, f"the joiner's Esc: want status 0, got {rc}: {p.join.stderr_text()}")
            check("did not take its end" in p.join.stderr_text(), p.join.stderr_text())
            wait_for(lambda: "THE OTHER PLAYER LEFT" in p.host.stderr_text(), 10, 0.1, "the host's line")
        else:
            want = "did not take its end" if who == "host" else "sent nothing for 5 s"
            wait_for(lambda: want in p.host.stderr_text(), 15, 0.1, f"the host's line ({want})")
            rc = p.join.wait_exit(15)
            check(rc == 5, f"the joiner: want status 5, got {rc}: {p.join.stderr_text()}")
            text = p.join.stderr_text()
            # Given up after 5 s, the host tells the joiner it left, unless the
            # joiner's own 5 s ran out first.
            check("THE OTHER PLAYER LEFT" in text or (not who and "sent nothing for 5 s" in text), text)
        log(f"   host: {p.host.game_lines()}; joiner: {p.join.game_lines()}")
        p.host.keep(still(p.host, "the host's waiting screen"), f"online_stalled_{who or 'silent'}")
        check(p.host.alive(), f"the host ended ({p.host.game.poll()}) instead of waiting: {p.host.stderr_text()}")


def half_open(a):
    """A stranger's ENet connect, one datagram that never goes on (its answer
    is never acknowledged), does not keep the host's slot: a real joiner
    after it plays. With the host's one slot held, it waited ENet's 30 s."""
    with Pair(a, rtt_ms=20, loss=0.0, seed=10) as p:
        p.start_host()
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            stranger.bind(("127.0.0.1", 0))
            stranger.sendto(enet_connect(random.Random(1).getrandbits(32)), ("127.0.0.1", p.port))
            # The host answers it (its verify-connect), which the stranger never acknowledges.
            stranger.settimeout(scaled(5))
            stranger.recvfrom(2048)
            p.start_joiner()
            moving(p.host, "the match on the host's screen", 20)
            check(p.join.alive() and p.host.alive(), "a game ended: " + p.host.stderr_text() + p.join.stderr_text())
        finally:
            stranger.close()


def enet_connect(connect_id):
    """One ENet connect datagram, as a stranger would send it: the header (no
    peer yet, a sent time), its checksum, the connect command."""
    command = struct.pack(">BBHHBBIIIIIIIIII", 0x82, 0xFF, 1, 0, 0xFF, 0xFF, 1392, 32768, 2, 0, 0, 5000, 2, 2,
                          connect_id, 0)
    data = struct.pack(">HH", 0x8FFF, 0) + b"\0\0\0\0" + command
    return data[:4] + struct.pack(">I", zlib.crc32(data)) + data[8:]


def peer(*args):
    """The hostile peer (peer.cpp), started with its arguments."""
    return subprocess.Popen([os.environ["ZORKO_PEER"], *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def strangers_at_the_host(a):
    """Peers that connect and say the wrong thing, one after another: the host
    says one line of a kind in 10 s (the next one with the count left out),
    drops a peer that says no hello within 3 s, and still takes a real joiner."""
    with Pair(a, rtt_ms=20, loss=0.0, seed=11) as p:
        p.start_host()
        bad = peer("join", f"127.0.0.1:{p.port}", "version", 6)
        _, err = bad.communicate(timeout=scaled(60))
        check(bad.returncode == 0, f"the peer: {bad.returncode} {err}")
        lines = [l for l in p.host.game_lines() if "version" in l]
        log(f"   six peers of another version: {lines}")
        check(len(lines) == 1, f"want one line about the version, got {lines}")
        silent = peer("join", f"127.0.0.1:{p.port}", "silent", 1)
        connecting = text_image(Data(os.path.join(a.workdir, "data")).image("font2.pcx"), "A player is connecting")
        p.host.keep(p.host.wait_screen(lambda img: img.sprite_match(connecting, 200, 250) > 0.99, 3,
                                       "the host showing a player connecting"), "online_connecting")
        silent.communicate(timeout=scaled(30))
        text = p.host.stderr_text()
        check("said no hello within 3 s: dropped" in text, text)
        # A real player after them all.
        p.start_joiner()
        moving(p.host, "the match on the host's screen", 20)


def hostile_hosts(a):
    """A joiner whose host answers what this game cannot use: each gives one
    line and a status, never a JOINING screen for ever."""
    cases = [("close", 3, "closed the connection"), ("game", 4, "is not this game"),
             ("delay", 4, "is not this game"), ("nostart", 3, "started no match"),
             ("silent", 3, "said no hello")]
    for how, want_rc, want in cases:
        port = free_port()
        host = peer("host", port, how)
        try:
            if host.stdout.readline().strip() != "ready":
                raise Failure(f"the hostile host did not start ({host.wait()}): {host.stderr.read()}")
            with Session(a.workdir, a.game) as s:
                s.start_x()
                s.game_args = ["--window", "--mute", "--join", f"127.0.0.1:{port}"]
                s.start_game()
                rc = s.wait_exit(scaled(20))
                lines = s.game_lines()
                log(f"   a host that answers '{how}': status {rc}, {lines}")
                check(rc == want_rc and len(lines) == 1 and want in lines[0], f"{how}: got {rc}: {lines}")
        finally:
            host.kill()
            host.wait()


if __name__ == "__main__":
    sys.exit(main([("whole match", whole_match), ("host killed", host_killed), ("joiner killed", joiner_killed),
                   ("no game there", no_game_there), ("port in use", port_in_use), ("other version", other_version),
                   ("out of step", out_of_step), ("a stalled joiner left by the host's Esc", lambda a: stalled(a, "host")),
                   ("a stalled joiner left by its own Esc", lambda a: stalled(a, "joiner")),
                   ("a stalled joiner given up after 5 s", lambda a: stalled(a, None)),
                   ("a half-open connect, then a real joiner", half_open),
                   ("strangers at the host", strangers_at_the_host), ("hostile hosts", hostile_hosts)]))
