#!/usr/bin/env python3
"""Online play through a home router, the real game against the router's
real software (miniupnpd, nftables) in network namespaces of the test's own
(testbed.py): the host in the home network, the joiner on the internet, each
game on its own Xvfb of the root namespace.

- A router with NAT-PMP and UPnP, with NAT-PMP only, with UPnP only: the host
  says the address to give ("tell the other player: 11.22.33.1:PORT", naming
  the protocol), the router holds the mapping, the joiner from the internet
  plays, and once the host has left the mapping is gone.
- No router software: the host says no router answered, naming the port; a
  joiner from the internet gets nothing (status 3) until the port is
  forwarded by hand, then plays.
- Double NAT: the host says that its router's outside address (10.0.0.2) is
  private (a router that maps there), or names the port to forward by hand
  (miniupnpd, which knows it cannot map there and says no address).
- The local network: --join with no address finds the one host and plays;
  with two, a list ("HOSTS FOUND"), Enter takes the first; with none, one
  line and status 3.
- [online] map_port = no (--config) and --no-port-map: nothing asked.
- A NAT-PMP router whose every answer comes twice: the mapping is taken.
- Hostile routers (a NAT-PMP responder and a UPnP gateway of the test's own,
  answering too much, nonsense, lies or nothing): the host never crashes, its
  waiting screen comes at once and Esc leaves it with 0, and it says one line
  about the router.

Skipped (status 77) where network namespaces cannot be made (not root, no
nftables or miniupnpd)."""
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testbed  # noqa: E402
from harness import Data, Failure, Image, Session, check, log, main, scaled, wait_for  # noqa: E402
from online_test import OnlineLook, moving, play, tap_until_exit  # noqa: E402
from screens import text_image  # noqa: E402
from testbed import Bed, FakeNatPmp, FakeUpnp, HOME_ADDRS, INNER_WAN, ROUTER_WAN  # noqa: E402

PORT = 29240  # the game's default port: every host here uses it
SKIP = 77


class RouterLook(OnlineLook):
    """The waiting screen's title and the joiner's list of hosts, in the
    game's fonts where it draws them (online.cpp's ekran, lan.cpp)."""

    def __init__(self, data):
        super().__init__(data)
        self.font1 = data.image("font1.pcx")
        self._texts = {}

    def text_at(self, img, font, text, x, y):
        """Whether the text is drawn at (x, y), as far as it lies on the screen
        (a long line in the big font runs past the right edge)."""
        key = (id(font), text, x)
        if key not in self._texts:
            t = text_image(font, text)
            w = min(t.w, img.w - x)
            self._texts[key] = Image(w, t.h, t.region(0, 0, w, t.h)) if w < t.w else t
        return img.sprite_match(self._texts[key], x, y) > 0.99

    def waiting(self, img):
        return self.text_at(img, self.font1, "WAITING FOR A PLAYER", 200, 130)

    def hosts_found(self, img):
        return self.text_at(img, self.font1, "HOSTS FOUND", 200, 130)

    def host_listed(self, img, line, i, chosen):
        """Line i of the list, from the screen's left part: the chosen one
        marked with "> " before it."""
        return self.text_at(img, self.data.image("font2.pcx"), ("> " if chosen else "  ") + line, 60, 190 + 36 * i)


def look_of(a):
    if not hasattr(look_of, "look"):
        look_of.look = RouterLook(Data(os.path.join(a.workdir, "data")))
    return look_of.look


def router_lines(s):
    """The host's lines about its router (the one the game says once it knows)."""
    return [l for l in s.game_lines() if "router" in l or "tell the other player" in l]


def wait_router_line(s, timeout=25):
    """The host's one line about its router, waited for: NAT-PMP's 2 s and
    UPnP's search with nobody answering (about 8 s here) bound it."""
    def look():
        check(s.alive(), f"the host ended ({s.game.poll()}): {s.stderr_text()}")
        return router_lines(s)
    lines = wait_for(look, timeout, 0.1, "the host's line about its router")
    return lines[0]


