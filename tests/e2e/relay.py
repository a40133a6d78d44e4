"""A UDP relay on the loopback that adds delay, jitter and loss, as this
machine's kernel has no netem: the joining game talks to the relay, the relay
to the host. Every datagram is held for half the round trip (plus up to the
jitter) and dropped with the given chance, both ways, from a seed. Only
127.0.0.1 is ever bound or sent to.

It is also a man in the middle that knows ENet's datagrams: a test may change
what they carry (reseal() gives a changed datagram the checksum ENet checks,
seeded with the connection's id, which it learns from the joiner's connect),
or keep one side's inputs (the unsequenced commands) from the other while
everything else goes through, as a peer that stays connected and sends no
inputs would."""
import heapq
import random
import select
import socket
import struct
import threading
import time
import zlib

# ENet's commands (the low four bits of a command's first byte) and the size
# of each without its data; the ones that carry data say how much at byte 4
# (reliable) or 6 (the others), big-endian.
CONNECT, SEND_RELIABLE, SEND_UNSEQUENCED = 2, 6, 9
COMMAND_SIZES = {1: 8, 2: 48, 3: 44, 4: 8, 5: 4, 6: 6, 7: 8, 8: 24, 9: 8, 10: 12, 11: 16, 12: 24}
DATA_LENGTH_AT = {6: 4, 7: 6, 8: 6, 9: 6, 12: 6}


def header_size(data):
    """The size of a datagram's header: the peer's id and flags, the sent
    time when its flag is set, then the 4-byte checksum."""
    return (4 if data[0] & 0x80 else 2) + 4


def commands(data):
    """A datagram's commands as (offset, size, number); None when it is not
    one ENet would read."""
    out, i = [], header_size(data)
    while i < len(data):
        number = data[i] & 0x0F
        if number not in COMMAND_SIZES:
            return None
        size = COMMAND_SIZES[number]
        if number in DATA_LENGTH_AT and i + size <= len(data):
            size += struct.unpack_from(">H", data, i + DATA_LENGTH_AT[number])[0]
        if i + size > len(data):
            return None
        out.append((i, size, number))
        i += size
    return out


class Relay:
    def __init__(self, target_port, rtt_ms=100, jitter_ms=10, loss=0.05, seed=1):
        self.target = ("127.0.0.1", target_port)
        self.one_way = rtt_ms / 2000.0
        self.jitter = jitter_ms / 1000.0
        self.loss = loss
        self.rng = random.Random(seed)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # towards the host
        self.back.bind(("127.0.0.1", 0))
        self.client = None  # the joiner's address, learnt from its first datagram
        self.queue = []  # (due, seq, socket, data, address)
        self.seq = 0
        self.cut = False  # True: everything is dropped, as a pulled cable
        self.mute = None  # a way ("to host", "to joiner") that carries no inputs
        self.connect_id = None  # the connection's id, from the joiner's connect
        self.sent = {"to host": 0, "to joiner": 0}
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def reseal(self, data):
        """A datagram changed on its way, with the checksum ENet expects of it:
        the CRC-32 of the datagram with the connection's id (0 for a connect)
        where the checksum goes."""
        h = header_size(data)
        connecting = struct.unpack_from(">H", data, 0)[0] & 0x0FFF == 0x0FFF
        seed = b"\0\0\0\0" if connecting or self.connect_id is None else self.connect_id
        data = data[:h - 4] + seed + data[h:]
        return data[:h - 4] + struct.pack(">I", zlib.crc32(data)) + data[h:]

    def learn(self, data, way):
        """Notes the connection's id from the joiner's connect."""
        cmds = commands(data) if way == "to host" and len(data) > 6 else None
        for i, size, number in cmds or ():
            if number == CONNECT:
                self.connect_id = data[i + 40:i + 44]

    def strip_inputs(self, data):
        """The datagram without its unsequenced commands (the inputs); None
        when nothing else is left."""
        cmds = commands(data)
        if cmds is None:
            return data
        kept = [data[i:i + size] for i, size, number in cmds if number != SEND_UNSEQUENCED]
        if len(kept) == len(cmds):
            return data
        if not kept:
            return None
        return self.reseal(data[:header_size(data)] + b"".join(kept))

    def hold(self, sock, data, addr, way):
        self.learn(data, way)
        if self.mute == way:
            data = self.strip_inputs(data)
            if data is None:
                return
        if self.cut or self.rng.random() < self.loss:
            return
        due = time.monotonic() + self.one_way + self.rng.uniform(0, self.jitter)
        self.seq += 1
        heapq.heappush(self.queue, (due, self.seq, sock, data, addr, way))

    def run(self):
        while not self.stop.is_set():
            wait = 0.05
            if self.queue:
                wait = max(0.0, min(wait, self.queue[0][0] - time.monotonic()))
            ready, _, _ = select.select([self.front, self.back], [], [], wait)
            for s in ready:
                data, addr = s.recvfrom(65536)
                if s is self.front:
                    self.client = addr
                    self.hold(self.back, data, self.target, "to host")
                elif self.client and addr == self.target:
                    self.hold(self.front, data, self.client, "to joiner")
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, sock, data, addr, way = heapq.heappop(self.queue)
                sock.sendto(data, addr)
                self.sent[way] += len(data)

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.front.close()
        self.back.close()
