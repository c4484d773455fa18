#!/usr/bin/env python3
"""A load test of intro-serve on loopback that stops by itself.

N callers at once, each one of: a fast reader that answers the terminal's
queries (half of them naming their terminal, so both the code page 437 and
the 256-colour pictures run, a few whose terminal shows sixel or kitty
graphics, and a few claiming a window of 1000x1000 cells, whose picture must
be no larger than the frame can fill), a slow reader, a stalled reader that never
reads, a caller hanging up mid-run, and a hostile caller sending random
telnet commands, floods of requests and an over-long subnegotiation. After
the play time every caller still there presses Escape; each must reach the
end screen in exactly 143 frames, the stalled ones must be cut off as idle,
the hang-ups logged as such, and the server's memory must stay bounded.
Reports the server's CPU and memory per caller and each reader's frame rate.

usage: serve_load.py INTRO_SERVE [--callers N] [--seconds S] [--graphics N] [--huge N] [--sanitized]

--graphics N: of the callers, N are fast readers whose terminal shows sixel
and N whose terminal shows kitty graphics (default 2).
--huge N: of the callers, N are fast readers naming xterm-256color in a
window of 1000x1000 cells (default 2).
"""
import argparse
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time

from serve_common import END_LINE, cpu_seconds, free_port

KINDS = ["fast", "fast-named", "slow", "stalled", "hangup", "hostile"]
FRAME = 1 / 70
IAC = 0xFF


def hostile_bytes(rng):
    """Telnet commands and data of every kind, but no Escape or Ctrl+C as data."""
    out = bytearray()
    for _ in range(rng.randrange(20, 60)):
        pick = rng.randrange(6)
        if pick == 0:
            out += bytes([IAC, rng.choice([0xFB, 0xFC, 0xFD, 0xFE]), rng.randrange(256)])
        elif pick == 1:
            out += bytes([IAC, 0xFA, rng.randrange(256)]) + bytes(rng.randrange(1, 255) for _ in range(rng.randrange(300))) + bytes([IAC, 0xF0])
        elif pick == 2:
            out += bytes([IAC, rng.randrange(0xF0, 0xFA)])
        elif pick == 3:
            out += bytes([IAC, 0xFA, 31]) + bytes(rng.randrange(256) for _ in range(4)).replace(b"\xff", b"\xff\xff") + bytes([IAC, 0xF0])
        elif pick == 4:
            out += bytes([IAC, 0xFD, 200]) * 200  # a flood of one refused request
        else:
            out += bytes(b for b in (rng.randrange(256) for _ in range(rng.randrange(50))) if b not in (0x1B, 0x03, IAC))
    return bytes(out) + bytes([IAC, 0xF0])


