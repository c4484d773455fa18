#!/usr/bin/env python3
"""Fault injection for the desktop intro, end to end, in a real terminal.

Every way a run can end badly: each stop signal and Ctrl+\\ typed in the
terminal, two signals at once, Ctrl+Z and fg, standard input from
/dev/null, an X server killed while the intro plays and one that stops
answering, a Wayland compositor killed, a server that accepts the
connection and never answers (on TCP and on a unix socket), SIGHUP under
nohup, and the video drivers that show nothing. Each case but the last two
runs in tmux and checks the exit status, the one line on stderr, the
terminal's settings before and after (`stty -g`), that its echo is off
while the intro plays, and the end screen the terminal shows.

usage: desktop_faults.py INTRO INTRO_RECORD [--sanitized]
"""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import desktop_e2e as e2e

GRACE = 1.0     # seconds the intro waits on a display after a signal
OPENING = 5.0   # seconds a display has to answer
MARGIN = 1.0    # seconds for starting and ending a process on a busy machine
SANITIZED = False  # the sanitizers' start-up takes longer than 20 ms


def on_display(tmux, display):
    """The same tmux server, for panes whose intro plays on display."""
    other = e2e.Tmux(display)
    other.socket = tmux.socket
    return other


def child_intro(shell, timeout=5):
    """The pid of the intro that the shell shell started."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
            except (OSError, IndexError, ValueError):
                continue
            if name == "intro" and int(rest.split()[1]) == shell:
                return int(entry)
        time.sleep(0.02)
    raise AssertionError("intro did not start")


class Pane:
    """One run of a command in its own tmux session, whose shell prints
    `status=N sane=yes|no left=[typed-ahead input]` after it."""

    def __init__(self, tmux, name, command, **env):
        self.tmux, self.name = tmux, name
        self.err = os.path.join(e2e.WORK, name + ".err")
        tmux.run(name, "%s 2>%s" % (command, self.err), **env)
        self.tty = tmux("display", "-p", "-t", name, "#{pane_tty}").strip()
        self.shell = int(tmux("display", "-p", "-t", name, "#{pane_pid}").strip())

    def intro_pid(self):
        return child_intro(self.shell)

    def result(self, timeout):
        rows = self.tmux.wait_for(self.name, "status=", timeout)
        line = next(row for row in rows if row.startswith("status="))
        with open(self.err) as f:
            err = f.read().splitlines()
        return rows, line, err

    def close(self):
        subprocess.run(["tmux", "-L", self.tmux.socket, "kill-session", "-t", self.name], capture_output=True)


def echo_on(tty):
    words = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, check=True).stdout.split()
    assert ("echo" in words) != ("-echo" in words), words
    return "echo" in words


def wait_echo_off(tty, message):
    """The echo goes off a moment after the window can first be found (and
    after a continuation); a loaded machine makes the moment longer."""
    deadline = time.monotonic() + 10
    while echo_on(tty):
        assert time.monotonic() < deadline, message
        time.sleep(0.05)


def settings(tty):
    return subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True, check=True).stdout.strip()


def check_end(rows, line, err, page, status, stderr_start=None):
    expected = "status=%d sane=yes left=[]" % status
    assert line == expected, "%r, expected %r; stderr %r" % (line, expected, err)
    if stderr_start is None:
        assert err == [], "stderr: %r" % err
    else:
        assert len(err) == 1 and err[0].startswith(stderr_start), "stderr: %r" % err
    if page is None:
        assert all(row == "" for row in rows[:rows.index(line)]), "something was printed: %r" % rows
    else:
        assert rows[:23] == e2e.plain_rows(page), "the terminal does not show the end screen: %r" % rows


def play_then(tmux, display, name, fault, args=(), **env):
    """Starts intro in a pane, checks the echo is off once its window is up,
    then does fault(pane, pid)."""
    pane = Pane(tmux, name, " ".join([e2e.INTRO, *args]), **env)
    pid = pane.intro_pid()
    e2e.find_window(display)
    wait_echo_off(pane.tty, "the terminal echoes while the intro plays")
    fault(pane, pid)
    return pane


# --- the cases ---------------------------------------------------------------

def kill(sig):
    return lambda pane, pid: os.kill(pid, sig)


def keys(*typed):
    return lambda pane, pid: pane.tmux("send-keys", "-t", pane.name, *typed)


def pending(pid, sig):
    """Whether sig is still waiting to be delivered to the process."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return False
    mask = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return bool(mask >> (sig - 1) & 1)


