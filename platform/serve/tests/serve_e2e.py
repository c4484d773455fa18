#!/usr/bin/env python3
"""End-to-end tests of intro-serve on loopback.

Debian's telnet in tmux: the picture, a window-size change that refits it,
Escape, the end screen in the caller's terminal and the close; Ctrl+C. Raw
sockets: the options offered, the limits on callers at once and per address
(each refusal one line to the caller and one log line), SIGTERM with callers
playing (each gets the way out and the end screen, then the close), too few
descriptors for every caller, inetd mode on standard input and output,
systemd's socket activation, and the exit statuses for bad options and an
address in use; the log in inetd mode kept out of the caller's stream, and the
port the system chose for :0 in the log.

usage: serve_e2e.py INTRO_SERVE INTRO_RECORD [--sanitized]

--sanitized: the server is a sanitized build; the tests in tmux and the one
out of descriptors are left out.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "terminal", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "tests"))
import desktop_e2e  # noqa: E402  (the end screen's expected text)
import serve_common  # noqa: E402
from serve_common import END_LINE, OFFER, REFUSED_FULL, REFUSED_PER_ADDRESS, Server, cpu_seconds, read_some, read_to_close  # noqa: E402
from terminal_e2e import CREDIT, LEAVE, PROFILES, FakeTerminal, Tmux, answers_take, left_after, wait_for  # noqa: E402

SERVE = None
SLACK = 1.0


def ended_lines(log):
    return [line for line in log.decode().splitlines() if ": ended: " in line]


def test_telnet_in_tmux(page):
    server = Server()
    tmux = Tmux(60, 20, "telnet 127.0.0.1 %d" % server.port)
    try:
        subprocess.run(["tmux", "-L", tmux.socket, "set", "-g", "remain-on-exit", "on"], check=True)

        def picture_width():
            lines = [line for line in tmux.capture(False).splitlines() if "\u2580" in line or "\u2584" in line]
            return max((len(line.rstrip()) for line in lines), default=0) if len(lines) > 5 else 0

        # The picture: half blocks in the caller's terminal, named by its
        # client (tmux's own terminal type, so UTF-8 and 256 colours),
        # fitted to the window the client reports, and again when it grows.
        wait_for(lambda: picture_width() > 40, 10 * SLACK, "the picture")
        assert picture_width() <= 60
        tmux.resize(100, 30)
        wait_for(lambda: picture_width() > 60, 5 * SLACK, "the picture fitted to the larger window")
        tmux.keys("Escape")
        wait_for(lambda: "Connection closed by foreign host" in tmux.capture(False), 10 * SLACK, "the close")
        pane = [line.rstrip() for line in tmux.capture(False).splitlines()]
        rows = desktop_e2e.plain_rows(page)
        # The end screen from the top of the screen, the telnet program's lines
        # cleared away; the line tmux adds once telnet has ended scrolls it up
        # by one (its first row is blank).
        assert rows[1] in pane, "\n".join(pane)
        top = pane.index(rows[1]) - 1
        assert top == (-1 if pane[-1].startswith("Pane is dead") else 0), "\n".join(pane)
        assert pane[top + 1:top + len(rows)] == rows[1:] and (top < 0 or pane[0] == rows[0]), "\n".join(pane)
    finally:
        tmux.close()
    assert server.stop() == 0
    lines = ended_lines(server.text())
    assert len(lines) == 1 and ": ended: escape" in lines[0] and "143 to leave" in lines[0], lines
    assert "window 100x30" in lines[0] and "mode 256" in lines[0], lines


def test_ctrl_c_in_telnet():
    server = Server()
    tmux = Tmux(100, 30, "telnet 127.0.0.1 %d" % server.port)
    try:
        subprocess.run(["tmux", "-L", tmux.socket, "set", "-g", "remain-on-exit", "on"], check=True)
        wait_for(lambda: "\u2580" in tmux.capture(False), 10 * SLACK, "the picture")
        tmux.keys("C-c")
        wait_for(lambda: "+1 555 0147777" in tmux.capture(False), 5 * SLACK, "the end screen")
        # The call is held after the end screen (5 s), so that a client that
        # closes its window when the call ends shows it; a key ends the hold.
        time.sleep(1.0)
        assert "Connection closed by foreign host" not in tmux.capture(False), "the call not held after the end screen"
        tmux.keys("q")
        wait_for(lambda: "Connection closed by foreign host" in tmux.capture(False), 2, "the close after a key")
        assert "+1 555 0147777" in tmux.capture(False)
    finally:
        tmux.close()
    assert server.stop() == 0
    lines = ended_lines(server.text())
    assert len(lines) == 1 and ": ended: ctrl+c" in lines[0] and "0 to leave" in lines[0], lines


def test_out_of_descriptors():
    """With too few descriptors for every caller, the waiting ones are taken
    once others leave, and the loop does not spin meanwhile."""
    server = Server("--max-per-address", "20", popen_prefix=["prlimit", "--nofile=12:12"])
    clients = [server.connect() for _ in range(10)]
    time.sleep(0.3)
    before = cpu_seconds(server.proc.pid)
    time.sleep(1.0)
    spent = cpu_seconds(server.proc.pid) - before
    assert spent < 0.5, "%.2f s of CPU in 1 s: the loop spins" % spent
    served = [c for c in clients if read_some(c, len(OFFER), 0.5).startswith(OFFER)]
    waiting = [c for c in clients if c not in served]
    assert served and waiting, (len(served), len(waiting))
    for c in served:
        c.close()
    for c in waiting:
        assert read_some(c, len(OFFER), 5 * SLACK).startswith(OFFER)
        c.close()
    assert server.stop() == 0
    log = server.text().decode()
    # One line for each spell without descriptors, not one for every tick.
    assert 1 <= log.count("cannot accept a caller: Too many open files") <= len(waiting), log


def test_offer_limits_and_sigterm():
    server = Server("--max-callers", "3", "--max-per-address", "2")
    a, b = server.connect(), server.connect()
    assert read_some(a, len(OFFER), 5).startswith(OFFER)
    third = server.connect()
    assert read_to_close(third, 5) == REFUSED_PER_ADDRESS
    # Callers reading the picture; then the service is asked to end.
    read_some(a, 100000, 1.0)
    read_some(b, 100000, 0.1)
    server.proc.send_signal(signal.SIGTERM)
    for sock in (a, b):
        data = read_to_close(sock, 10 * SLACK)
        assert END_LINE in data and data.rfind(b"\x1b[?1049l") < data.find(END_LINE)
    assert server.stop() == 0
    log = server.text().decode()
    assert log.count(": refused: 2 calls from the address at once") == 1, log
    assert log.count(": ended: shutdown") == 2 and log.count("143 to leave") == 2, log
    assert "stopped: 2 callers served" in log, log

    server = Server("--max-callers", "1")
    a = server.connect()
    read_some(a, len(OFFER), 5)
    assert read_to_close(server.connect(), 5) == REFUSED_FULL
    a.close()
    assert server.stop() == 0
    assert ": ended: hung up" in server.text().decode()


def play_and_escape(sock):
    """Reads the picture for a moment, presses Escape, returns all read."""
    data = read_some(sock, 1 << 30, 1.5)
    sock.sendall(b"\x1b")
    return data + read_to_close(sock, 10 * SLACK)


def test_inetd_and_socket_activation():
    ours, theirs = socket.socketpair()
    log = open(os.path.join(desktop_e2e.WORK, "inetd.log"), "wb")
    proc = subprocess.Popen([SERVE, "--inetd"], stdin=theirs, stdout=theirs, stderr=log)
    theirs.close()
    data = play_and_escape(ours)
    ours.close()
    assert data.startswith(OFFER) and END_LINE in data
    assert proc.wait(timeout=10 * SLACK) == 0
    log.close()
    inetd_log = open(log.name, "rb").read().decode()
    assert ": ended: escape" in inetd_log and "143 to leave" in inetd_log, inetd_log

    # As inetd runs it, standard error the connection too: the log lines go
    # to syslog, never into the caller's picture.
    ours, theirs = socket.socketpair()
    proc = subprocess.Popen([SERVE, "--inetd"], stdin=theirs, stdout=theirs, stderr=theirs)
    theirs.close()
    data = play_and_escape(ours)
    ours.close()
    assert proc.wait(timeout=10 * SLACK) == 0
    assert END_LINE in data
    for log_text in (b"intro-serve", b"connected (", b": ended: ", b"Sanitizer", b"runtime error"):
        assert log_text not in data, (log_text, data[-400:])

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    port = listener.getsockname()[1]
    # systemd passes the listening socket as descriptor 3.
    fd = listener.detach()
    if fd != 3:
        os.dup2(fd, 3)
        os.close(fd)
    proc = subprocess.Popen(["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0"', SERVE], pass_fds=(3,),
                            stderr=subprocess.PIPE)
    os.close(3)
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    data = play_and_escape(sock)
    sock.close()
    assert END_LINE in data
    proc.send_signal(signal.SIGTERM)
    assert proc.wait(timeout=10 * SLACK) == 0
    err = proc.stderr.read().decode()
    assert "serving 1 sockets from systemd" in err and ": ended: escape" in err, err


def test_serial_line_callers():
    """A telnet caller whose terminal answers one byte at a time, as a serial line at 300 and 115,200 bit/s
    delivers them: the call goes on until Escape, the picture left 143 frames after it and not sooner, in the
    mode that whole answers give; the end screen is held until a key."""
    server = Server()
    for bps in (300, 115200):
        sock = server.connect()
        terminal = FakeTerminal(sock.fileno(), PROFILES["truecolor"], telnet=True, line_bps=bps)
        terminal.pump(answers_take(PROFILES["truecolor"], bps) + 0.7 * SLACK)
        assert not terminal.closed and LEAVE not in terminal.output, "%d bit/s: ended before Escape" % bps
        pressed = time.monotonic()
        terminal.send(b"\x1b")
        due = time.monotonic() + CREDIT + 2 * SLACK
        while END_LINE not in terminal.output and not terminal.closed and time.monotonic() < due:
            terminal.pump(0.05)
        # The end screen sent, the call held (5 s) for a key; one, a byte on the line, ends it.
        terminal.pump(0.5)
        assert END_LINE in terminal.output and not terminal.closed, "%d bit/s: no end screen, or not held" % bps
        terminal.send(b"q")
        due = time.monotonic() + 1.0 + SLACK
        while not terminal.closed and time.monotonic() < due:
            terminal.pump(0.05)
        assert terminal.closed, "%d bit/s: not closed after Escape and a key" % bps
        left_after(terminal, pressed, "%d bit/s" % bps)
        sock.close()
    assert server.stop() == 0
    lines = ended_lines(server.text())
    assert len(lines) == 2 and all(": ended: escape" in line and "mode truecolor" in line for line in lines), lines


def test_exit_statuses():
    bad = subprocess.run([SERVE, "--max-callers", "none"], capture_output=True, timeout=10 * SLACK)
    assert bad.returncode == 2 and bad.stderr.startswith(b"intro-serve: --max-callers: none is not a number"), bad
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen()
    busy = subprocess.run([SERVE, "--listen", "127.0.0.1:%d" % held.getsockname()[1]], capture_output=True,
                          timeout=10 * SLACK)
    held.close()
    assert busy.returncode == 1 and b"cannot listen on 127.0.0.1:" in busy.stderr, busy
    for where in ("127.0.0.1:70000", "127.0.0.1:-1", "127.0.0.1:"):
        wrong = subprocess.run([SERVE, "--listen", where], capture_output=True, timeout=10 * SLACK)
        assert wrong.returncode == 2 and wrong.stderr.startswith(b"intro-serve: --listen " + where.encode() + b": not"), wrong
    # Port 0: the log names the port the system chose, and it is the one listened on.
    chosen = subprocess.Popen([SERVE, "--listen", "127.0.0.1:0"], stderr=subprocess.PIPE)
    line = chosen.stderr.readline().decode()
    assert line.startswith("intro-serve: listening on 127.0.0.1:") and not line.rstrip().endswith(":0"), line
    socket.create_connection(("127.0.0.1", int(line.rsplit(":", 1)[1])), timeout=10).close()
    chosen.send_signal(signal.SIGTERM)
    assert chosen.wait(timeout=10 * SLACK) == 0
    chosen.stderr.close()
    # A connection the event loop cannot watch (epoll refuses /dev/null) is
    # one line and status 1, not a service that never answers.
    with open(os.devnull, "r+b") as null:
        unwatched = subprocess.run([SERVE, "--inetd"], stdin=null, stdout=null, stderr=subprocess.PIPE,
                                   timeout=10 * SLACK)
    assert unwatched.returncode == 1 and unwatched.stderr == (
        b"intro-serve: stdin: cannot watch the connection: Operation not permitted\n"), unwatched
    usage = subprocess.run([SERVE, "--help"], capture_output=True, timeout=10 * SLACK)
    assert usage.returncode == 0 and b"--max-per-address" in usage.stdout
    version = subprocess.run([SERVE, "--version"], capture_output=True, timeout=10 * SLACK)
    assert version.returncode == 0 and re.fullmatch(rb"intro-serve [0-9]+(\.[0-9]+)*\n", version.stdout), version
    for what in ("help", "version"):
        with open("/dev/full", "wb") as full:
            lost = subprocess.run([SERVE, "--" + what], stdout=full, stderr=subprocess.PIPE, timeout=10 * SLACK)
        assert lost.returncode == 1 and lost.stderr == b"intro-serve: cannot write the %s: No space left on device\n" % (
            what.encode()), lost


def main():
    global SERVE, SLACK
    SERVE = serve_common.SERVE = os.path.abspath(sys.argv[1])
    desktop_e2e.RECORD = os.path.abspath(sys.argv[2])
    sanitized = "--sanitized" in sys.argv
    SLACK = serve_common.SLACK = 3.0 if sanitized else 1.0
    page = desktop_e2e.recorded_page()
    tests = [("offer, limits and SIGTERM", test_offer_limits_and_sigterm),
             ("inetd and socket activation", test_inetd_and_socket_activation),
             ("serial-line callers", test_serial_line_callers),
             ("exit statuses", test_exit_statuses)]
    if not sanitized:
        # tmux's timing is the plain build's business; and the sanitizers'
        # own checks need descriptors (UBSan tests memory through a pipe),
        # so out of them they report faults that are not there.
        tests[:0] = [("telnet in tmux", lambda: test_telnet_in_tmux(page)), ("Ctrl+C in telnet", test_ctrl_c_in_telnet),
                     ("out of descriptors", test_out_of_descriptors)]
    for name, test in tests:
        started = time.monotonic()
        test()
        print("ok: %s (%.1f s)" % (name, time.monotonic() - started))
    serve_common.remove_work()
    return 0


if __name__ == "__main__":
    sys.exit(main())
