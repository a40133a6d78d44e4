"""A UDP relay on the loopback that adds delay, jitter and loss, as this
machine's kernel has no netem: the joining game talks to the relay, the relay
to the host. Every datagram is held for half the round trip (plus up to the
jitter) and dropped with the given chance, both ways, from a seed. Only
127.0.0.1 is ever bound or sent to."""
import heapq
import random
import select
import socket
import threading
import time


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
        self.sent = {"to host": 0, "to joiner": 0}
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def hold(self, sock, data, addr, way):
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