def two_signals(pane, pid):
    # Two signals pending at once are delivered lowest number first, so the
    # second goes once the first has been delivered, while the intro ends.
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while pending(pid, signal.SIGTERM) and time.monotonic() < deadline:
        time.sleep(0.001)
    try:
        os.kill(pid, signal.SIGINT)
    except ProcessLookupError:
        pass


def test_signals(tmux, display, page):
    cases = [("SIGHUP", kill(signal.SIGHUP), 129), ("SIGINT", kill(signal.SIGINT), 130),
             ("SIGQUIT", kill(signal.SIGQUIT), 131), ("SIGTERM", kill(signal.SIGTERM), 143),
             ("Ctrl+\\", keys("C-\\"), 131), ("SIGTERM then SIGINT", two_signals, 143)]
    for i, (what, fault, status) in enumerate(cases):
        pane = play_then(tmux, display, "signal%d" % i, fault)
        try:
            try:
                check_end(*pane.result(5 + MARGIN), page, status)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (what, e)) from None
        finally:
            pane.close()
    return ", ".join("%s %d" % (what, status) for what, _, status in cases)


def test_fatal_signals(tmux, display, _page):
    """A signal whose default action ends the process, caught by nothing else: the terminal's settings are
    given back, and the process still dies of that signal (the shell's 128 + n, and its own line about it),
    printing nothing itself."""
    cases = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
             signal.SIGXFSZ]
    for i, sig in enumerate(cases):
        pane = play_then(tmux, display, "fatal%d" % i, kill(sig))
        try:
            _, line, err = pane.result(5 + MARGIN)
            expected = "status=%d sane=yes left=[]" % (128 + sig)
            assert (line, err) == (expected, []), "%s: %r, expected %r; stderr %r" % (sig.name, line, expected, err)
        finally:
            pane.close()
    return ", ".join("%s %d" % (sig.name, 128 + sig) for sig in cases)


# Starts intro, sends SIGTERM the given seconds after its start, and exits
# as a shell would with the intro's status (128 + n for a death by signal n).
SIGNAL_AFTER = ("import signal, subprocess, sys, time; p = subprocess.Popen(sys.argv[1:2]); "
                "time.sleep(float(sys.argv[2])); p.send_signal(signal.SIGTERM); s = p.wait(); "
                "sys.exit(128 - s if s < 0 else s)")


def test_sigterm_during_start_up(tmux, display, page):
    """SIGTERM 0, 5, 10 and 20 ms after the start: 143 and the terminal's settings as they were, and the end
    screen once the intro's own code runs (its handlers come first); before that, while the system still
    maps the libraries, the signal's default action ends it with nothing changed and nothing written."""
    results = []
    for delay in (0.0, 0.005, 0.010, 0.020):
        pane = Pane(tmux, "early%d" % int(delay * 1000), "python3 -c '%s' %s %s" % (SIGNAL_AFTER, e2e.INTRO, delay))
        try:
            rows, line, err = pane.result(5 + MARGIN)
            shown = rows[:23] == e2e.plain_rows(page)
            if (delay >= 0.020 and not SANITIZED) or shown:
                check_end(rows, line, err, page, 143)
            else:
                check_end(rows, line, err, None, 143)
        except AssertionError as e:
            raise AssertionError("SIGTERM after %.0f ms: %s" % (delay * 1000, e)) from None
        finally:
            pane.close()
        results.append("%.0f ms %s" % (delay * 1000, "the end screen" if shown else "nothing shown"))
    return "143 and the settings kept: " + ", ".join(results)


