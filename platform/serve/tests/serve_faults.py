#!/usr/bin/env python3
"""intro-serve against what a public service meets, on loopback.

Each case is something outside the service going wrong, or a caller doing
what a client should not, and what the service must still do:

  log pipe unread     the log a pipe nobody reads: callers play on at full
                      rate, the lines that did not fit are dropped and their
                      number logged once the reader is back
  closed 0, 1 and 2   started without standard input, output and error: no
                      log line reaches a caller; --inetd without standard
                      input is a call on /dev/null, not on the event
                      loop's descriptor
  memory limit        a real address-space limit reached with callers
                      playing: the callers it hits end, the service goes on
  stopped longer than the idle cutoff
                      SIGSTOP, then SIGCONT: callers that read are not idle
  bad activated sockets
                      a UDP socket, a TCP socket not listening, a file,
                      passed by socket activation: one line, status 1
  SIGHUP              logged, and the service goes on
  resize storm        a caller that reads nothing and changes its window
                      size without end holds at most one clear queued
  reset before accept neither logged as a caller nor counted
  --listen with a name
                      refused as a bad option (2), never resolved
  refusal with input  a refused caller that sent bytes gets its line and
                      the close, not a reset
  v4-mapped address   counted with its IPv4 address for the per-address limit
  Escape at once      an Escape sent before the intro runs still leaves
  memory budget       --max-memory 1: a few callers, then the full line;
                      a 24-bit caller claiming 1000x1000 under a budget
                      of 2 MiB is shown 256 colours

usage: serve_faults.py INTRO_SERVE [--keep-going] [--only TEXT]

--keep-going: every case runs and says ok or FAILED; the status is 1 if any
failed. --only TEXT: only the cases whose names hold TEXT.
"""
import fcntl
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import serve_common
from serve_common import END_LINE, OFFER, REFUSED_FULL, REFUSED_PER_ADDRESS, call, free_port, read_some, read_to_close

SERVE = None
WORK = tempfile.mkdtemp(prefix="intro-serve-faults-")

IAC, SB, SE, WILL = b"\xff", b"\xfa", b"\xf0", b"\xfb"
WINDOW_SIZE = b"\x1f"


def window_size(columns, rows):
    return IAC + SB + WINDOW_SIZE + struct.pack(">HH", columns, rows) + IAC + SE


def start(args, stderr, prefix=(), **popen):
    """The server on a port of its own, once it listens."""
    port = free_port()
    proc = subprocess.Popen(list(prefix) + [SERVE, "--listen", "127.0.0.1:%d" % port] + list(args), stderr=stderr,
                            **popen)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return proc, port


def stop(proc, seconds=10):
    """SIGTERM; the exit status, or None if the server had to be killed."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGCONT)
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def bytes_per_second(sock, seconds):
    """What a fast reader gets of its picture in `seconds`: some 50 KB a
    second for a caller that answers nothing, in code page 437."""
    return len(read_some(sock, 1 << 30, seconds)) / seconds


def escape_to_end(sock, seconds=10):
    sock.sendall(b"\x1b")
    return read_to_close(sock, seconds)


def log_file(name):
    return open(os.path.join(WORK, name), "wb+")


def log_text(f):
    f.flush()
    f.seek(0)
    return f.read().decode(errors="replace")


# --- the cases --------------------------------------------------------------


def test_log_pipe_unread():
    """A log pipe nobody reads (a stopped reader, Ctrl+S in the terminal it
    goes to): a caller plays on at full rate while the service logs a burst
    of calls, and once the reader is back the lines that did not fit
    are counted."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    proc, port = start(["--max-callers", "10000", "--max-per-address", "10000"], stderr=write_end)
    os.close(write_end)
    player = None
    try:
        player = call(port)
        read_some(player, 1 << 30, 1.0)
        for _ in range(700):  # two log lines each: more than the pipe and the queue take
            call(port).close()
        rate = bytes_per_second(player, 1.0)
        assert rate > 10000, "%d bytes a second while the log is blocked" % rate
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 65536), b"")))
        reader.start()
        end = escape_to_end(player)
        assert END_LINE in end, end[-200:]
        status = stop(proc)
        reader.join(10)
        log = b"".join(chunks).decode(errors="replace")
        assert status == 0, (status, log[-300:])
        assert " log lines dropped" in log and ": ended: escape" in log, log[-600:]
    finally:
        if player:
            player.close()
        stop(proc, 1)
        os.close(read_end)