def start_host(a, bed, s, ns="home", args=(), name=None, prefix=None):
    """The host's game in namespace ns, its window open and its waiting screen
    shown; returns that screenshot. name: the machine's name it answers a
    search with (a UTS namespace of its own)."""
    s.game_args = ["--window", "--mute", "--host", *args]
    pre = bed.prefix(ns)
    if name:
        pre += ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', name]
    t = time.monotonic()
    s.start_game(prefix=prefix or pre)
    s.wait_window()
    img = s.wait_screen(look_of(a).waiting, 10, "the host's waiting screen")
    s.waited = time.monotonic() - t
    return img


def host_and_its_line(a, bed, host, join):
    """Both displays, the host's game on its waiting screen in the home
    network, and its line about the router (said in the log with the time it
    took); returns the line."""
    host.start_x()
    join.start_x()
    t = time.monotonic()
    start_host(a, bed, host)
    line = wait_router_line(host)
    log(f"   after {time.monotonic() - t:.1f} s: {line}")
    return line


def leave(s):
    """Esc on the host's waiting screen; its status. Leaving while the router
    is still asked waits for the router's thread up to 2.5 s (router.cpp),
    so a tap is taken as missed only after 4 s."""
    for attempt in range(2):
        s.tap("Escape")
        try:
            return s.wait_exit(4)
        except Failure:
            log("   Escape had no effect, pressed again")
    return s.wait_exit(10)


def start_joiner(bed, s, ns, address=None):
    s.game_args = ["--window", "--mute", "--join", *([address] if address else [])]
    s.start_game(prefix=bed.prefix(ns))


def play_and_leave(a, host, join, what):
    """The match on both screens, a few keys, then the host's Esc in the match
    and on its game-over screen: it leaves with 0."""
    join.wait_window()
    moving(host, f"the match on the host's screen ({what})", 20)
    moving(join, f"the match on the joiner's screen ({what})", 10)
    play([host, join], 1.5, 3)
    look = look_of(a)
    over = host.hold_until("Escape", look.online_over, 10, f"the host's game-over screen ({what})")
    host.keep(over, f"router_game_over_{what}")
    rc = tap_until_exit(host, "Escape")
    check(rc == 0, f"the host left with {rc}: {host.stderr_text()}")


def mapped(a, natpmp, upnp):
    """The router maps by the protocol it has (UPnP: Debian's miniupnpd is a
    gateway of version 2, WANIPConnection:2 only); the joiner from the
    internet plays through it; the mapping goes with the host."""
    proto = "NAT-PMP" if natpmp else "UPnP"
    what = {(True, True): "both", (True, False): "natpmp", (False, True): "upnp"}[(natpmp, upnp)]
    with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, Session(a.workdir, a.game, a.shots) as join:
        bed.start_miniupnpd(natpmp=natpmp, upnp=upnp)
        line = host_and_its_line(a, bed, host, join)
        check(f"tell the other player: {ROUTER_WAN}:{PORT}" in line and proto in line,
              f"want the address {ROUTER_WAN}:{PORT} opened by {proto}: {line}")
        check(bed.mappings() == [("udp", PORT, HOME_ADDRS["home"], PORT)], f"the router's mappings: {bed.mappings()}")
        host.keep(host.wait_screen(look_of(a).waiting, 5, "the waiting screen"), f"router_waiting_{what}")
        start_joiner(bed, join, "inet", f"{ROUTER_WAN}:{PORT}")
        play_and_leave(a, host, join, what)
        gone = wait_for(lambda: bed.mappings() == [], 5, 0.1, "the mapping removed")
        check(gone, "the mapping stayed")
        log(f"   the host's lines: {host.game_lines()}")


