#!/usr/bin/env python3
"""Real terminals showing the intro, each on an Xvfb of its own, all at once:
xterm plain and as a VT340, kitty, mlterm, PuTTY over SSH to a private sshd
and over telnet to intro-serve (its window kept, and closed as the call
ends, PuTTY's default), and screen, tmux and luit inside xterm.

Each client plays for about 1.5 s; then the intro is stopped, a screenshot
taken and the picture (where it is not black) compared with intro-record's
frames of the same seed, block by block (BLOCKS) as the mean difference a
colour component, the best frame of those it can be by then. Escape is typed
into the window with xdotool; the end screen is judged from a screenshot,
cell by cell against intro-record's text page (end_screen_faults); the
settings of the pseudo-terminal the intro ran on, `stty -g`, are the same
before and after. The mode chosen is the one --stats (intro-serve's log,
over telnet) names.

A row whose fault a fix has not reached yet is marked expected to fail in
CLIENTS with the reason: it is printed XFAIL with that reason, and XPASS,
which fails the suite, once it holds, so that the mark is taken away.

usage: clients_e2e.py INTRO INTRO_RECORD INTRO_SERVE

Needs root (the SSH row's user and sshd). Exit status 0 when every row holds
or fails as marked, 1 otherwise, 2 for bad arguments.
"""
import collections
import os
import re
import shlex
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "packaging", "tests"))
import core_tables  # noqa: E402  (the palette, the text colours)
import desktop_e2e  # noqa: E402  (Xvfb, screenshots, the text page)
from terminal_e2e import wait_for  # noqa: E402
import ssh_e2e  # noqa: E402  (the private sshd and its user)
import terminal_screen  # noqa: E402  (the text page's rows)

INTRO = RECORD = SERVE = None
WORK = desktop_e2e.WORK
SEED = 12
COLUMNS, ROWS = 100, 32  # every client's size in cells
PLAY = 1.5  # seconds from the intro's start to the screenshot
BLOCKS = (32, 20)  # the picture compared in blocks of 10x10 frame pixels
# Mean difference a component, block by block, that a picture may have from
# its frame in each mode. Exact pictures (sixel) differ by the block edges
# falling between pixels, a scaled image (kitty) by its smoothing too, a few
# units; cells of half blocks average 4 to 5 frame pixels each whose edges
# fall anywhere in a block (about 2 more); 256 colours round each component
# to a step of up to 40 of the cube (up to 20, about 8 on average); 16
# colours to the nearest of 16 far apart colours.
PICTURE_BOUND = {"sixel": 6, "kitty": 6, "truecolor": 8, "256": 16, "16": 40, "cp437": 40}
NEAR = 40  # a pixel this far from a cell's background colour is ink

# --- the frames -------------------------------------------------------------

PALETTE = core_tables.palette()
CHANNELS = [bytes(colour[k] for colour in PALETTE) for k in range(3)]
FRAMES_NEEDED = 70 * 4


def block_means(frame):
    """A 320x200 frame's colours averaged over BLOCKS, as a flat list of
    (r, g, b)."""
    bw, bh = 320 // BLOCKS[0], 200 // BLOCKS[1]
    planes = [frame.translate(table) for table in CHANNELS]
    out = []
    for by in range(BLOCKS[1]):
        for bx in range(BLOCKS[0]):
            out.append(tuple(sum(sum(plane[320 * y + bw * bx:320 * y + bw * (bx + 1)])
                                 for y in range(bh * by, bh * (by + 1))) / (bw * bh) for plane in planes))
    return out


_frames_lock = threading.Lock()
_frames = {}  # seed -> the raw frames
_blocks = {}  # (seed, frame number) -> block_means


def recorded_blocks(seed, n):
    """block_means of frame n (from 0) of intro-record's run with `seed`, or
    None past the frames recorded."""
    with _frames_lock:
        if seed not in _frames:
            path = os.path.join(WORK, "frames-%d.raw" % seed)
            subprocess.run([RECORD, "--seed", str(seed), "--frames", str(FRAMES_NEEDED), "--raw", path], check=True,
                           timeout=120)
            with open(path, "rb") as f:
                _frames[seed] = f.read()
        if (seed, n) not in _blocks:
            frame = _frames[seed][64000 * n:64000 * (n + 1)]
            _blocks[seed, n] = block_means(frame) if frame else None
        return _blocks[seed, n]


