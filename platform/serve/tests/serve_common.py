"""What the intro-serve suites share: a server on a loopback port of its own
with its log in a file, calls to it from a given address, and reading what
a call brings.

Each suite's main sets SERVE (the binary) and, for a sanitized build, SLACK.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SERVE = None
SLACK = 1.0
WORK = tempfile.mkdtemp(prefix="intro-serve-tests-")

OFFER = b"\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18"
END_LINE = b"+1 555 0147777"  # a line of the end screen, in any of its forms
# What a refused caller is sent, whole, before the close.
REFUSED_FULL = b"the board has as many callers as it takes; call again later\r\n"
REFUSED_PER_ADDRESS = b"too many calls from your address at once; call again later\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait(condition, what, seconds=10):
    deadline = time.monotonic() + seconds * SLACK
    while not condition():
        assert time.monotonic() < deadline, "timed out waiting for " + what
        time.sleep(0.02)


def call(port, source="127.0.0.1"):
    """A connection to the server on 127.0.0.1 from `source` (an address
    of the loopback network, each its own to the per-address limit)."""
    sock = socket.socket()
    sock.bind((source, 0))
    sock.settimeout(10)
    sock.connect(("127.0.0.1", port))
    return sock


def read_some(sock, count, seconds):
    """Up to `count` bytes, what comes within `seconds`."""
    data = b""
    end = time.monotonic() + seconds
    sock.settimeout(0.2)
    while len(data) < count and time.monotonic() < end:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return data


def read_to_close(sock, seconds):
    """All the connection brings until its close, within `seconds` in all;
    an error or the time running out is an AssertionError naming it."""
    data = b""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        assert left > 0, "not closed within %.0f s, %d bytes read" % (seconds, len(data))
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except OSError as error:
            raise AssertionError("%r after %d bytes" % (error, len(data))) from None
        if not chunk:
            return data
        data += chunk


class Server:
    """intro-serve on 127.0.0.1 and a free port, with `args`, once it
    listens; its log (standard error) in a file of WORK."""

    def __init__(self, *args, popen_prefix=()):
        self.port = free_port()
        self.log_path = os.path.join(WORK, "serve-%d.log" % self.port)
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(list(popen_prefix) + [SERVE, "--listen", "127.0.0.1:%d" % self.port] + list(args),
                                     stderr=self.log)
        wait(lambda: b"listening on" in self.text() or self.proc.poll() is not None, "listening")
        assert self.proc.poll() is None, self.text()

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read()

    def lines(self, pattern):
        return re.findall(pattern, self.text().decode(errors="replace"))

    def connect(self, source="127.0.0.1"):
        return call(self.port, source)

    def stop(self):
        """SIGTERM, unless it ended already; its exit status, once no
        sanitizer spoke in its log."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=20 * SLACK)
        self.log.close()
        log = self.text()
        assert b"ERROR: AddressSanitizer" not in log and b"runtime error" not in log, log.decode(errors="replace")
        return status


def remove_work():
    shutil.rmtree(WORK, ignore_errors=True)


def cpu_seconds(pid):
    """The user and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