def test_closed_standard_descriptors():
    """Started with 0, 1 and 2 closed, no descriptor the service opens
    stands in for them: no log line reaches a caller."""
    proc = subprocess.Popen(["sh", "-c", 'exec "$0" --listen 127.0.0.1:"$1" <&- >&- 2>&-', SERVE,
                             str(port := free_port())])
    try:
        time.sleep(0.3)
        first, second = call(port), call(port)
        data = read_some(first, 1 << 30, 1.0) + escape_to_end(first)
        second.close()
        time.sleep(0.2)
        data += read_some(first, 1 << 30, 0.2)
        first.close()
        assert data.startswith(OFFER) and END_LINE in data, data[:100]
        for text in (b"intro-serve", b"connected (", b": ended: "):
            assert text not in data, (text, data[-300:])
    finally:
        assert stop(proc) == 0

    # --inetd without standard input: the call is on /dev/null, which the
    # event loop cannot watch (one line, 1) or which ends at once.
    ours, theirs = socket.socketpair()
    log = log_file("inetd-closed.log")
    proc = subprocess.Popen(["sh", "-c", 'exec "$0" --inetd <&-', SERVE], stdout=theirs, stderr=log)
    theirs.close()
    try:
        status = proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        status = stop(proc, 1)
    ours.close()
    assert status in (0, 1) and "stdin: " in log_text(log), (status, log_text(log))