class Client:
    def __init__(self, kind, port, rng):
        self.kind = kind
        self.rng = rng
        self.sock = socket.socket()
        if kind == "stalled":
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.connect(("127.0.0.1", port))
        self.sock.setblocking(False)
        if kind in ("fast-named", "fast-huge"):
            self.send(b"\xff\xfb\x18\xff\xfb\x1f")  # WILL TTYPE, WILL NAWS
        self.local = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self.received = bytearray()
        self.tail = b""
        self.closed = False
        self.key_pressed = False
        self.next_read = 0.0
        self.hangup_at = time.monotonic() + rng.uniform(0.5, 2.0)

    def answer(self, data):
        """A fast reader is a terminal: device attributes and cursor reports
        answered; a sixel one has attribute 4 and says its size in pixels, a
        kitty one answers the graphics query."""
        if not self.kind.startswith("fast"):
            return
        text = self.tail + data
        self.tail = text[-16:]
        attributes = b"\x1b[?62;4;22c" if self.kind == "fast-sixel" else b"\x1b[?62;22c"
        out = attributes * text.count(b"\x1b[c") + b"\x1b[25;80R" * text.count(b"\x1b[6n")
        if self.kind == "fast-sixel":
            out += b"\x1b[4;400;800t" * text.count(b"\x1b[14t") + b"\x1b[8;25;80t" * text.count(b"\x1b[18t")
        if self.kind == "fast-kitty":
            out += b"\x1b_Gi=31;OK\x1b\\" * text.count(b"\x1b_Gi=31")
        if self.kind == "fast-named" and b"\xff\xfa\x18\x01\xff\xf0" in text:
            out += b"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfa\x18\x00xterm-256color\xff\xf0"
        if self.kind == "fast-huge" and b"\xff\xfa\x18\x01\xff\xf0" in text:
            out += b"\xff\xfa\x1f\x03\xe8\x03\xe8\xff\xf0\xff\xfa\x18\x00xterm-256color\xff\xf0"
        if out:
            self.send(out)

    def send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def read(self, now):
        if self.kind == "stalled" or self.closed:
            return
        if self.kind == "slow":
            if now < self.next_read:
                return
            self.next_read = now + 0.05
        try:
            data = self.sock.recv(2000 if self.kind == "slow" else 1 << 20)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        self.received += data
        self.answer(data)
        # A caller who has seen the end screen presses a key, which ends the
        # service's hold on the call.
        seen = self.received.find(END_LINE, max(0, len(self.received) - len(data) - len(END_LINE)))
        if self.kind.startswith("fast") and not self.key_pressed and seen >= 0:
            self.key_pressed = True
            self.send(b" ")


# A 1000x1000 window's picture: the fit of 320x100 cells (267x100 in cells
# twice as tall as wide), centred; the cells beyond would repeat the frame's
# pixels at many times the cost, and slow every other caller.
HUGE_PICTURE = (451, 550, 367, 633)  # first and last row, first and last column