# --- what a screenshot shows --------------------------------------------------

def pixel(shot, x, y):
    width, _, rgb = shot
    at = 3 * (y * width + x)
    return tuple(rgb[at:at + 3])


def save_png(shot, path):
    width, height, rgb = shot
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgb:-", path], input=rgb,
                   check=True, timeout=30)


def far(a, b, limit):
    return max(abs(p - q) for p, q in zip(a, b)) > limit


def picture_box(shot):
    """The bounding box (left, top, right, bottom) of what is neither near
    black nor the window's own margin colour (its top left pixel): the
    picture, whose first and last columns and rows are stripes."""
    width, height, rgb = shot
    margin = pixel(shot, 0, 0)
    xs, ys = [], []
    for y in range(0, height, 2):
        row = rgb[3 * width * y:3 * width * (y + 1)]
        for x in range(0, width, 2):
            colour = tuple(row[3 * x:3 * x + 3])
            if max(colour) > 24 and colour != margin:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 2, max(ys) + 2


def shot_blocks(shot, box):
    """The screenshot's colours in `box` averaged over BLOCKS (sampled)."""
    left, top, right, bottom = box
    out = []
    for by in range(BLOCKS[1]):
        for bx in range(BLOCKS[0]):
            x0, x1 = left + (right - left) * bx / BLOCKS[0], left + (right - left) * (bx + 1) / BLOCKS[0]
            y0, y1 = top + (bottom - top) * by / BLOCKS[1], top + (bottom - top) * (by + 1) / BLOCKS[1]
            samples = [pixel(shot, int(x0 + (x1 - x0) * (i + 0.5) / 4), int(y0 + (y1 - y0) * (j + 0.5) / 4))
                       for i in range(4) for j in range(4)]
            out.append(tuple(sum(s[k] for s in samples) / len(samples) for k in range(3)))
    return out


def mean_difference(a, b):
    return sum(abs(p - q) for u, v in zip(a, b) for p, q in zip(u, v)) / (3 * len(a))


def best_frame(shot, seeds, first, last):
    """(mean difference, frame number, seed, difference of the frame half a
    second later) of the frame nearest the picture, of frames first to last."""
    box = picture_box(shot)
    if box is None:
        return None
    shown = shot_blocks(shot, box)
    best = None
    for seed in seeds:
        for n in range(max(0, first), last + 1):
            frame = recorded_blocks(seed, n)
            if frame is None:
                break
            error = mean_difference(shown, frame)
            if best is None or error < best[0]:
                best = (error, n, seed)
    later = recorded_blocks(best[2], best[1] + 35) or recorded_blocks(best[2], FRAMES_NEEDED - 1)
    return best + (mean_difference(shown, later),)


# --- the end screen, cell by cell -----------------------------------------------

SHADES = {0xB0, 0xB1, 0xB2, 0xDC, 0xDD, 0xDE, 0xDF}  # about as much ink as paper
BLANKS = {0x00, 0x20, 0xFF}


def cell_colours(shot, grid, row, column):
    """A cell's paper, the most common colour of its edge, and the pixels
    inside that edge. A glyph's ink lies inside its cell, where it may take
    most of a small one (a square in 6x13); on its edge the paper shows,
    and a neighbour's glyph that overhangs its own cell by a pixel (PuTTY's
    and mlterm's half blocks) falls there, not on this cell's ink."""
    ox, oy, cw, ch = grid
    left, top = ox + column * cw, oy + row * ch
    edge = [pixel(shot, left + x, top + y) for y in range(ch) for x in range(cw)
            if x in (0, cw - 1) or y in (0, ch - 1)]
    inside = [pixel(shot, left + x, top + y) for y in range(1, ch - 1) for x in range(1, cw - 1)]
    return collections.Counter(edge).most_common(1)[0][0], inside


