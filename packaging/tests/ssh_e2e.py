#!/usr/bin/env python3
"""Callers over SSH: the package's example for OpenSSH's sshd
(packaging/ssh/sshd-intro.conf) in a private sshd on a loopback port, with
its own host key and configuration that includes the example, adapted to a
temporary user with an empty password and to the intro being tested. Checks
the example's settings as sshd reads them for that user and for any other,
then calls with Debian's ssh under a pseudo-terminal: without a password
the intro runs, a picture mode is chosen and frames arrive, Escape gives
the end screen and the session ends with 0; the command a caller asks for
is not run; and a client killed mid-picture leaves no process behind.
Needs root (the user, sshd); about 15 seconds.

usage: ssh_e2e.py INTRO RECORD
"""
import os
import pty
import pwd
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "desktop", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import desktop_e2e  # noqa: E402  (the end screen's text, from intro-record)
import terminal_screen  # noqa: E402  (what a terminal shows for text and SGR)

EXAMPLE = os.path.join(HERE, "..", "ssh", "sshd-intro.conf")
SSHD = "/usr/sbin/sshd"
# The picture begins with its clear, after the detection's queries, which
# are sent on the picture's screen already.
PICTURE, LEAVE = b"\x1b[0;40m\x1b[2J", b"\x1b[?1049l"
# A terminal of 80x24 cells in 256 colours that reads UTF-8: it answers the
# device attributes (without sixel) and cursor position requests, nothing
# else; the character probe, é written from the first column, leaves the
# cursor in the second.
ANSWERS = {b"\x1b[c": b"\x1b[?62;22c", b"\x1b[6n": b"\x1b[24;80R", b"\r\xc3\xa9\x1b[6n": b"\x1b[24;2R"}


def sh(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 30), **kw)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """ssh -tt under a pseudo-terminal of 80x24 that answers as a terminal."""

    def __init__(self, user, port, command=()):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.master = master
        self.process = subprocess.Popen(
            ["ssh", "-F", "/dev/null", "-tt", "-e", "none", "-p", str(port), "-o", "BatchMode=yes",
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
             "%s@127.0.0.1" % user, *command],
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            env=dict(os.environ, TERM="xterm-256color"))
        os.close(slave)
        self.output = bytearray()
        self.scanned = 0
        self.closed = False

    def pump(self, seconds, until=lambda: False):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not self.closed and not until():
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: ssh has ended and the pseudo-terminal with it
                data = b""
            if not data:
                self.closed = True
                break
            self.output += data
            self.answer()
        return until()

    def answer(self):
        # Each query answered once, in the order asked; a query cut by a read
        # is found whole after the next one.
        while True:
            hits = sorted((self.output.find(q, self.scanned), q) for q in ANSWERS)
            hits = [h for h in hits if h[0] >= 0]
            if not hits:
                self.scanned = max(self.scanned, len(self.output) - 8)
                return
            at, query = hits[0]
            self.scanned = at + len(query)
            os.write(self.master, ANSWERS[query])

    def frames(self):
        """Frames after the picture began: each ends with a cursor request."""
        at = self.output.find(PICTURE)
        return -1 if at < 0 else self.output.count(b"\x1b[6n", at)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        os.close(self.master)


def processes_of(user):
    """The process ids and names of a user's processes."""
    uid = pwd.getpwnam(user).pw_uid
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != uid:
                continue
            with open("/proc/%s/comm" % entry) as f:
                found.append((int(entry), f.read().strip()))
        except OSError:
            pass
    return found


def wait_for(check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.05)
    return check()


