#!/usr/bin/env python3
"""Online play through a home router, measured on the router tests' bed
(tests/e2e/testbed.py: network namespaces, nftables, miniupnpd): not a test.

  - from --host (the game started in the home network) to its line about the
    router on stderr, by what the router runs: miniupnpd with NAT-PMP and
    UPnP, NAT-PMP only, UPnP only, nothing;
  - from --join with no address (a second machine in the house) to "BOTH
    READY" on the host's screen (both connected) and to the match there (a
    second later);
  - the broadcast question and its answer: UDP payload and Ethernet frame
    sizes, and how many questions a search sends, from a capture (AF_PACKET)
    on the joiner's interface in its namespace.

Needs root (network namespaces) and a built game with its data:

    cmake --build build --target zorkovider
    sudo python3 bench/router.py --build build [--rounds 5]
"""
import argparse
import os
import socket
import statistics
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import testbed  # noqa: E402
from harness import Data, Session, kill_on_term  # noqa: E402
from screens import Look, text_image  # noqa: E402
from testbed import Bed  # noqa: E402

PORT = 29240


def poll(predicate, timeout, interval=0.01):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = predicate()
        if v:
            return v
        time.sleep(interval)
    return None


def router_line(s):
    return [l for l in s.game_lines() if "router" in l or "tell the other player" in l]


def time_to_line(a, natpmp, upnp):
    """Seconds from the host's start to its line about the router, and the line."""
    with Bed() as bed, Session(a.workdir, a.game) as s:
        if natpmp or upnp:
            bed.start_miniupnpd(natpmp=natpmp, upnp=upnp)
        s.start_x()
        s.game_args = ["--window", "--mute", "--host"]
        t = time.monotonic()
        s.start_game(prefix=bed.prefix("home"))
        lines = poll(lambda: router_line(s), 30)
        took = time.monotonic() - t
        s.stop_game()
        return took, (lines or ["(no line)"])[0]


class Capture:
    """Datagrams of the search on one interface of a namespace, seen from
    there: (time, direction, UDP payload bytes, frame bytes, mark)."""

    def __init__(self, bed, ns, ifname="eth0"):
        self.sock = bed.socket(ns, socket.SOCK_RAW, socket.AF_PACKET, socket.htons(0x0003))
        self.sock.bind((ifname, 0))
        self.sock.settimeout(0.1)
        self.seen = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        end = time.monotonic() + 60
        while not self.stop.is_set() and time.monotonic() < end and len(self.seen) < 10000:
            try:
                frame, addr = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            if len(frame) < 42 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
                continue
            ihl = (frame[14] & 15) * 4
            udp = 14 + ihl
            length = struct.unpack(">H", frame[udp + 4:udp + 6])[0] - 8
            payload = frame[udp + 8:udp + 8 + length]
            if payload[:5] in (b"ZVDR?", b"ZVDR!"):
                outgoing = addr[2] == socket.PACKET_OUTGOING
                self.seen.append((time.monotonic(), "out" if outgoing else "in", len(payload), len(frame),
                                  payload[:5].decode()))

    def close(self):
        self.stop.set()
        self.thread.join(2)
        self.sock.close()


def search_and_join(a):
    """Seconds from --join (no address) to "BOTH READY" on the host's screen
    and to the match there; the search's datagrams."""
    with Bed(homes=2) as bed, Session(a.workdir, a.game) as host, Session(a.workdir, a.game) as join:
        host.start_x()
        join.start_x()
        host.game_args = ["--window", "--mute", "--host", "--no-port-map"]
        host.start_game(prefix=bed.prefix("home"))
        host.wait_window()
        look = Look(Data(os.path.join(a.workdir, "data")))
        ready_title = text_image(look.data.image("font1.pcx"), "BOTH READY")
        cap = Capture(bed, "home2")
        join.game_args = ["--window", "--mute", "--join"]
        t = time.monotonic()
        join.start_game(prefix=bed.prefix("home2"))
        ready = poll(lambda: host.shot().sprite_match(ready_title, 200, 130) > 0.99 and time.monotonic(), 20, 0)
        match = poll(lambda: look.in_match(host.shot()) and time.monotonic(), 20, 0)
        cap.close()
        seen = cap.seen
        return (ready - t if ready else None), (match - t if match else None), seen


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--rounds", type=int, default=3)
    a = p.parse_args()
    a.game = os.path.join(a.build, "zorkovider")
    a.workdir = a.build
    why = testbed.can_run()
    if why:
        sys.exit("bench/router.py needs network namespaces: " + why)
    kill_on_term()

    rows = []
    for name, natpmp, upnp in (("NAT-PMP and UPnP", True, True), ("NAT-PMP only", True, False),
                               ("UPnP only", False, True), ("no router software", False, False)):
        times, line = [], ""
        for _ in range(a.rounds):
            took, line = time_to_line(a, natpmp, upnp)
            times.append(took)
        rows.append((name, times, line))
    joins = [search_and_join(a) for _ in range(a.rounds)]

    def fmt(ts):
        ts = [t for t in ts if t is not None]
        if not ts:
            return "-"
        return f"{statistics.median(ts):.2f} s ({min(ts):.2f}-{max(ts):.2f})"

    print(f"\n{a.rounds} rounds each; median (min-max)\n")
    print("| from --host to the router's line | time | the line says |")
    print("|---|---|---|")
    for name, times, line in rows:
        said = line.replace("zorkovider: ", "")
        print(f"| {name} | {fmt(times)} | {said[:60]}{'...' if len(said) > 60 else ''} |")
    print("\n| from --join (no address), another machine in the house | time |")
    print("|---|---|")
    print(f"| to \"BOTH READY\" on the host's screen | {fmt([j[0] for j in joins])} |")
    print(f"| to the match on the host's screen | {fmt([j[1] for j in joins])} |")
    seen = joins[-1][2]
    q = [s for s in seen if s[4] == "ZVDR?" and s[1] == "out"]
    r = [s for s in seen if s[4] == "ZVDR!" and s[1] == "in"]
    print("\n| the search's datagrams (last round, on the joiner's interface) | UDP payload | Ethernet frame | count |")
    print("|---|---|---|---|")
    if q:
        print(f"| question (broadcast) | {q[0][2]} B | {q[0][3]} B | {len(q)} |")
    if r:
        print(f"| answer (from the host) | {max(s[2] for s in r)} B | {max(s[3] for s in r)} B | {len(r)} |")
    if not q and not r:
        print("| (nothing captured) | | | |")


if __name__ == "__main__":
    main()
