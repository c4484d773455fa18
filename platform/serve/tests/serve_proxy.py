#!/usr/bin/env python3
"""intro-serve behind a balancer, with --proxy-protocol, on loopback.

Debian's haproxy in front of two intro-serve instances (mode tcp, balance
roundrobin, one server sent the PROXY header's text form, the other its
binary form): callers from 127.0.0.2 and 127.0.0.3 are each counted by
their own address, by each instance for itself, and each instance's log
names every caller's address and port as the caller's socket has them; a
call through the balancer plays to its end screen.

Raw connections to one instance: a header dribbled a few bytes at a time
with Escape right after it (the bytes after the header are the caller's);
a LOCAL header (a balancer's own check), a caller from the balancer's
address; binary TCP6 headers of one /64, one address to the limit;
connections from an address no --trusted-proxy names, with a malformed
header, and with none within 3 s: each closed with its log line.

usage: serve_proxy.py INTRO_SERVE [--sanitized]

--sanitized: the server is a sanitized build (more time allowed).
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import time

import serve_common
from serve_common import END_LINE, OFFER, REFUSED_PER_ADDRESS, Server, call, free_port, read_some, read_to_close, wait

SLACK = 1.0
PER_ADDRESS = 2
BINARY = b"\r\n\r\n\x00\r\nQUIT\n"
REFUSED_UNTRUSTED = b"this service takes calls through its balancer only\r\n"


def balanced_server():
    """An intro-serve taking PROXY headers from 127.0.0.1."""
    return Server("--proxy-protocol", "--trusted-proxy", "127.0.0.1", "--max-per-address", str(PER_ADDRESS))


def listening(port):
    """Whether a socket listens on the port (read from /proc, not by
    connecting: a connection to the balancer would be a call)."""
    with open("/proc/net/tcp") as f:
        return any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A" for line in f.readlines()[1:])


def v2(command, family, addresses):
    return BINARY + bytes([command, family]) + struct.pack(">H", len(addresses)) + addresses


def v2_tcp6(source, port):
    return v2(0x21, 0x21, socket.inet_pton(socket.AF_INET6, source) + socket.inet_pton(socket.AF_INET6, "::1") +
              struct.pack(">HH", port, 23))


def test_behind_haproxy():
    a, b = balanced_server(), balanced_server()
    front = free_port()
    config = os.path.join(serve_common.WORK, "haproxy.cfg")
    with open(config, "w") as f:
        f.write("defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n  timeout server 60s\n"
                "frontend callers\n  bind 127.0.0.1:%d\n  default_backend intros\n"
                "backend intros\n  balance roundrobin\n"
                "  server a 127.0.0.1:%d send-proxy\n  server b 127.0.0.1:%d send-proxy-v2\n" % (front, a.port, b.port))
    balancer = subprocess.Popen(["haproxy", "-db", "-f", config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    callers = []
    try:
        wait(lambda: listening(front) or balancer.poll() is not None, "haproxy listening")
        assert balancer.poll() is None, balancer.stderr.read()
        # Round robin: the calls from one address alternate between the two
        # instances, so each takes PER_ADDRESS of them and refuses the next.
        outcomes = {}
        for source in ["127.0.0.2"] * (2 * PER_ADDRESS + 2) + ["127.0.0.3"] * 2:
            sock = call(front, source)
            first = read_some(sock, len(OFFER), 5 * SLACK)
            if first.startswith(b"too many"):
                assert first + read_to_close(sock, 5 * SLACK) == REFUSED_PER_ADDRESS
                sock.close()
                outcomes.setdefault(source, []).append("refused")
            else:
                assert first.startswith(OFFER), (source, first)
                callers.append((source, sock.getsockname()[1], sock))
                outcomes.setdefault(source, []).append("played")
        assert outcomes == {"127.0.0.2": ["played"] * 2 * PER_ADDRESS + ["refused"] * 2,
                            "127.0.0.3": ["played"] * 2}, outcomes
        # Each caller's address and port, as its own socket has them, in
        # the log of one instance or the other, and nowhere the balancer's.
        wait(lambda: len(a.lines(r": connected \(")) + len(b.lines(r": connected \(")) == len(callers), "the logs")
        for instance in (a, b):
            connected = instance.lines(r"(\S+): connected \(")
            assert len(connected) == PER_ADDRESS + 1, connected
            assert sorted(set(c.rsplit(":", 1)[0] for c in connected)) == ["127.0.0.2", "127.0.0.3"], connected
            assert instance.lines(r"(\S+):\d+: refused: (.*)") == [("127.0.0.2", "%d calls from the address at once"
                                                                     % PER_ADDRESS)]
        logged = set(a.lines(r"(\S+): connected \(") + b.lines(r"(\S+): connected \("))
        assert logged == {"%s:%d" % (source, port) for source, port, _ in callers}, (logged, callers)
        # A call through the balancer plays to its end screen.
        source, port, sock = callers.pop()
        sock.sendall(b"\x1b")
        assert END_LINE in read_to_close(sock, 10 * SLACK)
        sock.close()
        wait(lambda: any(("%s:%d: ended: escape" % (source, port)).encode() in i.text() for i in (a, b)), "the end")
    finally:
        for _, _, sock in callers:
            sock.close()
        balancer.send_signal(signal.SIGTERM)
        balancer.wait(timeout=10)
        assert a.stop() == 0
        assert b.stop() == 0


def test_headers_from_raw_connections():
    server = balanced_server()
    held = []
    try:
        # Dribbled, and Escape in the same write as the header's end: the
        # caller's byte is not taken with the header.
        sock = call(server.port)
        header = b"PROXY TCP4 192.0.2.7 127.0.0.1 4242 23\r\n"
        for i in range(0, len(header) - 4, 7):
            sock.sendall(header[i:i + 7])
            time.sleep(0.05)
        sock.sendall(header[i + 7:] + b"\x1b")
        assert END_LINE in read_to_close(sock, 10 * SLACK)
        sock.close()
        wait(lambda: b"192.0.2.7:4242: ended: escape" in server.text(), "the dribbled caller's end")
        # A balancer's own check: a caller from the balancer's address.
        sock = call(server.port)
        sock.sendall(v2(0x20, 0x00, b""))
        assert read_some(sock, len(OFFER), 5 * SLACK).startswith(OFFER)
        wait(lambda: ("127.0.0.1:%d: connected" % sock.getsockname()[1]).encode() in server.text(), "the check")
        sock.close()
        # One IPv6 /64: one address to the limit, whatever the addresses in it.
        for n in range(PER_ADDRESS + 1):
            sock = call(server.port)
            sock.sendall(v2_tcp6("2001:db8:1:2::%x" % (n + 1), 5000 + n))
            data = read_some(sock, len(OFFER), 5 * SLACK)
            if n < PER_ADDRESS:
                assert data.startswith(OFFER), data
                held.append(sock)
            else:
                assert data + read_to_close(sock, 5 * SLACK) == REFUSED_PER_ADDRESS, data
                sock.close()
        wait(lambda: b"[2001:db8:1:2::3]:5002: refused: 2 calls from the address at once" in server.text(), "/64")
        # Refused: an address no --trusted-proxy names, a malformed header,
        # none in time; each closed, each logged.
        sock = call(server.port, "127.0.0.2")
        assert read_to_close(sock, 5 * SLACK) == REFUSED_UNTRUSTED
        untrusted = sock.getsockname()[1]
        sock.close()
        sock = call(server.port)
        sock.sendall(b"PROXY TCP4 192.0.2.7 127.0.0.1 4242\r\n")
        assert read_to_close(sock, 5 * SLACK) == b""
        malformed = sock.getsockname()[1]
        sock.close()
        sock = call(server.port)
        started = time.monotonic()
        assert read_to_close(sock, 6 * SLACK) == b""
        silent, waited = sock.getsockname()[1], time.monotonic() - started
        sock.close()
        assert 2.9 < waited < 4.5 * SLACK, waited
        for line in ["127.0.0.2:%d: refused: not a trusted proxy" % untrusted,
                     "127.0.0.1:%d: refused: malformed PROXY header" % malformed,
                     "127.0.0.1:%d: refused: no PROXY header within 3 s" % silent]:
            wait(lambda: line.encode() in server.text(), line)
    finally:
        for sock in held:
            sock.close()
        assert server.stop() == 0


TESTS = [(name, test) for name, test in globals().items() if name.startswith("test_")]


def main():
    global SLACK
    serve_common.SERVE = os.path.abspath(sys.argv[1])
    if "--sanitized" in sys.argv:
        SLACK = serve_common.SLACK = 3.0
    for name, test in TESTS:
        started = time.monotonic()
        test()
        print("ok: %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    serve_common.remove_work()
    return 0


if __name__ == "__main__":
    sys.exit(main())