def test_stdin_from_dev_null(tmux, display, page):
    pane = Pane(tmux, "devnull", e2e.INTRO + " </dev/null")
    try:
        window = e2e.find_window(display)
        wait_echo_off(pane.tty, "the terminal echoes while the intro plays")
        tmux("send-keys", "-t", "devnull", "typed", "Enter")
        time.sleep(0.3)
        e2e.xdotool(display, "key", "--window", window, "Escape")
        check_end(*pane.result(5 + MARGIN), page, 0)
    finally:
        pane.close()
    return "echo off on the controlling terminal, keys typed there gone"


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_state(pid, stopped, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if (process_state(pid) == "T") == stopped:
            return
        time.sleep(0.02)
    raise AssertionError("intro is %s, not %s" % (process_state(pid), "stopped" if stopped else "running"))


def wait_exit(pid, timeout):
    """When the process pid ended; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while os.path.exists("/proc/%d" % pid):
        if time.monotonic() > deadline:
            raise AssertionError("intro still runs after %.1f s" % timeout)
        time.sleep(0.01)
    return time.monotonic()


def test_ctrl_z_and_fg(tmux, display, page):
    """In an interactive shell: the terminal as it was while the intro is
    stopped, the echo off again once it is in the foreground again."""
    name = "jobs"
    tmux("new-session", "-d", "-s", name, "-x", "80", "-y", "25",
         "env PS1='$ ' bash --norc --noprofile -i")
    try:
        tty = tmux("display", "-p", "-t", name, "#{pane_tty}").strip()
        shell = int(tmux("display", "-p", "-t", name, "#{pane_pid}").strip())
        time.sleep(0.3)
        before = settings(tty)
        err = os.path.join(e2e.WORK, "jobs.err")
        tmux("send-keys", "-t", name, "DISPLAY=%s %s 2>%s" % (display, e2e.INTRO, err), "Enter")
        pid = child_intro(shell)
        window = e2e.find_window(display)
        wait_echo_off(tty, "the terminal echoes while the intro plays")
        tmux("send-keys", "-t", name, "C-z")
        wait_state(pid, True)
        time.sleep(0.2)
        assert settings(tty) == before, "the terminal is not as it was while the intro is stopped"
        tmux("send-keys", "-t", name, "fg", "Enter")
        wait_state(pid, False)
        wait_echo_off(tty, "the terminal echoes once the intro is in the foreground again")
        e2e.xdotool(display, "key", "--window", window, "Escape")
        wait_exit(pid, 5 + MARGIN)
        tmux("send-keys", "-t", name, "echo status=$?", "Enter")
        rows = tmux.wait_for(name, "status=0", 5)
        assert settings(tty) == before, "the terminal is not as it was after the intro"
        history = tmux("capture-pane", "-p", "-S", "-", "-t", name).split("\n")
        end = e2e.plain_rows(page)
        assert any(history[i:i + 23] == end for i in range(len(history))), "no end screen: %r" % rows
        with open(err) as f:
            assert f.read() == "", "something on stderr"
    finally:
        subprocess.run(["tmux", "-L", tmux.socket, "kill-session", "-t", name], capture_output=True)
    return "stopped: settings as before; fg: echo off again; Escape: 0"


def test_x_server_failures(tmux, _display, page):
    """An X server of its own killed, or stopped (SIGSTOP) before a SIGINT,
    while the intro plays and while its window shows the end screen."""

    def escape_and_wait(pane, pid):
        window = e2e.find_window(pane.tmux.display)
        e2e.xdotool(pane.tmux.display, "key", "--window", window, "Escape")
        time.sleep(143 * e2e.FRAME + 1.0)

    cases = [("killed while playing", [], False, 1, "intro: lost the display: "),
             ("stopped while playing, SIGINT", [], True, 130, "intro: the display stopped answering"),
             ("killed under the end screen", ["--end-screen", "window"], False, 1, "intro: lost the display: "),
             ("stopped under the end screen, SIGINT", ["--end-screen", "window"], True, 130,
              "intro: the display stopped answering")]
    for i, (what, args, stop, status, line) in enumerate(cases):
        xvfb, display = e2e.start_xvfb()
        try:
            def fault(pane, pid):
                if args:
                    escape_and_wait(pane, pid)
                if stop:
                    os.kill(xvfb.pid, signal.SIGSTOP)
                    time.sleep(0.3)
                    os.kill(pid, signal.SIGINT)
                else:
                    xvfb.kill()

            pane = play_then(on_display(tmux, display), display, "x%d" % i, fault, args=args)
            try:
                check_end(*pane.result(GRACE + 5 + MARGIN), page, status, line)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (what, e)) from None
            finally:
                pane.close()
        finally:
            os.kill(xvfb.pid, signal.SIGCONT)
            xvfb.kill()
            xvfb.wait()
    return ", ".join("%s %d" % (what, status) for what, _, _, status, _ in cases)


def test_compositor_killed(tmux, _display, page):
    """Weston nested in an Xvfb of its own, the intro on it through Wayland
    (and OpenGL ES, Wayland offering no window pixels without a renderer)."""
    xvfb, display = e2e.start_xvfb()
    runtime = tempfile.mkdtemp(prefix="intro-wayland-")
    weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--socket=wayland-intro", "--idle-time=0"],
                              env=dict(e2e.x_env(display), XDG_RUNTIME_DIR=runtime),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(runtime, "wayland-intro")):
            assert time.monotonic() < deadline and weston.poll() is None, "weston did not start"
            time.sleep(0.05)
        # OpenGL on Mesa keeps memory that LeakSanitizer cannot name: the
        # step's sanitizer options without the leak check (the last wins).
        env = dict(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-intro", SDL_VIDEODRIVER="wayland",
                   SDL_RENDER_DRIVER="opengles2",
                   ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
        pane = Pane(on_display(tmux, display), "wayland", e2e.INTRO, **env)
        try:
            pane.intro_pid()
            # The echo goes off once the window is open.
            deadline = time.monotonic() + 10 + MARGIN
            while echo_on(pane.tty):
                assert time.monotonic() < deadline, "no window: %r" % open(pane.err).read()
                time.sleep(0.05)
            time.sleep(0.5)
            weston.kill()
            check_end(*pane.result(5 + MARGIN), page, 1, "intro: lost the display: ")
        finally:
            pane.close()
    finally:
        weston.kill()
        weston.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(runtime, ignore_errors=True)
    return "status 1, one line, the end screen"


class SilentServer:
    """Accepts connections and never answers: on 127.0.0.1 at X's port of a
    free display number, or on that number's unix socket."""

    def __init__(self, unix):
        for _ in range(100):
            number = random.randint(200, 3000)
            path = "/tmp/.X11-unix/X%d" % number
            if os.path.exists(path) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.listener = socket.socket(socket.AF_UNIX if unix else socket.AF_INET)
            try:
                self.listener.bind(path if unix else ("127.0.0.1", 6000 + number))
                break
            except OSError:
                self.listener.close()
        else:
            raise RuntimeError("no free display number")
        self.path = path if unix else None
        self.display = (":%d" if unix else "127.0.0.1:%d") % number
        self.listener.listen(8)
        self.accepted = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        try:
            while True:
                self.accepted.append(self.listener.accept()[0])
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for connection in self.accepted:
            connection.close()
        if self.path:
            os.unlink(self.path)


def test_silent_x_server(tmux, _display, _page):
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    cases = [("TCP", False, None, 1, "intro: cannot open a display: "),
             ("unix socket", True, None, 1, "intro: cannot open a display: "),
             ("TCP, SIGINT", False, signal.SIGINT, 130, None),
             ("unix socket, SIGTERM", True, signal.SIGTERM, 143, None)]
    notes = []
    for i, (what, unix, sig, status, line) in enumerate(cases):
        server = SilentServer(unix)
        own = on_display(tmux, server.display)
        pane = Pane(own, "silent%d" % i, e2e.INTRO)
        try:
            pid = pane.intro_pid()
            started = time.monotonic()
            if sig:
                time.sleep(0.2)
                os.kill(pid, sig)
            limit = (GRACE if sig else OPENING) + MARGIN
            try:
                elapsed = wait_exit(pid, limit) - started
                assert server.accepted, "intro never connected to the server"
                check_end(*pane.result(5), None, status, line)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (what, e)) from None
            notes.append("%s %d in %.1f s" % (what, status, elapsed))
        finally:
            pane.close()
            server.close()
    return ", ".join(notes)