def no_router(a):
    """No router software: the host says so; nothing comes in until the port
    is forwarded by hand (nftables DNAT on the router), then the joiner plays."""
    with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, Session(a.workdir, a.game, a.shots) as join:
        line = host_and_its_line(a, bed, host, join)
        check("no router" in line and str(PORT) in line, f"want no router and the port {PORT}: {line}")
        host.keep(host.wait_screen(look_of(a).waiting, 5, "the waiting screen"), "router_waiting_none")
        check(bed.mappings() == [], f"mappings with no router software: {bed.mappings()}")
        # The router lets nothing in that nobody asked for.
        start_joiner(bed, join, "inet", f"{ROUTER_WAN}:{PORT}")
        rc = join.wait_exit(15)
        check(rc == 3 and any("no answer" in l for l in join.game_lines()),
              f"a joiner came through a router that forwards nothing: {rc} {join.game_lines()}")
        bed.forward_by_hand(PORT)
        start_joiner(bed, join, "inet", f"{ROUTER_WAN}:{PORT}")
        play_and_leave(a, host, join, "by_hand")


def double_nat(a):
    """A second router between the home router and the internet: the home
    router's outside address (10.0.0.2) is private. A router that maps all
    the same (NAT-PMP saying 10.0.0.2): the host's line names that address as
    private or shared. miniupnpd 2.3.1 on the home router maps nothing there
    and tells no address either (NAT-PMP's "network failure", UPnP's empty
    NewExternalIPAddress): the host claims no address to give, says the router
    may be behind a second one, names the port to forward, and the router
    holds no mapping."""
    for how in ("a router that maps", "miniupnpd"):
        with Bed(double_nat=True) as bed, Session(a.workdir, a.game, a.shots) as host:
            fake = None
            if how == "miniupnpd":
                bed.start_miniupnpd()
            else:
                fake = FakeNatPmp(bed, "right", outside=INNER_WAN).start()
            try:
                host.start_x()
                start_host(a, bed, host)
                line = wait_router_line(host)
                log(f"   {how}: {line}")
                host.keep(host.wait_screen(look_of(a).waiting, 5, "the waiting screen"),
                          "router_waiting_double_nat" + ("" if how == "miniupnpd" else "_mapped"))
                if how == "miniupnpd":
                    check("tell the other player" not in line and str(PORT) in line and "forward" in line
                          and "second router" in line,
                          f"{how}: want no address claimed, a second router named and the port to forward: {line}")
                    check(bed.mappings() == [], f"{how}: mappings {bed.mappings()}")
                else:
                    check(("private" in line or "shared" in line) and INNER_WAN in line,
                          f"{how}: the line names no private outside address {INNER_WAN}: {line}")
                    check("tell the other player" not in line, f"{how}: a private address to give: {line}")
                rc = leave(host)
                check(rc == 0, f"the host left with {rc}: {host.stderr_text()}")
            finally:
                if fake:
                    fake.close()


def lan_one(a):
    """--join with no address finds the host in the same house and plays."""
    with Bed(homes=2) as bed, Session(a.workdir, a.game, a.shots) as host, \
            Session(a.workdir, a.game, a.shots) as join:
        host.start_x()
        join.start_x()
        start_host(a, bed, host, args=["--no-port-map"])
        t = time.monotonic()
        start_joiner(bed, join, "home2")
        join.wait_window()
        moving(host, "the match on the host's screen", 20)
        log(f"   from --join to the match on the host's screen: {time.monotonic() - t:.1f} s")
        moving(join, "the match on the joiner's screen", 10)
        check(not join.game_lines(), f"the joiner said {join.game_lines()}")
        play_and_leave(a, host, join, "lan")


def lan_two(a):
    """Two hosts in the house: the joiner lists both, the first marked;
    Enter joins that one, and the other waits on."""
    look = look_of(a)
    with Bed(homes=3) as bed, Session(a.workdir, a.game, a.shots) as h1, \
            Session(a.workdir, a.game, a.shots) as h2, Session(a.workdir, a.game, a.shots) as join:
        hosts = {"home": h1, "home3": h2}
        names = {"home": "zorko-home", "home3": "zorko-home3"}
        for ns, s in hosts.items():
            s.start_x()
            start_host(a, bed, s, ns, ["--no-port-map"], name=names[ns])
        join.start_x()
        start_joiner(bed, join, "home2")
        join.wait_window()
        img = join.wait_screen(look.hosts_found, 10, "the joiner's list of hosts")
        lines = {ns: f"{names[ns]}  {HOME_ADDRS[ns]}:{PORT}" for ns in hosts}
        first = [ns for ns in hosts if look.host_listed(img, lines[ns], 0, True)]
        second = [ns for ns in hosts if look.host_listed(img, lines[ns], 1, False)]
        join.keep(img, "router_lan_hosts_found")
        check(len(first) == 1 and len(second) == 1 and first != second,
              f"want both hosts listed, the first chosen: first {first}, second {second}")
        log(f"   listed: {lines[first[0]]} (chosen), {lines[second[0]]}")
        join.press("Return", lambda i: not look.hosts_found(i), 3, "the list left")
        chosen, other = hosts[first[0]], hosts[second[0]]
        moving(chosen, "the match on the chosen host's screen", 20)
        moving(join, "the match on the joiner's screen", 10)
        check(other.alive() and look.waiting(other.shot()), "the other host is not waiting any more")
        play_and_leave(a, chosen, join, "lan_two")