def vm_size(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize")


def test_memory_limit():
    """Callers playing under an address-space limit the service reaches:
    the callers it hits end, the others and the service go on."""
    log = log_file("memory.log")
    # One heap for every thread: an event loop's own arena would reserve
    # 64 MiB of address space, and the limit would not be met while the
    # reserve lasts (or would be, at once, if the arena came after it).
    proc, port = start(["--max-per-address", "100"], stderr=log, env=dict(os.environ, MALLOC_ARENA_MAX="1"))
    try:
        subprocess.run(["prlimit", "--pid", str(proc.pid), "--as=%d" % (vm_size(proc.pid) + (3 << 20))], check=True)
        callers = [call(port) for _ in range(60)]
        for c in callers:
            c.setblocking(False)
        # Played until the limit is met (on a busy machine the calls may
        # wait a while to be let in), and two seconds at the least.
        least, end = time.monotonic() + 2.0, time.monotonic() + 15.0
        while time.monotonic() < end and proc.poll() is None:
            for c in callers:
                try:
                    c.recv(65536)
                except OSError:
                    pass
            if time.monotonic() >= least and hit_the_limit(log_text(log)):
                break
        assert proc.poll() is None, "the service died: %s\n%s" % (proc.returncode, log_text(log)[-300:])
        for c in callers:
            c.close()
        # Memory back, a new caller is served.
        time.sleep(0.5)
        late = call(port)
        assert read_some(late, len(OFFER), 5).startswith(OFFER)
        late.close()
    finally:
        status = stop(proc)
    text = log_text(log)
    assert status == 0, (status, text[-300:])
    assert hit_the_limit(text), text[-600:]


def hit_the_limit(log):
    """Whether a caller ended for want of memory, or a line of the log did."""
    return ": ended: out of memory" in log or " log lines dropped" in log


def test_stopped_longer_than_idle_cutoff():
    """SIGSTOP for longer than --idle-cutoff (a paused machine, a frozen
    unit), then SIGCONT: callers that read are not cut off as idle."""
    log = log_file("stopped.log")
    proc, port = start(["--idle-cutoff", "1"], stderr=log)
    try:
        callers = [call(port) for _ in range(2)]
        for c in callers:
            read_some(c, 1 << 30, 0.5)
        proc.send_signal(signal.SIGSTOP)
        stopped_until = time.monotonic() + 2.5
        while time.monotonic() < stopped_until:
            for c in callers:
                read_some(c, 1 << 30, 0.05)
        proc.send_signal(signal.SIGCONT)
        for c in callers:
            read_some(c, 1 << 30, 0.3)
        for c in callers:
            c.sendall(b"\x1b")
        for c in callers:
            data = read_to_close(c, 10)
            assert END_LINE in data, data[-200:]
            c.close()
    finally:
        status = stop(proc)
    text = log_text(log)
    assert status == 0 and text.count(": ended: escape") == 2 and ": ended: idle" not in text, text


def activate(sockets, args=()):
    """The server given `sockets` (descriptors or socket objects) as socket
    activation passes them, from descriptor 3."""
    fds = [s.fileno() if hasattr(s, "fileno") else s for s in sockets]
    launcher = ("import os, sys\n"
                "fds = [int(f) for f in sys.argv[1].split(',')]\n"
                "dups = [os.dup(f) for f in fds]\n"
                "for i, f in enumerate(dups):\n"
                "    os.dup2(f, 3 + i)\n"
                # A dup that is already 3 + i is left as dup made it, closed on exec.
                "    os.set_inheritable(3 + i, True)\n"
                "os.environ.update(LISTEN_PID=str(os.getpid()), LISTEN_FDS=str(len(fds)))\n"
                "os.execv(sys.argv[2], sys.argv[2:])\n")
    return subprocess.Popen([sys.executable, "-c", launcher, ",".join(map(str, fds)), SERVE] + list(args),
                            pass_fds=fds, stderr=subprocess.PIPE)


def test_bad_activated_sockets():
    """What socket activation passes must be listening stream sockets; any
    other is one line and status 1, not a spin."""
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    unlistening = socket.socket()
    unlistening.bind(("127.0.0.1", 0))
    a_file = log_file("not-a-socket")
    for what, passed in (("UDP", udp), ("TCP not listening", unlistening), ("a file", a_file)):
        # Where the service would listen without activation: nowhere anyone uses.
        proc = activate([passed], ["--listen", "127.0.0.1:0"])
        try:
            _, err = proc.communicate(timeout=3)
            status = proc.returncode
        except subprocess.TimeoutExpired:
            proc.kill()
            _, err = proc.communicate()
            status = None
        lines = err.decode(errors="replace").splitlines()
        assert status == 1 and len(lines) == 1 and "not a listening stream socket" in lines[0], (what, status,
                                                                                                  len(lines), lines[:2])
    for s in (udp, unlistening, a_file):
        s.close()


def test_sighup():
    log = log_file("sighup.log")
    proc, port = start([], stderr=log)
    try:
        caller = call(port)
        read_some(caller, 1 << 30, 0.5)
        proc.send_signal(signal.SIGHUP)
        rate = bytes_per_second(caller, 1.0)
        assert proc.poll() is None, "SIGHUP ended the service: %s" % proc.returncode
        assert rate > 10000, rate
        data = escape_to_end(caller)
        assert END_LINE in data, data[-200:]
        caller.close()
    finally:
        status = stop(proc)
    text = log_text(log)
    assert status == 0 and "SIGHUP: " in text and ": ended: escape" in text, (status, text)


def test_resize_storm():
    """A caller that reads nothing and reports a new window size every few
    milliseconds: the server queues no clear per change, at most one."""
    log = log_file("resize.log")
    proc, port = start([], stderr=log)
    try:
        caller = socket.socket()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(("127.0.0.1", port))
        # The largest picture, so that the kernel's buffers are soon full.
        caller.sendall(IAC + WILL + WINDOW_SIZE + window_size(1000, 1000))
        time.sleep(1.0)
        end = time.monotonic() + 2.0
        shrink = False
        while time.monotonic() < end:
            caller.sendall(window_size(999 if shrink else 1000, 999 if shrink else 1000))
            shrink = not shrink
            time.sleep(0.004)
        data = read_some(caller, 1 << 30, 1.0) + escape_to_end(caller)
        caller.close()
        clears = data.count(b"\x1b[2J")
        assert END_LINE in data and clears < 40, "%d clears sent" % clears
    finally:
        assert stop(proc) == 0


def test_reset_before_accept():
    """A caller that resets while the service has not taken it yet."""
    log = log_file("reset.log")
    proc, port = start([], stderr=log)
    try:
        time.sleep(0.2)
        proc.send_signal(signal.SIGSTOP)
        for _ in range(3):
            c = socket.socket()
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            c.connect(("127.0.0.1", port))
            c.close()
        proc.send_signal(signal.SIGCONT)
        time.sleep(0.3)
    finally:
        status = stop(proc)
    text = log_text(log)
    # The readiness probe of start() is the one caller served.
    assert status == 0 and "stdin" not in text and "stopped: 1 callers served" in text, text


def test_listen_with_a_name():
    for where in ("localhost:0", "::1", "::1:0", "[localhost]:0", "127.0.0.1.2:0"):
        run = subprocess.run([SERVE, "--listen", where], capture_output=True, timeout=5)
        lines = run.stderr.decode(errors="replace").splitlines()
        assert run.returncode == 2 and lines[0].startswith("intro-serve: --listen %s: not" % where), (where, run)
    for where in ("[::1]:0", "127.0.0.1:0"):
        proc = subprocess.Popen([SERVE, "--listen", where], stderr=subprocess.PIPE)
        line = proc.stderr.readline().decode()
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=5) == 0 and line.startswith("intro-serve: listening on "), (where, line)
        proc.stderr.close()


def test_refusal_with_pending_input():
    """A refused caller whose client sent its negotiation at once gets the
    line and a clean close."""
    log = log_file("refusal.log")
    proc, port = start(["--max-callers", "1"], stderr=log)
    try:
        time.sleep(0.1)
        player = call(port)
        read_some(player, len(OFFER), 2)
        for _ in range(5):
            refused = call(port)
            refused.sendall(IAC + WILL + WINDOW_SIZE + window_size(80, 24) + b"x" * 200)
            time.sleep(0.1)
            refused.sendall(b"more")
            data = read_to_close(refused, 5)
            refused.close()
            assert data == REFUSED_FULL, data
        player.close()
    finally:
        assert stop(proc) == 0


