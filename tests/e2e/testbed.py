"""A home router on one machine, for the router tests (router_test.py) and the
router's benchmark (bench/router.py): network namespaces joined by veth pairs,
the router's NAT and firewall in nftables, miniupnpd as the router's software.

    inet    11.22.33.2/24           the internet (the joiner from outside)
      |     wan 11.22.33.1/24
    router  ip_forward, masquerade out of wan, nothing in that nobody asked for
      |     lan 192.168.77.1/24     a bridge: one broadcast domain (.255)
    home    192.168.77.2/24         the host; home2 .3 and home3 .4 beside it

The double-NAT variant puts an outer router between: inet - outer (wan
11.22.33.1, lan 10.0.0.1/24) - router (wan 10.0.0.2/24) - home, so the home
router's own outside address is private.

Every namespace is named with the bed's prefix (zvt-); a bed that starts
removes every namespace of that prefix left by an earlier run that was killed,
and every bed is torn down on every way out (its with-block, atexit, SIGTERM,
SIGINT and SIGHUP turned into an exception). One bed at a time on a machine
(a lock file). Nothing is sent outside the bed's namespaces: the only link to
the root namespace is the X server's socket file, used by games started in a
namespace (the abstract socket is per namespace; the file in /tmp/.X11-unix
is not).

Run as root (network namespaces); Bed.can_run() says whether they can be made.
"""
import atexit
import ctypes
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

PREFIX = "zvt-"
LOCK = "/run/lock/zorko-testbed.lock"

