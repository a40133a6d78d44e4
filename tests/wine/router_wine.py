#!/usr/bin/env python3
"""Online play through a home router with the Windows game, for
scripts/wine-check.sh: the router test bed's namespaces (tests/e2e/testbed.py,
miniupnpd and nftables), the Windows game under wine in one of them and the
Linux game in another, each on its own Xvfb of the root namespace.

- The Windows host in the home network asks the router (NAT-PMP and UPnP,
  NAT-PMP only, UPnP only) to open its port and says the outside address to
  give; the router holds the
  mapping to the host; a Linux joiner on the internet plays through the
  router's outside address; the mapping is gone once the host has left with
  Esc.
- The local network: a Linux --join with no address finds the Windows host
  in the same house and plays; a Windows --join with no address finds a
  Linux host.

Each wine game runs in a prefix of its own (a copy of wine-check.sh's, made
for the case and removed with it), so its wineserver, which makes the game's
sockets, starts inside the game's namespace; the bed removes every namespace
with whatever runs in it, the prefix's server is stopped and the copy and its
server's folder removed, however the case ends.

Skipped (status 77) where network namespaces cannot be made (not root, no
nftables or miniupnpd) or no wine prefix is named (WINEPREFIX)."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import testbed  # noqa: E402
from harness import Session, check, kill_on_term, log, run_cases, wait_for  # noqa: E402
from router_test import PORT, SKIP, look_of, play_and_leave, start_host, start_joiner, wait_router_line  # noqa: E402
from online_test import moving  # noqa: E402
from testbed import Bed, HOME_ADDRS, ROUTER_WAN  # noqa: E402
from wine_test import WineSession, options  # noqa: E402


class Prefix:
    """A copy of wine's prefix for one game in one namespace: its wineserver
    starts with the first wine program run in it, in that namespace. Closed:
    the server stopped (in the namespace), the copy and the server's folder
    under /tmp removed."""

    STALE = "zorko-wine-prefix-"

    def __init__(self, bed, ns):
        self.bed, self.ns = bed, ns
        # Copies left by a run killed outright: the bed (started, its lock
        # held) is the only one that makes them.
        for d in os.listdir(tempfile.gettempdir()):
            if d.startswith(self.STALE):
                shutil.rmtree(os.path.join(tempfile.gettempdir(), d), ignore_errors=True)
        self.tmp = tempfile.mkdtemp(prefix=self.STALE)
        self.path = os.path.join(self.tmp, "wine")
        shutil.copytree(os.environ["WINEPREFIX"], self.path, symlinks=True)
        st = os.stat(self.path)
        # wineserver's socket folder is named by the prefix's device and inode.
        self.server = os.path.join(tempfile.gettempdir(), f".wine-{os.getuid()}",
                                   f"server-{st.st_dev:x}-{st.st_ino:x}")

    def session(self, a):
        s = WineSession(a.workdir, a.game, a.shots)
        s.env["WINEPREFIX"] = self.path
        return s

    def close(self):
        env = dict(os.environ, WINEPREFIX=self.path)
        try:
            subprocess.run([*self.bed.prefix(self.ns), "wineserver", "-k"], env=env, timeout=10,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.SubprocessError, OSError):
            pass  # the bed's namespace goes with everything in it all the same
        shutil.rmtree(self.tmp, ignore_errors=True)
        shutil.rmtree(self.server, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def linux(a):
    return Session(a.linux_workdir, a.linux_game, a.shots)


def mapped(a, natpmp, upnp):
    """A Windows host behind the router, with NAT-PMP, UPnP or both (the one
    that opened the port named when the router has only it)."""
    what = {(True, True): "both", (True, False): "natpmp", (False, True): "upnp"}[(natpmp, upnp)]
    with Bed() as bed, Prefix(bed, "home") as pre:
        with pre.session(a) as host, linux(a) as join:
            bed.start_miniupnpd(natpmp=natpmp, upnp=upnp)
            host.start_x()
            join.start_x()
            start_host(a, bed, host)
            line = wait_router_line(host)
            log(f"   the Windows host: {line}")
            proto = "" if natpmp and upnp else "NAT-PMP" if natpmp else "UPnP"
            check(f"tell the other player: {ROUTER_WAN}:{PORT}" in line and proto in line,
                  f"want the address {ROUTER_WAN}:{PORT} opened by {proto or 'either'}: {line}")
            check(bed.mappings() == [("udp", PORT, HOME_ADDRS["home"], PORT)], f"the router's mappings: {bed.mappings()}")
            host.keep(host.wait_screen(look_of(a).waiting, 5, "the waiting screen"), f"router_wine_waiting_{what}")
            start_joiner(bed, join, "inet", f"{ROUTER_WAN}:{PORT}")
            play_and_leave(a, host, join, f"wine_{what}")
            check(wait_for(lambda: bed.mappings() == [], 5, 0.1, "the mapping removed"), "the mapping stayed")
            log(f"   the host's lines: {host.game_lines()}")


def lan(a, windows_hosts):
    """--join with no address in home2 finds the host in home and plays: one
    of them Windows."""
    with Bed(homes=2) as bed, Prefix(bed, "home" if windows_hosts else "home2") as pre:
        with (pre.session(a) if windows_hosts else linux(a)) as host, \
                (linux(a) if windows_hosts else pre.session(a)) as join:
            host.start_x()
            join.start_x()
            start_host(a, bed, host, args=["--no-port-map"])
            start_joiner(bed, join, "home2")
            join.wait_window()
            moving(host, "the match on the host's screen", 20)
            moving(join, "the match on the joiner's screen", 10)
            check(not join.game_lines(), f"the joiner said {join.game_lines()}")
            play_and_leave(a, host, join, "wine_lan_" + ("windows_host" if windows_hosts else "windows_joiner"))


if __name__ == "__main__":
    a = options(replays=False)
    why = testbed.can_run() or (None if os.environ.get("WINEPREFIX") else "no wine prefix (WINEPREFIX)")
    if why:
        print(f"SKIPPED: the router tests with the Windows game need network namespaces and wine: {why}", flush=True)
        sys.exit(SKIP)
    kill_on_term()
    cases = [("a Windows host behind the router (NAT-PMP and UPnP), a Linux joiner on the internet",
              lambda a: mapped(a, True, True)),
             ("a Windows host, NAT-PMP only", lambda a: mapped(a, True, False)),
             ("a Windows host, UPnP only", lambda a: mapped(a, False, True)),
             ("LAN: a Linux joiner finds a Windows host", lambda a: lan(a, True)),
             ("LAN: a Windows joiner finds a Linux host", lambda a: lan(a, False))]
    sys.exit(run_cases([(n, f) for n, f in cases if not a.only or n in a.only], a))