def end_screen_faults(shot, page, grid, limit=None):
    """Where the screenshot is not the text page's rows 0 to 22 at the top,
    cell by cell, with the cursor under them: each cell's paper (its most
    common colour; the ink for a full block) is one colour for all cells of
    the same attribute colour and another for each other colour, within
    reach of it (the terminal's own palette may stand in); a blank cell has
    no ink, any other has some (blinking ones may be off); below the page
    the screen is blank but for the cursor at the start of row 23. Stops
    short once there are more than `limit` faults."""
    rows = terminal_screen.page_rows(page)[:23]
    colours = core_tables.text_colours()
    shown_for = collections.defaultdict(list)  # wanted colour -> [(row, column, shown)]
    faults = []
    for r, cells in enumerate(rows):
        for c, (character, attribute) in enumerate(cells):
            paper, pixels = cell_colours(shot, grid, r, c)
            if character not in SHADES:
                wanted = colours[attribute & 15] if character == 0xDB else colours[attribute >> 4 & 7]
                shown_for[wanted].append((r, c, paper))
            if attribute & 0x80 or character in SHADES or character == 0xDB:
                continue
            inked = any(far(p, paper, NEAR) for p in pixels)
            if inked != (character not in BLANKS):
                faults.append("row %d, column %d: %s" % (r, c, "ink on a blank" if inked else "no ink for %r" % (
                    core_tables.code_page_437()[character])))
        if limit is not None and len(faults) > limit:
            return faults
    standing = {}
    for wanted, cells in shown_for.items():
        shown = collections.Counter(paper for _, _, paper in cells).most_common(1)[0][0]
        standing[wanted] = shown
        faults += ["row %d, column %d: %s, not %s as the other cells of %s" % (r, c, paper, shown, wanted)
                   for r, c, paper in cells if far(paper, shown, 24)]
        if far(shown, wanted, 120):
            faults.append("%s shown as %s" % (wanted, shown))
    for a in standing:
        for b in standing:
            if a < b and not far(standing[a], standing[b], 24):
                faults.append("%s and %s both shown as %s" % (a, b, standing[a]))
    below = cell_colours(shot, grid, 23, 1)[0]
    for r in range(23, ROWS):
        for c in range(COLUMNS):
            paper, pixels = cell_colours(shot, grid, r, c)
            marked = far(paper, below, 24) or any(far(p, paper, NEAR) for p in pixels)
            if marked != ((r, c) == (23, 0)):
                faults.append("row %d, column %d: %s" % (r, c, "the cursor not here" if (r, c) == (23, 0) else
                                                         "not blank under the end screen"))
    return faults


def fit_grid(shot, page):
    """The cells' origin and size in the window, (left, top, width, height),
    whose reading of the end screen has the fewest faults: the cells are
    whole pixels, the window a margin of a few pixels around them."""
    width, height, _ = shot
    best = None
    for cw in [width // COLUMNS]:
        for ch in [height // ROWS]:
            for ox in range(0, min(width - COLUMNS * cw, 3) + 1):
                for oy in range(0, min(height - ROWS * ch, 3) + 1):
                    grid = (ox, oy, cw, ch)
                    faults = end_screen_faults(shot, page, grid, None if best is None else len(best[1]))
                    if best is None or len(faults) < len(best[1]):
                        best = (grid, faults)
                    if not faults:
                        return best
    return best


# --- starting the clients -------------------------------------------------------

def wrapper(folder, intro_args):
    """A shell script that runs the intro on its terminal between two
    `stty -g`, its process id and --stats line in `folder`, then keeps the
    terminal open."""
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\ncd %s\nstty -g > before\n"
                "sh -c 'echo $$ > pid; exec %s %s --stats' 2> stats\n"
                "stty -g > after\nexec sleep 60\n" % (shlex.quote(folder), INTRO, intro_args))
    os.chmod(script, 0o755)
    return script


def xterm(*options):
    # The X server has no bitmap font with the block elements: a scalable one.
    return ["xterm", "-b", "0", "-fa", "DejaVu Sans Mono", "-fs", "9", "-bg", "black", "-fg", "white", "-geometry", "%dx%d" % (COLUMNS, ROWS)] + \
        list(options) + ["-e"]


def putty_home(folder, closes):
    """PuTTY's settings in a home of its own: the window kept open after the
    connection ends, or closed as a clean end closes it by default; no
    scroll bar."""
    sessions = os.path.join(folder, "home", ".putty", "sessions")
    os.makedirs(sessions, exist_ok=True)
    with open(os.path.join(sessions, "intro"), "w") as f:
        f.write("CloseOnExit=%d\nScrollBar=0\nWarnOnClose=0\n" % closes)
    return os.path.join(folder, "home")


def ssh_fingerprint(public_key):
    out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", public_key], capture_output=True, text=True,
                         check=True).stdout
    return out.split()[1]