def test_nohup(_tmux, display, page):
    """SIGHUP ignored from the start (nohup) stays ignored."""
    with open(os.path.join(e2e.WORK, "nohup.out"), "wb+") as out:
        proc = subprocess.Popen([e2e.INTRO, "--end-screen", "terminal"], env=e2e.x_env(display),
                                stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        try:
            e2e.find_window(display)
            time.sleep(0.3)
            proc.send_signal(signal.SIGHUP)
            time.sleep(0.5)
            assert proc.poll() is None, "SIGHUP ended the run, status %d" % proc.returncode
            proc.send_signal(signal.SIGTERM)
            status = proc.wait(timeout=5 + MARGIN)
        finally:
            proc.kill()
        out.seek(0)
        assert status == 143, "status %d" % status
        e2e.assert_end_screen(out.read(), page, "16")
    return "SIGHUP ignored, SIGTERM then 143 with the end screen"


def test_drivers_that_show_nothing(_tmux, display, _page):
    for driver in ["dummy", "offscreen", "evdev,dummy"]:
        try:
            result = subprocess.run([e2e.INTRO], env=e2e.x_env(display, SDL_VIDEODRIVER=driver),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=5 + MARGIN)
        except subprocess.TimeoutExpired:
            raise AssertionError("SDL_VIDEODRIVER=%s: played unseen" % driver) from None
        lines = result.stderr.decode().splitlines()
        assert result.returncode == 1 and result.stdout == b"", "SDL_VIDEODRIVER=%s: %d" % (driver, result.returncode)
        assert len(lines) == 1 and lines[0].startswith("intro: cannot open a display: "), lines
    return lines[0]


def main():
    global MARGIN, SANITIZED
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--sanitized"]):
        sys.exit(__doc__)
    e2e.INTRO, e2e.RECORD = sys.argv[1], sys.argv[2]
    if sys.argv[3:]:
        MARGIN += 1.0
        SANITIZED = True
    page = e2e.recorded_page()
    xvfb, display = e2e.start_xvfb()
    tmux = e2e.Tmux(display)
    tmux.socket = "intro-desktop-faults-%d" % os.getpid()
    try:
        # The server ends with its last session; one session stays, so that
        # a new one never races with the server's end.
        tmux("new-session", "-d", "-s", "keep", "sleep 3600")
        return e2e.run_tests([test_signals, test_fatal_signals, test_sigterm_during_start_up, test_stdin_from_dev_null, test_ctrl_z_and_fg, test_x_server_failures,
                              test_compositor_killed, test_silent_x_server, test_nohup,
                              test_drivers_that_show_nothing], tmux, display, page)
    finally:
        subprocess.run(["tmux", "-L", tmux.socket, "kill-server"], capture_output=True)
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