def lan_none(a):
    """Nobody hosts in the house: one line, status 3."""
    with Bed(homes=2) as bed, Session(a.workdir, a.game, a.shots) as join:
        join.start_x()
        t = time.monotonic()
        start_joiner(bed, join, "home2")
        rc = join.wait_exit(15)
        lines = join.game_lines()
        log(f"   status {rc} after {time.monotonic() - t:.1f} s: {lines}")
        check(rc == 3 and len(lines) == 1 and str(PORT) in lines[0], f"got {rc}: {lines}")


def not_asked(a):
    """[online] map_port = no in a settings file given with --config, and
    --no-port-map: the router (here one that only listens, NAT-PMP and SSDP)
    hears nothing and the host says nothing about it. The same listener
    without either hears the host at once: it listens where the game asks."""
    config = None
    for how, args in (("map_port = no", None), ("--no-port-map", ["--no-port-map"]), ("neither", [])):
        with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, FakeNatPmp(bed, "silent") as pmp, \
                FakeUpnp(bed, None) as ssdp:
            host.start_x()
            if args is None:
                config = os.path.join(host.tmp, "settings.cfg")
                with open(config, "w") as f:
                    f.write("[online]\nmap_port = no\n")
                args = ["--config", config]
            start_host(a, bed, host, args=args)
            if how == "neither":
                wait_for(lambda: pmp.requests, 5, 0.05, "the host's NAT-PMP request")
            else:
                # Asked before the window opens, if at all: a second more to be sure.
                time.sleep(scaled(1.5))
            heard = pmp.requests + ssdp.requests
            log(f"   {how}: the router heard {len(pmp.requests)} NAT-PMP, {len(ssdp.requests)} SSDP; "
                f"the host said {host.game_lines()}")
            if how != "neither":
                check(not heard, f"{how}: the router was asked: {heard}")
                check(not router_lines(host), f"{how}: a line about the router: {host.game_lines()}")
                check(bed.mappings() == [], f"{how}: mappings {bed.mappings()}")
            rc = leave(host)
            check(rc == 0, f"{how}: the host left with {rc}: {host.stderr_text()}")


# A hostile NAT-PMP answer paired with a hostile UPnP gateway: the game asks
# NAT-PMP first and UPnP after any NAT-PMP answer but a mapping.
# An oversized answer is a right one with junk after it: taken, UPnP is not
# asked then.
HOSTILE = [("oversized", "garbage"), ("malformed", "huge"), ("other port", "garbage"), ("zero", "silent"),
           ("silent", "silent")]


def renewed(a):
    """A router that gives a mapping only 4 s: the host asks again before
    each lease ends (at half of it), and removes the mapping when it leaves."""
    with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, FakeNatPmp(bed, "right", lease=4) as pmp:
        host.start_x()
        start_host(a, bed, host)
        line = wait_router_line(host)
        check("tell the other player: " + ROUTER_WAN in line, line)
        t = time.monotonic()
        wait_for(lambda: len([m for m in pmp.asked if m[2]]) >= 3, 10, 0.1, "two renewals of the mapping")
        log(f"   two renewals within {time.monotonic() - t:.1f} s of the mapping: {pmp.asked}")
        rc = leave(host)
        check(rc == 0, f"Esc gave {rc}: {host.stderr_text()}")
        check(pmp.asked[-1] == (PORT, PORT, 0), f"no removal last: {pmp.asked}")