WAN_NET = "11.22.33"    # the internet's addresses (not a range miniupnpd takes as reserved)
LAN_NET = "192.168.77"  # the home network
MID_NET = "10.0.0"      # between the two routers of the double NAT
ROUTER_WAN = WAN_NET + ".1"
INET_ADDR = WAN_NET + ".2"
ROUTER_LAN = LAN_NET + ".1"
HOME_ADDRS = {"home": LAN_NET + ".2", "home2": LAN_NET + ".3", "home3": LAN_NET + ".4"}
INNER_WAN = MID_NET + ".2"  # the home router's outside address behind the outer router

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # A test killed outright (SIGKILL) takes miniupnpd and the games with it;
    # the next bed removes the namespaces.
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _run(args, timeout=10, check=True, input=None):
    r = subprocess.run(args, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                       text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: status {r.returncode}: {r.stderr.strip()}")
    return r


def can_run():
    """None when the bed can be made here, else why not (in words)."""
    if os.geteuid() != 0:
        return "not root: network namespaces need root"
    for tool in ("ip", "nft", "miniupnpd"):
        if not shutil.which(tool):
            return f"{tool} is not installed (scripts/setup.sh test)"
    name = f"{PREFIX}probe{os.getpid()}"
    r = _run(["ip", "netns", "add", name], check=False)
    if r.returncode != 0:
        return "cannot make a network namespace: " + r.stderr.strip()
    try:
        r = _run(["ip", "netns", "exec", name, "nft", "add", "table", "inet", "probe"], check=False)
        if r.returncode != 0:
            return "no nftables in a network namespace: " + r.stderr.strip()
    finally:
        _run(["ip", "netns", "del", name], check=False)
    return None


def bed_namespaces():
    """Every namespace of the bed's prefix that exists now."""
    out = _run(["ip", "netns", "list"], check=False).stdout
    return [l.split()[0] for l in out.splitlines() if l.split() and l.split()[0].startswith(PREFIX)]


def remove_namespace(ns):
    """Kills the processes in a namespace of the bed (by their ids) and removes it."""
    for attempt in range(3):
        pids = [int(p) for p in _run(["ip", "netns", "pids", ns], check=False).stdout.split() if p.isdigit()]
        if not pids:
            break
        for p in pids:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    _run(["ip", "netns", "del", ns], check=False)


def remove_stale():
    """Every namespace left by an earlier bed (killed before it could tear down)."""
    stale = bed_namespaces()
    for ns in stale:
        remove_namespace(ns)
    return stale


# The home router's rules: masquerade out of wan, nothing in that nobody asked
# for (established and related only), miniupnpd's chains hooked in, and chains
# of the bed's own for forwarding by hand.
ROUTER_RULES = """
table inet filter {
  chain forward { type filter hook forward priority 0; policy drop;
                  ct state established,related accept; iifname "lan" accept;
                  jump miniupnpd; jump forward_hand; }
  chain miniupnpd { }
  chain forward_hand { }
  chain prerouting { type nat hook prerouting priority -100; policy accept;
                     jump prerouting_miniupnpd; jump prerouting_hand; }
  chain prerouting_miniupnpd { }
  chain prerouting_hand { }
  chain postrouting { type nat hook postrouting priority 100; policy accept;
                      jump postrouting_miniupnpd; oifname "wan" masquerade; }
  chain postrouting_miniupnpd { }
}
"""

# The outer router of the double NAT: a plain NAT that opens nothing.
OUTER_RULES = """
table inet filter {
  chain forward { type filter hook forward priority 0; policy drop;
                  ct state established,related accept; iifname "lan" accept; }
  chain postrouting { type nat hook postrouting priority 100; policy accept;
                      oifname "wan" masquerade; }
}
"""


class Bed:
    """The namespaces of one test case. homes: how many machines in the home
    network (1 to 3); double_nat: an outer router between the home router and
    the internet. Use as a context manager; start() is idempotent."""

    def __init__(self, homes=1, double_nat=False):
        self.homes = ["home", "home2", "home3"][:max(1, min(3, homes))]
        self.double_nat = double_nat
        self.tmp = None
        self.made = []
        self.miniupnpd = None
        self.miniupnpd_log = None
        self.lockfd = None
        self._ns_lock = threading.Lock()
        self._closed = False

    # -- names
    @staticmethod
    def name(ns):
        return PREFIX + ns

    def prefix(self, ns):
        """The command prefix that runs a program in namespace ns."""
        return ["ip", "netns", "exec", self.name(ns)]

    @property
    def namespaces(self):
        return ["inet", "router", *self.homes] + (["outer"] if self.double_nat else [])

    def router_outside(self):
        """The home router's own outside address (private behind a double NAT)."""
        return INNER_WAN if self.double_nat else ROUTER_WAN

    # -- making and tearing down
    def start(self):
        if self.made:
            return self
        self.lockfd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o644)
        end = time.monotonic() + 120
        while True:
            try:
                fcntl.flock(self.lockfd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > end:
                    raise RuntimeError("another test bed has held " + LOCK + " for 2 minutes")
                time.sleep(0.2)
        _install_exits(self)
        remove_stale()
        self.tmp = tempfile.mkdtemp(prefix="zorko-bed-")
        try:
            self._make()
        except BaseException:
            self.close()
            raise
        return self

    def _ns(self, ns):
        _run(["ip", "netns", "add", self.name(ns)])
        self.made.append(ns)
        self.sh(ns, "ip link set lo up")

    def _veth(self, ns1, if1, ns2, if2):
        # Made straight inside the namespaces: no name is ever used in the root namespace.
        _run(["ip", "link", "add", if1, "netns", self.name(ns1), "type", "veth", "peer", "name", if2, "netns",
              self.name(ns2)])

    def _make(self):
        for ns in self.namespaces:
            self._ns(ns)
        # The router's wan: to the internet, or to the outer router.
        if self.double_nat:
            self._veth("inet", "eth0", "outer", "wan")
            self.sh("inet", f"ip addr add {INET_ADDR}/24 dev eth0 && ip link set eth0 up")
            self.sh("outer", f"ip addr add {ROUTER_WAN}/24 dev wan && ip link set wan up")
            self._veth("outer", "lan", "router", "wan")
            self.sh("outer", f"ip addr add {MID_NET}.1/24 brd + dev lan && ip link set lan up")
            self.sh("outer", "sysctl -qw net.ipv4.ip_forward=1")
            self.nft("outer", OUTER_RULES)
            self.sh("router", f"ip addr add {INNER_WAN}/24 dev wan && ip link set wan up && "
                              f"ip route add default via {MID_NET}.1")
        else:
            self._veth("inet", "eth0", "router", "wan")
            self.sh("inet", f"ip addr add {INET_ADDR}/24 dev eth0 && ip link set eth0 up")
            self.sh("router", f"ip addr add {ROUTER_WAN}/24 dev wan && ip link set wan up")
        # The home network: a bridge in the router, one port per home machine.
        self.sh("router", "ip link add lan type bridge && ip link set lan type bridge mcast_snooping 0 && "
                          f"ip addr add {ROUTER_LAN}/24 brd + dev lan && ip link set lan up")
        for i, h in enumerate(self.homes):
            port = f"lan{i + 1}"
            self._veth("router", port, h, "eth0")
            self.sh("router", f"ip link set {port} master lan && ip link set {port} up")
            self.sh(h, f"ip addr add {HOME_ADDRS[h]}/24 brd + dev eth0 && ip link set eth0 up && "
                       f"ip route add default via {ROUTER_LAN}")
        self.sh("router", "sysctl -qw net.ipv4.ip_forward=1")
        self.nft("router", ROUTER_RULES)

    def close(self):
        if self._closed:
            return
        self._closed = True
        self.stop_miniupnpd()
        for ns in reversed(self.made):
            remove_namespace(self.name(ns))
        self.made = []
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None
        if self.lockfd is not None:
            os.close(self.lockfd)
            self.lockfd = None
        _forget(self)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    # -- commands in a namespace
    def run(self, ns, *args, timeout=10, check=True, input=None):
        """Runs a command in namespace ns and waits for it (bounded)."""
        return _run([*self.prefix(ns), *args], timeout=timeout, check=check, input=input)

    def sh(self, ns, script, timeout=10, check=True):
        return self.run(ns, "sh", "-c", script, timeout=timeout, check=check)

    def popen(self, ns, args, **kw):
        """Starts a command in namespace ns; it dies with the test."""
        return subprocess.Popen([*self.prefix(ns), *args], preexec_fn=_die_with_parent, **kw)

    def nft(self, ns, rules):
        self.run(ns, "nft", "-f", "-", input=rules)

    def socket(self, ns, kind=socket.SOCK_DGRAM, family=socket.AF_INET, proto=0):
        """A socket of namespace ns (IPv4 unless family says otherwise), made
        from this process: the calling thread enters the namespace for the
        socket() call only (a socket stays in the namespace it was made in)."""
        with self._ns_lock:
            mine = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
            there = os.open(f"/run/netns/{self.name(ns)}", os.O_RDONLY)
            try:
                if _libc.setns(there, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns into " + ns)
                try:
                    return socket.socket(family, kind, proto)
                finally:
                    if _libc.setns(mine, CLONE_NEWNET) != 0:
                        raise OSError(ctypes.get_errno(), "setns back")
            finally:
                os.close(there)
                os.close(mine)

    # -- the router's software
    def miniupnpd_config(self, natpmp=True, upnp=True):
        """A router's configuration. Debian's miniupnpd is a gateway of
        version 2 only: its UPnP offers WANIPConnection:2."""
        return "\n".join([
            "ext_ifname=wan", "listening_ip=lan", "port=0",
            f"enable_natpmp={'yes' if natpmp else 'no'}", f"enable_upnp={'yes' if upnp else 'no'}",
            "secure_mode=yes", "system_uptime=yes", "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b",
            f"lease_file={self.tmp}/miniupnpd.leases",
            f"allow 1024-65535 {LAN_NET}.0/24 1024-65535", "deny 0-65535 0.0.0.0/0 0-65535", ""])

    def start_miniupnpd(self, natpmp=True, upnp=True, timeout=10):
        """miniupnpd in the router's namespace, NAT-PMP and UPnP as asked, from
        a configuration written here; returns once it listens."""
        self.stop_miniupnpd()
        conf = os.path.join(self.tmp, "miniupnpd.conf")
        with open(conf, "w") as f:
            f.write(self.miniupnpd_config(natpmp, upnp))
        self.miniupnpd_log = open(os.path.join(self.tmp, "miniupnpd.log"), "w+")
        self.miniupnpd = self.popen("router", ["miniupnpd", "-f", conf, "-d", "-P",
                                               os.path.join(self.tmp, "miniupnpd.pid")],
                                    stdin=subprocess.DEVNULL, stdout=self.miniupnpd_log,
                                    stderr=subprocess.STDOUT)
        want = [p for p, on in (("NAT-PMP", natpmp), ("HTTP listening", upnp)) if on]
        end = time.monotonic() + timeout
        while True:
            text = self.miniupnpd_text()
            if all(w in text for w in want) and ("NAT-PMP" not in want or "Listening for NAT-PMP" in text):
                return self.miniupnpd
            if self.miniupnpd.poll() is not None:
                raise RuntimeError(f"miniupnpd ended ({self.miniupnpd.returncode}): {text}")
            if time.monotonic() > end:
                raise RuntimeError("miniupnpd did not start listening: " + text)
            time.sleep(0.05)

    def miniupnpd_text(self):
        if not self.miniupnpd_log:
            return ""
        self.miniupnpd_log.flush()
        with open(self.miniupnpd_log.name) as f:
            return f.read()

    def stop_miniupnpd(self):
        if self.miniupnpd and self.miniupnpd.poll() is None:
            self.miniupnpd.terminate()
            try:
                self.miniupnpd.wait(5)
            except subprocess.TimeoutExpired:
                self.miniupnpd.kill()
                self.miniupnpd.wait()
        self.miniupnpd = None

    # -- the router's state
    def mappings(self):
        """The router's port mappings, as miniupnpd keeps them in nftables:
        (protocol, outside port, inside address, inside port) each."""
        out = self.run("router", "nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd").stdout
        found = []
        names = {"0x11": "udp", "0x06": "tcp", "0x6": "tcp", "udp": "udp", "tcp": "tcp"}
        for line in out.splitlines():
            # nft shows the protocol as the IPv4 header's byte (@nh,72,8 0x11) or by name.
            m = re.search(r"(?:@nh,72,8 (0x[0-9a-f]+)|\b(udp|tcp)) .*dport (\d+) dnat (?:ip )?to ([\d.]+):(\d+)", line)
            if m:
                found.append((names.get(m.group(1) or m.group(2), "?"), int(m.group(3)), m.group(4), int(m.group(5))))
        return found

    def forward_by_hand(self, port, to=None, proto="udp"):
        """What a player does in the router's web page: UDP PORT on wan to the
        home machine (DNAT, and let it through)."""
        to = to or HOME_ADDRS["home"]
        self.run("router", "nft", "add", "rule", "inet", "filter", "prerouting_hand", "iifname", "wan", proto,
                 "dport", str(port), "dnat", "ip", "to", f"{to}:{port}")
        self.run("router", "nft", "add", "rule", "inet", "filter", "forward_hand", "iifname", "wan", "ip", "daddr",
                 to, proto, "dport", str(port), "accept")


# ---------------------------------------------------------------- hostile routers

class _Server:
    """A thread that serves sockets of the bed until stopped; every loop
    bounded in count (max_events) and in time (lifetime seconds)."""

    def __init__(self, max_events=200, lifetime=120):
        self.stop_event = threading.Event()
        self.max_events, self.lifetime = max_events, lifetime
        self.thread = None
        self.requests = []  # what came in: (kind, length, sender)
        self.sockets = []

    def start(self):
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()
        return self

    def _loop(self):
        import select
        end = time.monotonic() + self.lifetime
        events = 0
        while not self.stop_event.is_set() and time.monotonic() < end and events < self.max_events:
            ready, _, _ = select.select(self.sockets, [], [], 0.05)
            for sock in ready:
                events += 1
                try:
                    self.serve(sock)
                except OSError:
                    pass

    def serve(self, sock):
        raise NotImplementedError

    def close(self):
        self.stop_event.set()
        if self.thread:
            self.thread.join(5)
        for sock in self.sockets:
            sock.close()
        self.sockets = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


class FakeNatPmp(_Server):
    """A NAT-PMP responder on UDP 5351 of the router (instead of miniupnpd):
    how it answers each request (RFC 6886: the outside address, opcode 0;
    a UDP mapping, opcode 1):
      "right"       as a router that maps: outside address `outside`
      "silent"      never (a router that is slow for ever), until release()
      "oversized"   a right answer followed by 1 KiB of junk, 1040 bytes
      "malformed"   short, of another version, of another opcode, in turn
      "other port"  a mapping of another inside and outside port
      "zero"        the outside address 0.0.0.0
      "twice"       as "right", each answer sent twice (one the network
                    doubled, or a late one to a request the client sent again)
    Every answer at most 1040 bytes, at most max_events of them. lease, when
    given, is the lifetime every mapping gets, whatever was asked; `asked`
    keeps each mapping request's (inside port, outside port, lifetime)."""

    def __init__(self, bed, how, outside=ROUTER_WAN, lease=None, **kw):
        super().__init__(**kw)
        self.how, self.outside = how, socket.inet_aton(outside)
        self.lease = lease
        self.asked = []
        self.epoch = 1000
        sock = bed.socket("router")
        sock.bind(("0.0.0.0", 5351))
        self.sockets.append(sock)
        self.released = threading.Event()
        self.malformed_turn = 0

    def release(self):
        self.released.set()

    def answer(self, req):
        import struct
        if len(req) < 2 or req[0] != 0:
            return None
        op = req[1]
        self.epoch += 1
        if op == 0:
            head = struct.pack(">BBHI", 0, 128, 0, self.epoch)
            addr = b"\0\0\0\0" if self.how == "zero" else self.outside
            right = head + addr
        elif op in (1, 2) and len(req) >= 12:
            _, _, _, inside, outside, life = struct.unpack(">BBHHHI", req[:12])
            self.asked.append((inside, outside, life))
            if self.lease is not None and life:
                life = self.lease
            if self.how == "other port":
                inside, outside = inside + 1 if inside < 65535 else inside - 1, outside + 7 if outside < 65000 else 1
            right = struct.pack(">BBHIHHI", 0, 128 + op, 0, self.epoch, inside, outside or inside, life)
        else:
            return None
        if self.how == "oversized":
            return right + bytes(range(256)) * 4
        if self.how == "malformed":
            self.malformed_turn += 1
            return [right[:3], b"\x01" + right[1:], right[:1] + bytes([right[1] ^ 0x40]) + right[2:],
                    right[:-1]][self.malformed_turn % 4]
        return right

    def serve(self, sock):
        req, sender = sock.recvfrom(2048)
        self.requests.append(("natpmp", len(req), sender))
        if self.how == "silent" and not self.released.is_set():
            return
        data = self.answer(req)
        if data is not None:
            for _ in range(2 if self.how == "twice" else 1):
                sock.sendto(data[:1040], sender)


class FakeUpnp(_Server):
    """A UPnP gateway that is not one: an SSDP answer (UDP 1900, the
    multicast group 239.255.255.250 joined on the router's lan) pointing to
    an HTTP server of its own on the router's lan address, which answers
    each request:
      "garbage"  400 bytes that are neither HTTP nor XML, then closes
      "huge"     a 200 OK of 512 KiB of nested tags that never make a
                 device description, then closes
      "silent"   nothing: the connection held open until the end
      None       no HTTP server, only SSDP listening (a counter of searches)
    Bounded: at most max_events datagrams and connections, 512 KiB an answer."""

    def __init__(self, bed, how, answer_ssdp=True, **kw):
        super().__init__(**kw)
        self.how, self.answer_ssdp = how, answer_ssdp
        import struct
        ssdp = bed.socket("router")
        ssdp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ssdp.bind(("0.0.0.0", 1900))
        ssdp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(ROUTER_LAN)))
        self.ssdp = ssdp
        self.sockets.append(ssdp)
        self.http = None
        if how:
            self.http = bed.socket("router", socket.SOCK_STREAM)
            self.http.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.http.bind((ROUTER_LAN, 0))
            self.http.listen(8)
            self.sockets.append(self.http)
        self.held = []

    def serve(self, sock):
        if sock is self.ssdp:
            req, sender = sock.recvfrom(2048)
            self.requests.append(("ssdp", len(req), sender))
            st = re.search(rb"(?im)^ST:\s*(\S+)", req)
            if not (self.answer_ssdp and self.http and req.startswith(b"M-SEARCH") and st):
                return
            port = self.http.getsockname()[1]
            sock.sendto(b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st.group(1) +
                        b"\r\nUSN: uuid:00000000-0000-0000-0000-000000000001::" + st.group(1) +
                        b"\r\nEXT:\r\nSERVER: Linux UPnP/1.1 fake/1\r\nLOCATION: http://" + ROUTER_LAN.encode() +
                        b":%d/rootDesc.xml\r\n\r\n" % port, sender)
            return
        conn, sender = sock.accept()
        conn.settimeout(1)
        try:
            req = conn.recv(4096)
        except OSError:
            req = b""
        self.requests.append(("http", len(req), sender))
        if self.how == "silent":
            self.held.append(conn)  # closed at the end
            return
        try:
            if self.how == "garbage":
                conn.sendall(bytes((i * 37 + 11) % 256 for i in range(400)))
            elif self.how == "huge":
                body = b"<root>" + b"<device><deviceList>" * 26000 + b"</root>"
                body = body[:512 * 1024]
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                             % len(body) + body)
        except OSError:
            pass
        conn.close()

    def close(self):
        super().close()
        for conn in self.held:
            conn.close()
        self.held = []


# ---------------------------------------------------------------- every way out

_open_beds = []
_exits_installed = False


def _close_all():
    for bed in list(_open_beds):
        try:
            bed.close()
        except Exception:
            pass


def _install_exits(bed):
    global _exits_installed
    _open_beds.append(bed)
    if _exits_installed:
        return
    _exits_installed = True
    atexit.register(_close_all)

    def handler(signum, frame):
        raise SystemExit(f"stopped by signal {signum}")
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        # A handler of the test's own (harness.kill_on_term) does the same.
        if signal.getsignal(s) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(s, handler)


def _forget(bed):
    if bed in _open_beds:
        _open_beds.remove(bed)