def test_v4_mapped_address():
    """The same IPv4 caller, once as itself and once v4-mapped on an IPv6
    socket, is one address to the per-address limit."""
    plain = socket.socket()
    plain.bind(("127.0.0.1", 0))
    plain.listen()
    mapped = socket.socket(socket.AF_INET6)
    mapped.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    mapped.bind(("::ffff:127.0.0.1", 0))
    mapped.listen()
    proc = activate([plain, mapped], ["--max-per-address", "1"])
    try:
        first = call(plain.getsockname()[1])
        offer = read_some(first, len(OFFER), 5)
        assert offer.startswith(OFFER), (offer[:80], proc.poll())
        second = call(mapped.getsockname()[1])
        data = read_to_close(second, 5)
        assert data == REFUSED_PER_ADDRESS, data[:80]
        first.close()
        second.close()
    except AssertionError:
        stop(proc)
        sys.stderr.write(proc.stderr.read().decode(errors="replace")[-4000:])
        raise
    finally:
        status = stop(proc)
        proc.stderr.close()
        plain.close()
        mapped.close()
    assert status == 0


def test_escape_at_once():
    """Escape sent with the client's first bytes, before the detection is
    done, is the caller's way out once the intro runs."""
    log = log_file("escape.log")
    proc, port = start([], stderr=log)
    try:
        caller = call(port)
        caller.sendall(b"\x1b")
        data = read_to_close(caller, 8)
        caller.close()
        assert END_LINE in data, data[-200:]
    finally:
        status = stop(proc)
    text = log_text(log)
    assert status == 0 and ": ended: escape" in text and "143 to leave" in text, text


def test_memory_budget():
    """--max-memory: callers are taken while their costs fit, then refused
    as when the board is full; a caller whose picture would not fit is
    shown a cheaper one."""
    log = log_file("budget.log")
    proc, port = start(["--max-memory", "1", "--max-per-address", "100"], stderr=log)
    held = []
    try:
        # A caller costs at least some 142 KiB (the plainest picture), so a
        # MiB takes no more than 7.
        for _ in range(8):
            sock = call(port)
            data = read_some(sock, len(OFFER), 5)
            if not data.startswith(OFFER):
                assert data + read_to_close(sock, 5) == REFUSED_FULL
                sock.close()
                break
            held.append(sock)
        assert 1 <= len(held) < 8, len(held)
        time.sleep(0.2)
        assert "KiB (--max-memory)" in log_text(log), log_text(log)
    finally:
        for sock in held:
            sock.close()
        assert stop(proc) == 0
    log = log_file("budget-mode.log")
    # 24-bit colour over 1000x1000 is counted at some 1.6 MiB.
    proc, port = start(["--max-memory", "1", "--mode", "truecolor"], stderr=log)
    try:
        sock = call(port)
        # Naming its terminal: no board's, whose plainer picture is code page 437.
        sock.sendall(IAC + WILL + WINDOW_SIZE + window_size(1000, 1000) + IAC + WILL + b"\x18" + IAC + SB + b"\x18\x00" +
                     b"xterm-256color" + IAC + SE)
        read_some(sock, 1 << 20, 2)
        escape_to_end(sock)
        sock.close()
        deadline = time.monotonic() + 5
        while ": ended: " not in log_text(log) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert "mode 256, " in log_text(log) and "window 1000x1000" in log_text(log), log_text(log)
    finally:
        assert stop(proc) == 0


TESTS = [
    ("log pipe unread", test_log_pipe_unread),
    ("closed 0, 1 and 2", test_closed_standard_descriptors),
    ("memory limit", test_memory_limit),
    ("stopped longer than the idle cutoff", test_stopped_longer_than_idle_cutoff),
    ("bad activated sockets", test_bad_activated_sockets),
    ("SIGHUP", test_sighup),
    ("resize storm", test_resize_storm),
    ("reset before accept", test_reset_before_accept),
    ("--listen with a name", test_listen_with_a_name),
    ("refusal with pending input", test_refusal_with_pending_input),
    ("v4-mapped address", test_v4_mapped_address),
    ("Escape at once", test_escape_at_once),
    ("memory budget", test_memory_budget),
]


def main():
    global SERVE
    SERVE = os.path.abspath(sys.argv[1])
    serve_common.SERVE = SERVE
    keep_going = "--keep-going" in sys.argv
    failed = 0
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else ""
    for name, test in TESTS:
        if only not in name:
            continue
        started = time.monotonic()
        try:
            test()
        except Exception as error:  # noqa: BLE001  (a case's failure, whatever it raised)
            if not keep_going:
                raise
            failed += 1
            print("FAILED: %s (%.1f s): %r" % (name, time.monotonic() - started, error), flush=True)
            continue
        print("ok: %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