class Client:
    """A row of the table: how the client is started around the intro."""

    def __init__(self, name, command, via="local", xfail=None, intro_args="--terminal", mode=None, closes=False,
                 env=None):
        self.name, self.command, self.via, self.xfail, self.wanted_mode = name, command, via, xfail, mode
        self.env = env or {}  # for the client and what runs in it
        # The client closes its window as the call ends (PuTTY's default):
        # the end screen is looked at while the service holds the call.
        self.closes = closes
        self.intro_args = "%s --seed %d" % (intro_args, SEED)


def tmux_command(folder, script):
    conf = os.path.join(folder, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g status off\n")
    return ["tmux", "-L", "clients-%d" % os.getpid(), "-f", conf, "new-session", script]


def screen_command(folder, script):
    conf = os.path.join(folder, "screenrc")
    with open(conf, "w") as f:
        f.write("startup_message off\nhardstatus off\n")
    return ["screen", "-c", conf, "-S", "clients-%d" % os.getpid(), script]


# The clients. Each command is given the run's folder and the wrapper to run
# (for the remote ones, the folder's connection: port, and for SSH the user
# and host key).
CLIENTS = [
    Client("xterm", lambda f, s, **_: xterm() + [s]),
    Client("xterm as a VT340", lambda f, s, **_: xterm("-ti", "vt340") + [s]),
    Client("kitty", lambda f, s, **_: [
        "kitty", "--config", "NONE", "-o", "window_padding_width=0", "-o", "background=#000000",
        "-o", "cursor_blink_interval=0", "-o", "initial_window_width=%dc" % COLUMNS, "-o", "initial_window_height=%dc" % ROWS, s]),
    # Its end screen in 24-bit colour, which mlterm takes only in a sequence
    # that begins with it.
    Client("mlterm", lambda f, s, **_: ["mlterm", "--sb=false", "-g", "%dx%d" % (COLUMNS, ROWS), "-e", s],
           env={"COLORTERM": "truecolor"}),
    Client("PuTTY over SSH", lambda f, s, port, user, host_key, **_: [
        "putty", "-load", "intro", "-geometry", "%dx%d" % (COLUMNS, ROWS), "-ssh", "-P", str(port),
        "-hostkey", ssh_fingerprint(host_key), "%s@127.0.0.1" % user], via="ssh", mode="truecolor"),
    Client("PuTTY over telnet", lambda f, s, port, **_: [
        "putty", "-load", "intro", "-geometry", "%dx%d" % (COLUMNS, ROWS), "-telnet", "-P", str(port),
        "127.0.0.1"], via="telnet", mode="truecolor"),
    Client("PuTTY over telnet that closes", lambda f, s, port, **_: [
        "putty", "-load", "intro", "-geometry", "%dx%d" % (COLUMNS, ROWS), "-telnet", "-P", str(port),
        "127.0.0.1"], via="telnet", mode="truecolor", closes=True),
    # screen passes 256 colours on only to a terminal whose name has them,
    # and names itself screen-256color inside then; under a terminal named
    # xterm (8 colours) it shows 16, and forcing 256 there shows worse.
    Client("screen in xterm", lambda f, s, **_: xterm() + screen_command(f, s), mode="16"),
    Client("screen in a 256-colour xterm", lambda f, s, **_: xterm("-tn", "xterm-256color") + screen_command(f, s),
           mode="256"),
    Client("tmux in xterm", lambda f, s, **_: xterm() + tmux_command(f, s)),
    Client("luit in xterm", lambda f, s, **_: xterm("-l", "-lf", os.path.join(f, "xterm.log")) + [
        "luit", "-encoding", "ISO-8859-1", "--", s], via="luit"),
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def client_window(display):
    """The largest window on the display that is mapped."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=desktop_e2e.x_env(display),
                           capture_output=True, text=True).stdout.split()
    best = None
    for window in found:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=desktop_e2e.x_env(display),
                             capture_output=True, text=True).stdout
        size = dict(line.split("=", 1) for line in out.split())
        area = int(size.get("WIDTH", 0)) * int(size.get("HEIGHT", 0))
        if best is None or area > best[0]:
            best = (area, window)
    return best[1] if best and best[0] > 40000 else None


class Run:
    """One client's run and its row of the table."""

    def __init__(self, client, page, sshd):
        self.client, self.page, self.sshd = client, page, sshd
        self.mode = "?"
        self.picture = self.end = self.sane = "not reached"
        self.faults = []

    def fault(self, text):
        self.faults.append(text)

    def run(self):
        started = time.monotonic()
        try:
            self.play()
        except Exception as e:  # the row shows it; other rows go on
            self.fault("%s: %s" % (type(e).__name__, e))
        self.seconds = time.monotonic() - started

    def play(self):
        client = self.client
        via = client.via
        if via == "ssh":
            folder = os.path.join(self.sshd.work, "run")
        else:
            folder = os.path.join(WORK, re.sub(r"\W+", "-", client.name))
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o777)  # the SSH row's user writes its files here
        script = wrapper(folder, client.intro_args)
        env = dict({"HOME": putty_home(folder, client.closes), "TERM": "xterm", "LANG": "C.UTF-8"}, **client.env)
        connection = {}
        serve = serve_log = None
        if via == "ssh":
            connection = {"port": self.sshd.port, "user": self.sshd.user, "host_key": self.sshd.host_key}
        xvfb, display = desktop_e2e.start_xvfb()
        emulator = None
        try:
            if via == "telnet":
                serve_log = open(os.path.join(folder, "serve.log"), "w+")
                serve = subprocess.Popen([SERVE, "--listen", "127.0.0.1:0"], stderr=serve_log)
                wait_for(lambda: "listening on" in read(serve_log.name).decode(), 10, "intro-serve to listen")
                connection["port"] = int(re.search(r"listening on [\d.]+:(\d+)", read(serve_log.name).decode()).group(1))
            emulator = subprocess.Popen(client.command(folder, script, **connection),
                                        env=desktop_e2e.x_env(display, **env), stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "client.log"), "w"))
            if via == "telnet":
                pid = serve.pid
                wait_for(lambda: "connected" in read(serve_log.name).decode() or "from" in read(serve_log.name).decode(),
                         20, "the caller to connect")
            else:
                pidfile = os.path.join(folder, "pid")
                wait_for(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, 20, "the intro to start")
                pid = int(read(pidfile))
            started = time.monotonic()
            window = None
            wait_for(lambda: client_window(display) is not None, 10, "the client's window")
            window = client_window(display)
            time.sleep(max(0.0, started + PLAY - time.monotonic()))
            os.kill(pid, signal.SIGSTOP)
            try:
                shown_at = (time.monotonic() - started) * 70
                time.sleep(0.4)  # the terminal draws what was written before the stop
                shot = desktop_e2e.screenshot(display, window)
                running = alive(pid)
            finally:
                os.kill(pid, signal.SIGCONT)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=desktop_e2e.x_env(display), timeout=10)
            subprocess.run(["xdotool", "key", "--window", window, "Escape"], env=desktop_e2e.x_env(display), timeout=10)
            subprocess.run(["xdotool", "key", "Escape"], env=desktop_e2e.x_env(display), timeout=10)
            if client.closes:
                # The way out (143 frames, 2 s) and the end screen; the call
                # is held for 5 s after it, the window open that long.
                time.sleep(3.5)
                if emulator.poll() is not None:
                    raise AssertionError("the window closed within 3.5 s of Escape, the end screen with it")
                end_shot = desktop_e2e.screenshot(display, window)
                wait_for(lambda: emulator.poll() is not None, 15, "the client to close its window")
            if via == "telnet":
                wait_for(lambda: ": ended:" in read(serve_log.name).decode(), 15, "the call to end")
            else:
                wait_for(lambda: os.path.exists(os.path.join(folder, "after")), 15, "the intro to end")
            if not client.closes:
                time.sleep(0.6)
                end_shot = desktop_e2e.screenshot(display, window)
            keep = os.environ.get("INTRO_CLIENTS_SHOTS")
            if keep:  # a folder to keep the screenshots in, to look at
                for what, picture in (("picture", shot), ("end", end_shot)):
                    save_png(picture, os.path.join(keep, "%s-%s.png" % (re.sub(r"\W+", "-", client.name), what)))
            self.mode = mode_of(folder, via, serve_log)
            if client.wanted_mode and self.mode != client.wanted_mode:
                self.fault("mode %s, not %s" % (self.mode, client.wanted_mode))
            self.judge_picture(shot, shown_at, via, running)
            self.judge_end_screen(end_shot)
            self.judge_terminal(folder, via)
            if via == "luit":
                c1 = re.findall(rb"\xc2[\x80-\x9f]", read(os.path.join(folder, "xterm.log")) if os.path.exists(
                    os.path.join(folder, "xterm.log")) else b"")
                if c1:
                    self.fault("%d C1 controls (80h-9Fh) reached the terminal through luit" % len(c1))
                    self.sane = "C1 bytes"
        finally:
            if emulator is not None and emulator.poll() is None:
                emulator.kill()
                emulator.wait(10)
            if serve is not None:
                serve.kill()
                serve.wait(10)
            # A multiplexer's server outlives the terminal it was started in.
            subprocess.run(["screen", "-S", "clients-%d" % os.getpid(), "-X", "quit"], capture_output=True)
            subprocess.run(["tmux", "-L", "clients-%d" % os.getpid(), "kill-server"], capture_output=True)
            xvfb.kill()
            xvfb.wait(10)

    def judge_picture(self, shot, shown_at, via, running):
        if not running:
            self.fault("the intro ended by itself before Escape")
        # intro-serve takes no seed: its caller's frames are of a seed of its
        # own, and the picture is compared with several seeds' frames.
        seeds = [SEED] if via != "telnet" else [SEED, 1, 2, 3]
        # The frame shown is at most the time since the intro started, less
        # the detection's queries and any lag; taken loosely, the best of
        # the 130 frames up to half a second past that.
        found = best_frame(shot, seeds, int(shown_at) - 100, int(shown_at) + 30)
        if found is None:
            self.picture = "none"
            self.fault("no picture on the screen")
            return
        error, frame, _, later = found
        bound = PICTURE_BOUND.get(self.mode, 8)
        self.picture = "%.1f (frame %d; %.1f half a second later)" % (error, frame + 1, later)
        if error > bound or error > later:
            self.fault("the picture is %.1f from the nearest frame (%d), %.1f allowed in %s" % (
                error, frame + 1, bound, self.mode))

    def judge_end_screen(self, shot):
        grid, faults = fit_grid(shot, self.page)
        self.end = "ok" if not faults else "%d faults" % len(faults)
        for f in faults[:3]:
            self.fault("end screen: " + f)

    def judge_terminal(self, folder, via):
        if via == "telnet":
            self.sane = "no pty"
            return
        before, after = read(os.path.join(folder, "before")), read(os.path.join(folder, "after"))
        self.sane = "yes" if before == after else "no"
        if before != after:
            self.fault("stty -g before %s, after %s" % (before.decode().strip(), after.decode().strip()))