def doubled(a):
    """A router whose every answer comes twice: the second answer to the
    outside address's request, read while the mapping's is awaited, is passed
    over, and the mapping is taken."""
    with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, FakeNatPmp(bed, "twice") as pmp:
        host.start_x()
        start_host(a, bed, host)
        line = wait_router_line(host)
        log(f"   {line}")
        check(f"tell the other player: {ROUTER_WAN}:{PORT}" in line and "NAT-PMP" in line, line)
        check(pmp.asked and pmp.asked[0][:2] == (PORT, PORT), f"the mapping asked: {pmp.asked}")
        rc = leave(host)
        check(rc == 0, f"Esc gave {rc}: {host.stderr_text()}")


def hostile(a):
    """Routers that answer too much, nonsense, another port, no address or
    nothing: the waiting screen comes while the router is still asked, the
    host says one line about the router, and Esc leaves with 0 (during the
    asking, with a router that never answers)."""
    look = look_of(a)
    problems = []
    for pmp_how, upnp_how in HOSTILE:
        what = f"NAT-PMP {pmp_how}, UPnP {upnp_how}"
        with Bed() as bed, Session(a.workdir, a.game, a.shots) as host, FakeNatPmp(bed, pmp_how) as pmp, \
                FakeUpnp(bed, upnp_how) as upnp:
            host.start_x()
            t = time.monotonic()
            img = start_host(a, bed, host)
            if pmp_how == "silent":
                # The router has not answered (it never does): the screen is there all the same.
                check(pmp.requests and not router_lines(host), f"{what}: {pmp.requests} {host.game_lines()}")
                host.keep(img, "router_waiting_hostile_silent")
                host.tap("Escape")
                t = time.monotonic()
                rc = host.wait_exit(8)
                log(f"   {what}: Esc while asking: status {rc} after {time.monotonic() - t:.1f} s; "
                    f"NAT-PMP {len(pmp.requests)}, UPnP {[r[0] for r in upnp.requests]}")
                check(rc == 0, f"{what}: Esc while asking gave {rc}: {host.stderr_text()}")
                continue
            line = wait_router_line(host)
            heard = [r[0] for r in pmp.requests + upnp.requests]
            log(f"   {what}: after {time.monotonic() - t:.1f} s (the router heard {' '.join(sorted(set(heard)))}): {line}")
            check("natpmp" in heard, f"{what}: the fake router heard no NAT-PMP: {heard}")
            lines = host.game_lines()
            if len(lines) != 1 or str(PORT) not in line:
                problems.append(f"{what}: want one line naming port {PORT}: {lines}")
            if pmp_how in ("other port", "zero") and "tell the other player" in line:
                problems.append(f"{what}: a lie taken for a mapping: {line}")
            shot = host.wait_screen(look.waiting, 5, f"the waiting screen ({what})")
            host.keep(shot, "router_waiting_hostile_" + pmp_how.replace(" ", "_"))
            rc = leave(host)
            check(rc == 0, f"{what}: Esc gave {rc}: {host.stderr_text()}")
    check(not problems, "; ".join(problems))


CASES = [("NAT-PMP and UPnP", lambda a: mapped(a, True, True)), ("NAT-PMP only", lambda a: mapped(a, True, False)),
         ("UPnP only", lambda a: mapped(a, False, True)),
         ("no router software, then by hand", no_router),
         ("double NAT", double_nat), ("LAN: one host", lan_one), ("LAN: two hosts", lan_two),
         ("LAN: no host", lan_none), ("no mapping asked", not_asked), ("a short lease renewed", renewed),
         ("every answer twice", doubled),
         ("hostile routers", hostile)]

if __name__ == "__main__":
    why = testbed.can_run()
    if why:
        print(f"SKIPPED: the router tests need network namespaces: {why}", flush=True)
        sys.exit(SKIP)
    t0 = time.monotonic()
    rc = main(CASES)
    log(f"the router tests took {time.monotonic() - t0:.0f} s")
    sys.exit(rc)