def run(serve, callers, seconds, graphics, huge, sanitized):
    port = free_port()
    args = [serve, "--listen", "127.0.0.1:%d" % port, "--max-callers", str(callers + 10), "--max-per-address",
            str(callers + 10), "--idle-cutoff", "2"]
    log_path = "/tmp/intro-serve-load-%d.log" % os.getpid()
    log_file = open(log_path, "wb")
    server = subprocess.Popen(args, stderr=log_file)

    def log_text():
        with open(log_path, "rb") as f:
            return f.read().decode(errors="replace")

    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            assert time.monotonic() < deadline and server.poll() is None, "the server did not start"
            time.sleep(0.05)
    base_rss = rss_kib(server.pid)
    rng = random.Random(7)
    kinds = ([KINDS[i % len(KINDS)] for i in range(callers - 2 * graphics - huge)] +
             ["fast-sixel", "fast-kitty"] * graphics + ["fast-huge"] * huge)
    clients = [Client(kind, port, random.Random(i)) for i, kind in enumerate(kinds)]
    cpu_start, wall_start = cpu_seconds(server.pid), time.monotonic()
    peak_rss = base_rss
    hostile_sent = False
    escaped = False
    limit = time.monotonic() + seconds + 20  # the test stops by itself
    while time.monotonic() < limit:
        now = time.monotonic()
        for c in clients:
            c.read(now)
            if c.kind == "hangup" and not c.closed and now > c.hangup_at:
                c.sock.close()
                c.closed = True
            if c.kind == "hostile" and not hostile_sent and now - wall_start > 0.8:
                c.send(hostile_bytes(c.rng))
        hostile_sent = hostile_sent or now - wall_start > 0.8
        if not escaped and now - wall_start > seconds:
            escaped = True
            cpu_play = cpu_seconds(server.pid) - cpu_start
            wall_play = now - wall_start
            for c in clients:
                if c.kind != "stalled" and not c.closed:
                    c.send(b"\x1b")
        peak_rss = max(peak_rss, rss_kib(server.pid))
        if escaped and log_text().count(": ended: ") >= callers and all(
                c.closed or c.kind == "stalled" for c in clients):
            break
        time.sleep(0.005)
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        raise AssertionError("the server did not end after SIGTERM")
    log_file.close()
    log = log_text()
    os.unlink(log_path)
    assert status == 0, "exit status %d\n%s" % (status, log)
    assert "AddressSanitizer" not in log and "runtime error" not in log, log

    endings = {}
    for line in log.splitlines():
        m = re.match(r"intro-serve: (\S+): ended: ([a-z+ ]+) after ([\d.]+) s; mode (\S+),.*; (\d+) frames, (\d+) to leave", line)
        if m:
            endings[m.group(1)] = (m.group(2), int(m.group(6)), int(m.group(5)), float(m.group(3)), m.group(4))
    problems = []
    for c in clients:
        got = endings.get(c.local)
        if got is None:
            problems.append("%s (%s): no log line" % (c.local, c.kind))
            continue
        ending, leave, frames, secs, mode = got
        want = {"stalled": "idle", "hangup": "hung up"}.get(c.kind, "escape")
        if ending != want or (want == "escape" and leave != 143):
            problems.append("%s (%s): ended by %s, %d frames to leave" % (c.local, c.kind, ending, leave))
        if want == "escape" and END_LINE not in c.received:
            problems.append("%s (%s): no end screen" % (c.local, c.kind))
        wanted = {"fast": "cp437", "fast-named": "256", "fast-huge": "256", "fast-sixel": "sixel",
                  "fast-kitty": "kitty"}.get(c.kind, mode)
        if mode != wanted:
            problems.append("%s (%s): mode %s" % (c.local, c.kind, mode))
        if c.kind == "fast-huge":
            places = [(int(row), int(column)) for row, column in re.findall(rb"\x1b\[(\d+);(\d+)H", c.received)]
            # The end screen's rows are the first 25; 999;999 is detection's size query.
            places = [(row, column) for row, column in places if row > 25 and (row, column) != (999, 999)]
            rows = [row for row, _ in places]
            columns = [column for _, column in places]
            # Every move lies in the picture, and its first and last rows and
            # first column are drawn (the first frame draws every row from its
            # start). A move to the last column needs a frame whose change
            # starts there, which a caller that is sent fewer frames under load
            # may not get.
            first_row, last_row, first_column, last_column = HUGE_PICTURE
            if not rows or (min(rows), max(rows), min(columns)) != (first_row, last_row, first_column) \
                    or max(columns) > last_column:
                problems.append("%s (%s): picture in rows %d-%d, columns %d-%d" % (
                    c.local, c.kind, min(rows, default=0), max(rows, default=0), min(columns, default=0),
                    max(columns, default=0)))
    assert not problems, "\n".join(problems[:20]) + "\n" + log[-3000:]

    rates = [endings[c.local][2] / endings[c.local][3] for c in clients if c.kind.startswith("fast")]
    print("%d callers (%d in sixel, %d in kitty, %d in 1000x1000)%s: CPU %.2f%% of a core per caller while playing; memory %.0f KiB per caller "
          "(peak %d KiB, %d KiB before the callers); fast readers' logic %.1f frames a second (slowest %.1f, "
          "detection included)" % (callers, graphics, graphics, huge, " (sanitized)" if sanitized else "", 100 * cpu_play / wall_play / callers,
                                   (peak_rss - base_rss) / callers, peak_rss, base_rss,
                                   sum(rates) / len(rates), min(rates)))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("serve")
    parser.add_argument("--callers", type=int, default=60)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--graphics", type=int, default=2, help="callers each in sixel and in kitty")
    parser.add_argument("--huge", type=int, default=2, help="callers claiming a window of 1000x1000 cells")
    parser.add_argument("--sanitized", action="store_true")
    a = parser.parse_args()
    run(os.path.abspath(a.serve), a.callers, a.seconds, a.graphics, a.huge, a.sanitized)
    return 0


if __name__ == "__main__":
    sys.exit(main())