def mode_of(folder, via, serve_log):
    if via == "telnet":
        m = re.search(r": ended: .*?; mode (\w+)", read(serve_log.name).decode())
    else:
        m = re.match(r"intro: (\S+?):", read(os.path.join(folder, "stats")).decode())
    return m.group(1) if m else "?"


def main():
    global INTRO, RECORD, SERVE
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("clients_e2e: needs root (the SSH row's user and sshd)", file=sys.stderr)
        return 1
    INTRO, RECORD, SERVE = (os.path.abspath(a) for a in sys.argv[1:])
    desktop_e2e.RECORD = RECORD
    page = desktop_e2e.recorded_page()
    recorded_blocks(SEED, 0)
    only = os.environ.get("INTRO_CLIENTS")
    clients = [c for c in CLIENTS if not only or c.name in only.split(",")]
    with ssh_e2e.PrivateSshd(lambda work: "%s/run/run.sh" % work) as sshd:
        runs = [Run(client, page, sshd) for client in clients]
        threads = [threading.Thread(target=run.run) for run in runs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    print("| client | mode chosen | picture (mean difference a component) | end screen | terminal sane | seconds | "
          "verdict |")
    print("|---|---|---|---|---|---|---|")
    passed = failed = 0
    for run in runs:
        xfail = run.client.xfail
        if not run.faults:
            verdict = "XPASS (marked: %s)" % xfail if xfail else "PASS"
        else:
            verdict = "XFAIL (%s)" % xfail if xfail else "FAIL"
        print("| %s | %s | %s | %s | %s | %.0f | %s |" % (run.client.name, run.mode, run.picture, run.end, run.sane,
                                                        run.seconds, verdict))
    for run in runs:
        ok = bool(run.faults) == bool(run.client.xfail)
        passed += ok
        failed += not ok
        for fault in run.faults:
            print("%s %s: %s" % ("XFAIL" if run.client.xfail else "FAIL", run.client.name, fault))
        if not run.faults and run.client.xfail:
            print("XPASS %s: holds now; take its mark away (%s)" % (run.client.name, run.client.xfail))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