def test_settings(config, user):
    """The example as sshd reads it: for its user, no password, the intro
    forced, a terminal, nothing forwarded; for any other user, none of it."""
    def effective(who):
        result = sh(SSHD, "-T", "-f", config, "-C", "user=%s,host=localhost,addr=127.0.0.1" % who)
        assert result.returncode == 0, result.stderr
        return dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)

    mine, other = effective(user), effective("root")
    wanted = {"authenticationmethods": "none", "permitemptypasswords": "yes", "passwordauthentication": "yes",
              "pubkeyauthentication": "no", "kbdinteractiveauthentication": "no", "permittty": "yes",
              "permituserrc": "no", "disableforwarding": "yes", "allowagentforwarding": "no",
              "allowtcpforwarding": "no", "allowstreamlocalforwarding": "no", "x11forwarding": "no",
              "permittunnel": "no", "maxsessions": "1", "clientaliveinterval": "15"}
    wrong = {k: mine.get(k) for k, v in wanted.items() if mine.get(k) != v}
    assert not wrong, "for %s: %s" % (user, wrong)
    assert mine["forcecommand"].endswith("/intro --terminal"), mine["forcecommand"]
    leaked = {k: other.get(k) for k in ("authenticationmethods", "permitemptypasswords", "forcecommand")
              if other.get(k) == mine[k]}
    assert not leaked, "for another user too: %s" % leaked
    return "%d settings for %s, none for another user" % (len(wanted) + 1, user)


def test_escape_and_end_screen(user, port, page):
    session = Session(user, port)
    try:
        assert session.pump(15, lambda: session.frames() >= 30), "no frames: %r" % bytes(session.output[-300:])
        picture = session.output[session.output.find(PICTURE):]
        assert b"\x1b[38;5;" in picture or b"\x1b[48;5;" in picture, "not in 256 colours: %r" % picture[:300]
        frames = session.frames()
        os.write(session.master, b"\x1b")
        session.pump(15)
        assert session.closed, "the session did not end after Escape"
        status = session.process.wait(5)
        assert status == 0, "ssh ended with %d" % status
        out = bytes(session.output)
        assert LEAVE in out, "the picture was not left"
        shown = out[out.rindex(LEAVE) + len(LEAVE):].replace(b"\x1b[c", b"").replace(b"\r\n", b"\n")
        # The session is the intro's (a forced command): the lines on the
        # screen, the client's own, go up into its scrollback, and the end
        # screen starts at the top.
        away = b"\x1b[0m\x1b[24;1H" + b"\n" * 24 + b"\x1b[H"
        assert shown.startswith(away), "the screen not scrolled away before the end screen: %r" % shown[:60]
        shown = shown[len(away):]
        rows, _, _ = terminal_screen.decode(shown.decode("utf-8").rstrip("\n"))
        text = ["".join(cell[0] for cell in row).rstrip(" ") for row in rows]
        wanted = terminal_screen.plain_rows(page)
        assert text[:len(wanted)] == wanted, "not the end screen:\n%s" % "\n".join(text)
    finally:
        session.close()
    return "%d frames in 256 colours, then the end screen's %d rows and status 0" % (frames, len(wanted))


def test_command_not_run(user, port):
    """A command asked for is not run: the intro is, whatever the caller asks."""
    marker = "ran-%d" % os.getpid()
    session = Session(user, port, ["echo", marker])
    try:
        session.pump(10, lambda: session.frames() >= 5)
        assert marker.encode() not in session.output, "the command asked for ran"
        assert session.frames() >= 5, "the intro did not play: %r" % bytes(session.output[-300:])
    finally:
        session.close()
    assert wait_for(lambda: not processes_of(user), 5), "left: %s" % processes_of(user)
    return "echo not run, the intro played"


def test_killed_client(user, port):
    """ssh killed mid-picture: the intro and the session's sshd end within
    seconds."""
    session = Session(user, port)
    try:
        assert session.pump(15, lambda: session.frames() >= 10), "no frames"
        playing = [p for p in processes_of(user) if p[1] == "intro"]
        assert playing, "no intro process of %s: %s" % (user, processes_of(user))
        killed = time.monotonic()
        session.process.send_signal(signal.SIGKILL)
    finally:
        session.close()
    assert wait_for(lambda: not processes_of(user), 5), "left 5 s after the client was killed: %s" % (
        processes_of(user))
    return "intro %s gone %.1f s after SIGKILL" % (playing[0][0], time.monotonic() - killed)


class PrivateSshd:
    """The example in a private sshd on a free loopback port, for a temporary
    user with an empty password: the example's Match adapted to that user and
    its ForceCommand to what `force_command(folder)` gives for a folder of the
    sshd's own that the user may read, where the caller puts what it runs
    before connecting. A context manager: `work` is the folder, `user` the
    user, `port` the port, `config` sshd's configuration, `host_key` the
    public host key's file."""

    def __init__(self, force_command):
        self.work = tempfile.mkdtemp(prefix="intro-ssh-")
        os.chmod(self.work, 0o755)  # the test user runs the intro from here
        self.force_command = force_command(self.work)
        self.user = "intro-test-%d" % os.getpid()
        self.made_run_dir = not os.path.isdir("/run/sshd")
        self.sshd = self.log = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def start(self):
        work, user = self.work, self.user
        created = sh("useradd", "--create-home", "--home-dir", os.path.join(work, "home"), "--shell", "/bin/sh", user)
        assert created.returncode == 0, created.stderr
        emptied = sh("passwd", "--delete", user)
        assert emptied.returncode == 0, emptied.stderr
        with open(EXAMPLE) as f:
            example = f.read()
        adapted = example.replace("\nMatch User intro\n", "\nMatch User %s\n" % user).replace(
            "ForceCommand /usr/bin/intro --terminal", "ForceCommand %s" % self.force_command)
        assert adapted.count(user) == 1 and adapted.count(self.force_command) == 1, \
            "the example's Match or ForceCommand moved"
        with open(os.path.join(work, "intro.conf"), "w") as f:
            f.write(adapted)
        key = os.path.join(work, "host_key")
        made = sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        assert made.returncode == 0, made.stderr
        self.host_key = key + ".pub"
        self.port = port = free_port()
        self.config = config = os.path.join(work, "sshd_config")
        with open(config, "w") as f:
            # PAM's session modules want a login's privileges a container may
            # lack; without PAM sshd reads the empty password itself.
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s/sshd.pid\nUsePAM no\n"
                    "LogLevel VERBOSE\nInclude %s/intro.conf\n" % (port, key, work, work))
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        checked = sh(SSHD, "-t", "-f", config)
        assert checked.returncode == 0, checked.stderr
        self.log = open(os.path.join(work, "sshd.log"), "wb")
        self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stderr=self.log)
        assert wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0 or self.sshd.poll() is not None,
                        10)
        assert self.sshd.poll() is None, "sshd did not start"

    def log_tail(self):
        self.log.flush()
        with open(os.path.join(self.work, "sshd.log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def __exit__(self, *_):
        if self.sshd is not None:
            self.sshd.terminate()
            self.sshd.wait(10)
        user = self.user
        for pid, _ in processes_of(user) if user in [p.pw_name for p in pwd.getpwall()] else []:
            os.kill(pid, signal.SIGKILL)
        sh("userdel", "--remove", user)
        shutil.rmtree(self.work, ignore_errors=True)
        if self.made_run_dir and os.path.isdir("/run/sshd"):
            os.rmdir("/run/sshd")


def main():
    if os.geteuid() != 0:
        print("ssh_e2e: needs root (a user of its own, sshd)", file=sys.stderr)
        return 1
    intro = os.path.abspath(sys.argv[1])
    desktop_e2e.RECORD = os.path.abspath(sys.argv[2])
    page = desktop_e2e.recorded_page()
    with PrivateSshd(lambda work: "%s/intro --terminal" % work) as private:
        shutil.copy(intro, os.path.join(private.work, "intro"))
        config, user, port = private.config, private.user, private.port
        for name, test in [("settings", lambda: test_settings(config, user)),
                           ("Escape and the end screen", lambda: test_escape_and_end_screen(user, port, page)),
                           ("the command asked for", lambda: test_command_not_run(user, port)),
                           ("a killed client", lambda: test_killed_client(user, port))]:
            started = time.monotonic()
            try:
                note = test()
            except AssertionError:
                sys.stderr.write(private.log_tail())
                raise
            print("ok: %s: %s (%.1f s)" % (name, note, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
