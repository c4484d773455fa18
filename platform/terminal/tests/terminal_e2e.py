#!/usr/bin/env python3
"""End-to-end tests of the intro inside a terminal.

A real terminal (tmux): half-block frames compared cell by cell with the
frames of intro-record, each colour within what rounding and the terminal's
colours allow of the frame's average under it; Escape, the end
screen with the prompt under it and the terminal's settings afterwards; a
SIGHUP, after which the pane is on its main screen with cursor and wrapping.
A fake terminal on a pty that answers (at once or late), or ignores, each
query: every detection outcome and no hang; a slow link (--bps) and a slow
reader; random keys; Ctrl+C; suspension and the file flags; no answer left
in the terminal's input for the shell; the end screen after the picture, or
nothing with --end-screen none. A door over a socket with a DOOR32.SYS file, telnet
bytes included, and a caller hanging up. xterm as a VT340 (sixel), mlterm (sixel) and kitty
on their own Xvfb: screenshots against the frames.

usage: terminal_e2e.py INTRO INTRO_RECORD [--sanitized]

--sanitized: the intro is a sanitized build, slower to start and to exit;
the tests of tmux (whose timing is the plain build's business) are left out.
"""
import fcntl
import itertools
import math
import os
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "e2e"))
import core_tables  # noqa: E402  (the palette and the terminals' colours)
import desktop_e2e  # noqa: E402  (the end screen's expected text)
import terminal_screen  # noqa: E402  (what a terminal shows for text and SGR)

INTRO = RECORD = None
SLACK = 0.0  # more time for a sanitized build's start and exit
FRAME = 1 / 70
CREDIT = 143 * FRAME  # Escape to the last frame
WORK = desktop_e2e.WORK
LEAVE = b"\x1b[?1049l"
ENTER = b"\x1b[?1049h"

# --- the picture as the terminal should show it ---------------------------

PALETTE = core_tables.palette()
# The frame's red, green and blue, a byte a pixel, by bytes.translate.
CHANNELS = [bytes(colour[k] for colour in PALETTE) for k in range(3)]
ROUNDING = math.sqrt(3) / 2  # the farthest a colour is from its nearest whole numbers


class FrameSums:
    """A frame's colours summed from its top left corner, to average any
    part of it, whole pixels or not."""

    def __init__(self, frame):
        self.sums = []  # per channel, 201 rows of 321 sums over [0, x) x [0, y)
        for table in CHANNELS:
            values = frame.translate(table)
            rows = [[0] * 321]
            for y in range(200):
                line = itertools.accumulate(values[320 * y:320 * y + 320], initial=0)
                rows.append([a + b for a, b in zip(line, rows[-1])])
            self.sums.append(rows)

    def total(self, x, y):
        """The colours' sum over [0, x) x [0, y): bilinear within a pixel."""
        xi, yi = min(int(x), 319), min(int(y), 199)
        fx, fy = x - xi, y - yi
        out = []
        for rows in self.sums:
            top, bottom = rows[yi], rows[yi + 1]
            out.append((top[xi] * (1 - fx) + top[xi + 1] * fx) * (1 - fy) +
                       (bottom[xi] * (1 - fx) + bottom[xi + 1] * fx) * fy)
        return out

    def average(self, x0, x1, y0, y1):
        corners = [self.total(x, y) for x, y in ((x1, y1), (x0, y1), (x1, y0), (x0, y0))]
        area = (x1 - x0) * (y1 - y0)
        return [(a - b - c + d) / area for a, b, c, d in zip(*corners)]


def distance(a, b):
    return math.sqrt(sum((p - q) ** 2 for p, q in zip(a, b)))


def nearest_distance(colour, mode):
    """How far the colour is from the nearest one the mode's terminal has:
    any (true colour), the 6x6x6 cube and the 24 greys (256), or the 16."""
    if mode == "truecolor":
        return 0.0
    if mode == "256":
        cube = [min(core_tables.CUBE_LEVELS, key=lambda level: abs(level - c)) for c in colour]
        return min([distance(colour, cube)] + [distance(colour, (g, g, g)) for g in core_tables.GREYS])
    return min(distance(colour, c) for c in core_tables.ansi_colours())


def edges(low, high):
    """The whole-pixel spans [first, end) a span [low, high) may round to."""
    return [(first, max(end, first + 1)) for first in {math.floor(low), math.ceil(low)}
            for end in {math.floor(high), math.ceil(high)}]


def half_block_faults(sums, shown, columns, half_rows, mode, order):
    """Where the half blocks `shown` ([half row][column] colours) cannot be
    the frame fitted to columns x half_rows, one line each.

    Each half block covers its share of the frame, [c, c + 1) * 320 / columns
    by [h, h + 1) * 200 / half_rows. Its colour must be the average there, or
    in a terminal of fewer colours the one nearest to it. As the program may
    round the share's edges to whole pixels either way, and the average to
    whole numbers, the colour shown may stray from the true average A by U,
    the farthest the averages of the rounded shares are from A, plus the
    rounding, twice over where it is then matched: it must lie within
    (nearest distance of A) + 2 (U + rounding) of A, or U + rounding in true
    colour. The half blocks are checked in `order`, so a wrong frame shows
    soon."""
    for h, c in order:
        x0, x1 = 320 * c / columns, 320 * (c + 1) / columns
        y0, y1 = 200 * h / half_rows, 200 * (h + 1) / half_rows
        average = sums.average(x0, x1, y0, y1)
        spread = max(distance(average, sums.average(a, b, p, q)) for a, b in edges(x0, x1) for p, q in edges(y0, y1))
        allowed = spread + ROUNDING
        if mode != "truecolor":
            allowed += nearest_distance(average, mode) + spread + ROUNDING
        colour = shown[h][c]
        if colour is None or distance(colour, average) > allowed + 1e-6:
            yield "half row %d, column %d shows %s, %.1f from the average (%.1f, %.1f, %.1f), %.1f allowed" % (
                h, c, colour, -1 if colour is None else distance(colour, average), *average, allowed)


def misfit(sums, colour, x0, x1, y0, y1, mode):
    """How much farther `colour` is from the average over [x0, x1) x [y0, y1)
    than the mode's nearest colour; None counts as far off."""
    average = sums.average(x0, x1, y0, y1)
    if colour is None:
        return 1000.0
    return max(0.0, distance(colour, average) - nearest_distance(average, mode))


def chosen_edges(sums, shown, columns, half_rows, mode):
    """The whole-pixel edges the shares have in the picture shown: each edge
    between two columns (rows) is rounded one way or the other, the same all
    along it; of those, the edges that fit the half blocks best, found column
    by column and then row by row (a chain, so exactly, one axis at a time).
    Returns (column edges, row edges)."""
    def options(count, size):
        return [sorted({math.floor(size * i / count), math.ceil(size * i / count)}) for i in range(count + 1)]

    def chain(choices, cost):
        """The choice per edge that minimises the sum of cost(i, first, end) over the spans between them."""
        best = {o: (0.0, [o]) for o in choices[0]}
        for i in range(len(choices) - 1):
            best = {end: min((total + cost(i, first, max(end, first + 1)), path + [end])
                             for first, (total, path) in best.items()) for end in choices[i + 1]}
        return min(best.values())[1]

    x_edges = [320 * c / columns for c in range(columns + 1)]
    y_edges = [200 * h / half_rows for h in range(half_rows + 1)]
    for _ in range(2):
        x_edges = chain(options(columns, 320), lambda c, x0, x1: sum(
            misfit(sums, shown[h][c], x0, x1, y_edges[h], y_edges[h + 1], mode) for h in range(half_rows)))
        y_edges = chain(options(half_rows, 200), lambda h, y0, y1: sum(
            misfit(sums, shown[h][c], x_edges[c], x_edges[c + 1], y0, y1, mode) for c in range(columns)))
    return x_edges, y_edges


def exact_fit_faults(sums, shown, columns, half_rows, mode):
    """Where the half blocks are not the frame averaged over whole-pixel
    shares (chosen_edges) and rounded to whole numbers, or in a terminal of
    fewer colours the colour nearest to that: the rounding allowed, and
    twice that where the rounded average is then matched."""
    allowed = ROUNDING if mode == "truecolor" else 2 * ROUNDING
    x_edges, y_edges = chosen_edges(sums, shown, columns, half_rows, mode)
    for h in range(half_rows):
        for c in range(columns):
            spans = (x_edges[c], max(x_edges[c + 1], x_edges[c] + 1), y_edges[h], max(y_edges[h + 1], y_edges[h] + 1))
            off = misfit(sums, shown[h][c], *spans, mode)
            if off > allowed + 1e-6:
                yield "half row %d, column %d (pixels %d-%d by %d-%d) shows %s, %.1f farther than the nearest colour " \
                    "from the average (%.1f, %.1f, %.1f)" % (h, c, spans[0], spans[1] - 1, spans[2], spans[3] - 1,
                                                              shown[h][c], off, *sums.average(*spans))


def picture_areas(columns, rows):
    """Where a 4:3 picture of cells twice as tall as wide may be, centred in
    columns x rows, rounded either way: (left, top, width, height) each."""
    if 8 * rows <= 3 * columns:
        sizes = {(w, rows) for w in (math.floor(8 * rows / 3), math.ceil(8 * rows / 3))}
    else:
        sizes = {(columns, h) for h in (math.floor(3 * columns / 8), math.ceil(3 * columns / 8))}
    return sorted({(left, top, w, h) for w, h in sizes for left in {(columns - w) // 2, (columns - w + 1) // 2}
                   for top in {(rows - h) // 2, (rows - h + 1) // 2}})


def recorded_frames(seed, frames):
    path = os.path.join(WORK, "frames-%d.raw" % seed)
    if not os.path.exists(path):
        subprocess.run([RECORD, "--seed", str(seed), "--frames", str(frames), "--raw", path], check=True, timeout=120)
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + 64000] for i in range(0, len(data), 64000)]


# --- reading what tmux shows ----------------------------------------------

def half_blocks(capture):
    """Each cell's (upper, lower) colours from `capture-pane -e -p`."""
    rows, _, _ = terminal_screen.decode(capture)
    return [[{"▀": (fg, bg), "▄": (bg, fg), "█": (fg, fg)}.get(ch, (bg, bg)) for ch, fg, bg, _ in cells]
            for cells in rows]


class Tmux:
    count = 0

    def __init__(self, columns, rows, command, env=None):
        Tmux.count += 1
        self.socket = "intro-term-%d-%d" % (os.getpid(), Tmux.count)
        environment = dict(os.environ, **(env or {}))
        environment.pop("TMUX", None)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", str(columns),
                        "-y", str(rows), command], check=True, env=environment)
        subprocess.run(["tmux", "-L", self.socket, "set", "-g", "status", "off"], check=True)
        subprocess.run(["tmux", "-L", self.socket, "resize-window", "-x", str(columns), "-y", str(rows)], check=False)

    def pid(self):
        out = subprocess.run(["tmux", "-L", self.socket, "display", "-p", "#{pane_pid}"], capture_output=True,
                             text=True, check=True)
        return int(out.stdout.strip())

    def capture(self, colours=True):
        args = ["tmux", "-L", self.socket, "capture-pane", "-p", "-N"] + (["-e"] if colours else [])
        return subprocess.run(args, capture_output=True, text=True, check=True).stdout

    def resize(self, columns, rows):
        subprocess.run(["tmux", "-L", self.socket, "resize-window", "-x", str(columns), "-y", str(rows)], check=True)

    def keys(self, *keys):
        subprocess.run(["tmux", "-L", self.socket, "send-keys"] + list(keys), check=True)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], check=False, stderr=subprocess.DEVNULL)


def wait_for(check, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def match_pane(tmux, pid, started, columns, rows, mode, frames):
    """Stops the intro until the pane shows one of the frames, fitted (see
    half_block_faults) and black around it; returns (frame, (left, top,
    width, height), the half blocks in which the next frame does not fit)."""
    areas = picture_areas(columns, rows)
    last = None  # the last frame tried and where it does not fit
    for attempt in range(6):
        time.sleep(1.0 + 0.37 * attempt if attempt < 3 else 0.5)
        os.kill(pid, signal.SIGSTOP)
        try:
            shown_at = (time.monotonic() - started) * 70
            time.sleep(0.3)  # tmux takes in what was written before the stop
            screen = half_blocks(tmux.capture())
        finally:
            os.kill(pid, signal.SIGCONT)
        # tmux leaves out the blanks at the ends of the rows.
        screen = [line + [None] * (columns - len(line)) for line in screen[:rows]]
        assert len(screen) == rows, "%s: the pane has %d rows, not %d" % (mode, len(screen), rows)
        # The frame shown is near the time elapsed since tmux started the
        # intro: tried nearest first.
        guess = int(shown_at) + 15
        for n in sorted(range(max(0, guess - 80), min(len(frames) - 1, guess + 80)), key=lambda n: abs(n - guess)):
            sums = FrameSums(frames[n])
            for left, top, width, height in areas:
                shown = [[(screen[top + h // 2][left + c] or (None, None))[h % 2] for c in range(width)]
                         for h in range(2 * height)]
                order = [(h, c) for h in range(2 * height) for c in range(width)]
                random.Random(n).shuffle(order)
                fault = next(half_block_faults(sums, shown, width, 2 * height, mode, order), None)
                if fault is not None:
                    last = (n, fault)
                    continue
                # Within what any rounding allows, each half block apart: now
                # with the edges rounded alike all along, the colours exactly.
                fault = next(exact_fit_faults(sums, shown, width, 2 * height, mode), None)
                assert fault is None, "%s: frame %d fits the pane but for its rounding: %s" % (mode, n + 1, fault)
                outside = [(r, c) for r in range(rows) for c in range(columns)
                           if not (top <= r < top + height and left <= c < left + width) and
                           screen[r][c] not in (None, ((0, 0, 0), (0, 0, 0)))]
                assert not outside, "%s: frame %d shown, but the cell at row %d, column %d around it is %s" % (
                    mode, n + 1, *outside[0], screen[outside[0][0]][outside[0][1]])
                # A neighbouring frame does not fit, so the match means something.
                differ = sum(1 for _ in half_block_faults(FrameSums(frames[n + 1]), shown, width, 2 * height, mode,
                                                          order))
                assert differ >= 20, "frames %d and %d look alike (%d half blocks)" % (n + 1, n + 2, differ)
                return n, (left, top, width, height), differ
    raise AssertionError("%s at %dx%d: no frame fits the pane (the last tried, frame %s: %s)" % (
        mode, columns, rows, last and last[0] + 1, last and last[1]))


def test_tmux_frames_cell_by_cell():
    """The pane shows one of intro-record's frames, fitted, in each half-block mode, every half block
    within what rounding allows of the frame's colours there; resized, it is fitted again."""
    frames = recorded_frames(11, 1400)
    report = []
    for mode in ("truecolor", "256", "16"):
        tmux = Tmux(100, 30, "exec %s --terminal=%s --seed 11" % (INTRO, mode), {"TERM": "xterm-256color"})
        try:
            pid, started = tmux.pid(), time.monotonic()
            frame, area, differ = match_pane(tmux, pid, started, 100, 30, mode, frames)
            report.append("%s frame %d, all %d half blocks at %dx%d (the next frame misfits %d)" % (
                mode, frame + 1, 2 * area[2] * area[3], area[2], area[3], differ))
            if mode == "16":
                tmux.resize(70, 40)
                frame, area, differ = match_pane(tmux, pid, started, 70, 40, mode, frames)
                report.append("resized to 70x40, frame %d at %dx%d" % (frame + 1, area[2], area[3]))
        finally:
            tmux.close()
    return "; ".join(report)


def test_tmux_escape_end_screen_and_settings():
    """Without a display, in a terminal: Escape, the end screen as the desktop leaves it, the prompt
    under it, stty -g unchanged. A SIGHUP while the terminal is still there: 129, and the main screen,
    the cursor and line wrapping back."""
    before, after = os.path.join(WORK, "stty-before"), os.path.join(WORK, "stty-after")
    # No display and the terminal on stdin and stdout: the intro plays in it by itself.
    script = ("clear; stty -g > %s; env -u DISPLAY -u WAYLAND_DISPLAY %s --seed 5; echo \"EXIT=$?\"; "
              "stty -g > %s; sleep 60" % (before, INTRO, after))
    tmux = Tmux(80, 25, script, {"NO_COLOR": "1"})
    try:
        wait_for(lambda: os.path.exists(before), 10, "the shell")
        time.sleep(1.5)
        tmux.keys("Escape")
        wait_for(lambda: os.path.exists(after) and os.path.getsize(after) > 0, 10, "the intro to end")
        time.sleep(0.2)
        text = tmux.capture(colours=False).split("\n")
        page = desktop_e2e.recorded_page()
        expected = desktop_e2e.plain_rows(page)
        for r in range(23):
            assert text[r].rstrip(" ") == expected[r], "row %d: %r != %r" % (r, text[r], expected[r])
        assert text[23].startswith("EXIT=0"), text[23]
        with open(before) as f, open(after) as g:
            assert f.read() == g.read(), "stty -g changed"
    finally:
        tmux.close()

    pidfile = os.path.join(WORK, "hup-pid")
    script = ("sh -c 'echo $$ > %s; exec env -u DISPLAY -u WAYLAND_DISPLAY %s --seed 5'; echo \"EXIT=$?\"; sleep 60"
              % (pidfile, INTRO))
    tmux = Tmux(80, 25, script)

    def screen_state():
        out = subprocess.run(["tmux", "-L", tmux.socket, "display", "-p", "#{alternate_on} #{cursor_flag} #{wrap_flag}"],
                             capture_output=True, text=True, check=True)
        return out.stdout.split()

    try:
        wait_for(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, 10, "the intro")
        wait_for(lambda: screen_state() == ["1", "0", "0"], 5, "the picture")
        time.sleep(0.5)
        with open(pidfile) as f:
            os.kill(int(f.read()), signal.SIGHUP)
        wait_for(lambda: "EXIT=" in tmux.capture(colours=False), 5, "the intro to end")
        assert "EXIT=129" in tmux.capture(colours=False)
        assert screen_state() == ["0", "1", "1"], "after SIGHUP: alternate screen, cursor, wrapping %s" % screen_state()
    finally:
        tmux.close()
    return "end screen on rows 0 to 22, prompt on row 23, stty -g unchanged; SIGHUP → 129, the main screen back"


# --- a fake terminal on a pty -----------------------------------------------

# What each kind of terminal answers; None leaves the query unanswered.
XTERM_VT340 = {"da1": b"\x1b[?63;1;2;3;4;6;9;15;22c", "pixels": b"\x1b[4;500;800t", "cells": b"\x1b[8;25;80t",
               "cpr": True}
PROFILES = {
    "silent": {},
    "vt220": {"da1": b"\x1b[?62;22c", "cpr": True},
    "xterm-vt340": XTERM_VT340,
    # xterm's own defaults: the window reports are refused, the pixels are the driver's alone.
    "xterm-vt340-no-reports": {"da1": b"\x1b[?63;1;2;4;6;9;15;16;22;28c", "cpr": True},
    "kitty": {"da1": b"\x1b[?62;22c", "kitty": b"\x1b_Gi=31;OK\x1b\\", "cpr": True},
    "truecolor": {"da1": b"\x1b[?62;22c", "decrqss": b"\x1bP1$r0;48:2::1:2:3m\x1b\\", "cpr": True},
    "bbs": {"da1": b"\x1b[?1;2c", "cpr": True, "8-bit": True},
    "syncterm": {"da1": b"\x1b[=67;84;101;114;109;1;316c", "cterm": b"\x1b[<0;1;2;3;4;5;6;7c", "cpr": True,
                 "8-bit": True},
    # A caller's VT220 that reads UTF-8, and PuTTY (known by its secondary attributes) in code page 437.
    "utf8-caller": {"da1": b"\x1b[?62;22c", "cpr": True},
    "putty-cp437": {"da1": b"\x1b[?6c", "da2": b"\x1b[>0;136;0c", "pixels": b"\x1b[4;312;480t",
                    "cells": b"\x1b[8;24;80t", "cpr": True, "8-bit": True},
}
# The character probe: U+00E9 written from the first column and the cursor reported.
QUERIES = [(b"\x1b[c", "da1"), (b"\x1b[>c", "da2"), (b"\x1b_Gi=31,", "kitty"), (b"\x1b[<c", "cterm"),
           (b"\x1bP$qm\x1b\\", "decrqss"), (b"\x1b[14t", "pixels"), (b"\x1b[18t", "cells"),
           (b"\r\xc3\xa9\x1b[6n", "probe"), (b"\x1b[6n", "cpr")]


class FakeTerminal:
    """Reads what the intro writes (optionally slowly) and answers its queries (optionally late, as over
    a link with that much latency)."""

    def __init__(self, fd, profile, rows=25, columns=80, telnet=False, read_rate=None, latency=0.0, line_bps=None):
        self.fd, self.profile, self.rows, self.columns = fd, profile, rows, columns
        self.telnet, self.read_rate, self.latency = telnet, read_rate, latency
        self.late = []  # (when, bytes) of the answers on their way
        # A serial line at line_bps (8N1: ten bits a byte) carries what the
        # terminal sends one byte at a time, each when the line has sent it.
        self.line_bps, self.line, self.line_free = line_bps, [], 0.0
        self.output = bytearray()
        self.scanned = 0
        self.arrivals = []  # (time, offset) of each read
        self.closed = False

    def answer(self, name):
        if name == "cpr":
            return b"\x1b[%d;%dR" % (self.rows, self.columns) if self.profile.get("cpr") else b""
        if name == "probe":  # past one character, or its two bytes in an 8-bit terminal
            return b"\x1b[%d;%dR" % (self.rows, 3 if self.profile.get("8-bit") else 2) if self.profile.get("cpr") else b""
        return self.profile.get(name) or b""

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not self.closed:
            while self.late and self.late[0][0] <= time.monotonic():
                self.send(self.late.pop(0)[1])
            while self.line and self.line[0][0] <= time.monotonic():
                self.write(self.line.pop(0)[1])
            wake = min(0.01, end - time.monotonic())
            if self.line:
                wake = min(wake, self.line[0][0] - time.monotonic())
            ready, _, _ = select.select([self.fd], [], [], max(0.0, wake))
            if not ready:
                continue
            limit = 65536 if self.read_rate is None else max(1, int(self.read_rate * 0.01))
            try:
                data = os.read(self.fd, limit)
            except OSError:
                data = b""
            if not data:
                self.closed = True
                break
            self.output += data
            self.arrivals.append((time.monotonic(), len(self.output)))
            self.respond()
            if self.read_rate is not None:
                time.sleep(0.01)

    def pump_until_exit(self, process, timeout):
        """Reads on until the process has ended (a terminal nobody reads can
        hold up the end screen's last write); its exit status."""
        end = time.monotonic() + timeout
        while process.poll() is None and time.monotonic() < end:
            self.pump(0.05)
            if self.closed:
                time.sleep(0.01)
        return process.wait(max(0.0, end - time.monotonic()))

    def respond(self):
        while True:
            hits = [(self.output.find(q, self.scanned), q, name) for q, name in QUERIES]
            hits = [h for h in hits if h[0] >= 0]
            if not hits:
                return
            at, query, name = min(hits)
            self.scanned = at + len(query)
            reply = self.answer(name)
            if reply and self.latency:
                self.late.append((time.monotonic() + self.latency, reply))
            elif reply:
                self.send(reply)

    def send(self, data):
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff")
        if not self.line_bps:
            self.write(data)
            return
        for i in range(len(data)):
            self.line_free = max(self.line_free, time.monotonic()) + 10 / self.line_bps
            self.line.append((self.line_free, data[i:i + 1]))

    def write(self, data):
        try:
            os.write(self.fd, data)
        except (BrokenPipeError, ConnectionResetError):
            self.closed = True  # the intro has hung up: the answer is lost, as on a real line

    def time_of(self, marker):
        at = self.output.find(marker)
        if at < 0:
            return None
        return next(t for t, end in self.arrivals if end >= at + len(marker))


def set_size(fd, rows, columns, xpixels=0, ypixels=0):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, xpixels, ypixels))


def controlling_terminal():
    os.setsid()
    fcntl.ioctl(0 if os.isatty(0) else 1, termios.TIOCSCTTY, 0)


# A session leader that runs the intro in a process group of its own in the
# terminal's foreground, as a shell with job control does, so that SIGTSTP
# can stop it (a stop signal to an orphaned process group is discarded).
# With "bg" first, the intro starts in the background, and SIGUSR1 to the
# leader brings it to the foreground and continues it, as `fg` does.
JOB_SHELL = """
import os, signal, sys
background = sys.argv[1] == "bg"
args = sys.argv[2:] if background else sys.argv[1:]
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    if not background:
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(args[1], args[1:])
def fg(*_):
    os.tcsetpgrp(0, pid)
    os.kill(pid, signal.SIGCONT)
signal.signal(signal.SIGUSR1, fg)
with open(args[0], "w") as f:
    f.write(str(pid))
while True:
    try:
        _, status = os.waitpid(pid, 0)
        break
    except InterruptedError:
        pass
sys.exit(os.waitstatus_to_exitcode(status))
"""


def start_on_pty(args, env=None, pixels=(0, 0), rows=25, columns=80, job_pidfile=None, stdin=None, background=False,
                 stdout=None):
    master, slave = os.openpty()
    set_size(slave, rows, columns, *pixels)
    environment = dict(os.environ, TERM="xterm")
    environment.update(env or {})
    environment.pop("COLORTERM", None)
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    settings = termios.tcgetattr(slave)
    flags = fcntl.fcntl(slave, fcntl.F_GETFL)
    command = [INTRO] + args
    if job_pidfile:
        command = [sys.executable, "-c", JOB_SHELL] + (["bg"] if background else []) + [job_pidfile] + command
    process = subprocess.Popen(command, stdin=slave if stdin is None else stdin,
                               stdout=slave if stdout is None else stdout, stderr=subprocess.PIPE,
                               preexec_fn=controlling_terminal, env=environment)
    return process, master, slave, settings, flags


def stats_of(process):
    err = process.stderr.read().decode()
    m = re.search(r"intro: (\S+): (\d+) frames presented, (\d+) sent, \d+ unchanged, (\d+) skipped, ([\d.]+) frames a second "
                  r"shown; "
                  r"lag ([\d.]+) ms mean, ([\d.]+) ms worst", err)
    assert m, "no stats line in %r" % err
    return {"mode": m.group(1), "presented": int(m.group(2)), "sent": int(m.group(3)), "fps": float(m.group(5)),
            "mean": float(m.group(6)), "worst": float(m.group(7))}


def left_for_the_shell(slave, settings):
    """The terminal's input still there for whatever reads it after the intro."""
    raw = termios.tcgetattr(slave)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    try:
        return os.read(slave, 65536) if select.select([slave], [], [], 0)[0] else b""
    finally:
        termios.tcsetattr(slave, termios.TCSANOW, settings)


def close_run(process, master, slave):
    if process.poll() is None:
        process.kill()
        process.wait()
    os.close(master)
    os.close(slave)


def escape_run(profile, args, env=None, pixels=(0, 0), play=1.0, read_rate=None, between=None):
    """Plays, presses Escape, and returns (stats, seconds from Escape to leaving, the terminal)."""
    process, master, slave, settings, flags = start_on_pty(args + ["--stats"], env, pixels)
    terminal = FakeTerminal(master, PROFILES[profile], read_rate=read_rate)
    try:
        started = time.monotonic()
        terminal.pump(0.5 + SLACK)
        entered = terminal.time_of(ENTER)
        # At most 0.3 s of detection, and the start itself.
        assert entered is not None and entered - started < 0.5 + SLACK, "%s: no picture within 0.5 s" % profile
        if between:
            between(terminal)
        terminal.pump(play)
        assert process.poll() is None and LEAVE not in terminal.output, "%s: ended before Escape" % profile
        pressed = time.monotonic()
        os.write(master, b"\x1b")
        deadline = time.monotonic() + 15
        while process.poll() is None and time.monotonic() < deadline:
            terminal.pump(0.05)
        terminal.pump(0.2)
        assert process.returncode == 0, "%s: exit status %s" % (profile, process.returncode)
        left = terminal.time_of(LEAVE) - pressed
        assert termios.tcgetattr(slave) == settings, "%s: terminal settings not given back" % profile
        assert fcntl.fcntl(slave, fcntl.F_GETFL) == flags, "%s: file flags not given back" % profile
        # Answers to the intro's last queries, arriving late, are the intro's to take in, not the shell's.
        leftover = left_for_the_shell(slave, settings)
        assert not leftover, "%s: %r left in the terminal's input" % (profile, leftover)
        return stats_of(process), left, terminal
    finally:
        close_run(process, master, slave)


def test_detection_outcomes():
    """Each terminal gets its mode; a silent one is given up on in time."""
    cases = [("silent", {}, (0, 0), "16"), ("vt220", {"TERM": "xterm-256color"}, (0, 0), "256"),
             ("xterm-vt340", {}, (800, 500), "sixel"), ("xterm-vt340-no-reports", {}, (800, 500), "sixel"),
             ("kitty", {}, (800, 500), "kitty"),
             ("truecolor", {}, (0, 0), "truecolor")]
    results = []
    for profile, env, pixels, mode in cases:
        stats, left, _ = escape_run(profile, ["--terminal", "--seed", "2"], env, pixels, play=0.5)
        assert stats["mode"] == mode, "%s: mode %s, not %s" % (profile, stats["mode"], mode)
        assert CREDIT - 2 * FRAME <= left <= CREDIT + 0.25 + SLACK, "%s: Escape to exit %.3f s" % (profile, left)
        results.append("%s→%s %.0f fps" % (profile, mode, stats["fps"]))
    return ", ".join(results)


# Before the end screen of an intro that no shell with job control started,
# on 25 rows: every line scrolled up into the scrollback, the cursor home.
SCROLLED_AWAY = b"\x1b[0m\x1b[25;1H" + b"\n" * 25 + b"\x1b[H"


def test_end_screen_or_none():
    """The end screen follows the picture unless --end-screen none asks for nothing. Started as a terminal's
    own command (the session's first process group), the screen's lines go up into the scrollback first and
    the end screen starts at the top; started by a shell with job control, it goes where the cursor is, under
    the shell's lines."""
    results = []
    for place, wanted in (("auto", True), ("none", False)):
        _, _, terminal = escape_run("vt220", ["--terminal=16", "--seed", "2", "--end-screen", place], play=0.3)
        after = terminal.output[terminal.output.rindex(LEAVE) + len(LEAVE):].replace(b"\x1b[c", b"").replace(
            b"\r\n", b"\n")
        assert (len(after) > 1000) == wanted, "--end-screen %s: %d bytes after the picture: %r" % (
            place, len(after), after[:80])
        assert after.startswith(SCROLLED_AWAY) == wanted, "--end-screen %s: %r after the picture" % (place, after[:80])
        results.append("%s: %d bytes" % (place, len(after)))
    pidfile = os.path.join(WORK, "job-pid-end")
    process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "2"], job_pidfile=pidfile)
    terminal = FakeTerminal(master, PROFILES["vt220"])
    try:
        terminal.pump(0.8)
        escape_to_the_end(process, master, slave, settings, terminal)
        terminal.pump(0.2)
        after = terminal.output[terminal.output.rindex(LEAVE) + len(LEAVE):].replace(b"\x1b[c", b"")
        assert after.startswith(b"\x1b[0;") and b"\x1b[H" not in after, "under a job-control shell: %r" % after[:80]
    finally:
        close_run(process, master, slave)
    return ", ".join(results) + "; scrolled up first as the terminal's own command, not under a shell's job control"


def test_output_that_fails():
    """Standard output that fails for this end's fault (a full disk): 1 and one line; a reader that went away
    is a hang-up: 129 and nothing said. The terminal is given back either way."""
    results = []
    for name, status, line in (("/dev/full", 1, "intro: cannot write the picture: No space left on device\n"),
                               ("a pipe nobody reads", 129, "")):
        if name == "/dev/full":
            out = os.open("/dev/full", os.O_WRONLY)
        else:
            read_end, out = os.pipe()
            os.close(read_end)
        process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"], stdout=out)
        os.close(out)
        try:
            process.wait(5 + SLACK)
            err = process.stderr.read().decode()
            assert (process.returncode, err) == (status, line), "%s: %s, %r" % (name, process.returncode, err)
            assert termios.tcgetattr(slave) == settings, "%s: settings not given back" % name
        finally:
            close_run(process, master, slave)
        results.append("%s → %d" % (name, status))
    return ", ".join(results)


def test_throttled_links():
    """9600 bits a second and a slow reader: Escape still takes 143 frames, the lag stays bounded."""
    results = []
    for name, args, read_rate in (("--bps 9600", ["--bps", "9600"], None), ("reader at 20 KB/s", [], 20000)):
        stats, left, terminal = escape_run("vt220", ["--terminal=16", "--seed", "3"] + args, play=3.0,
                                           read_rate=read_rate)
        rate = 1200 if read_rate is None else read_rate
        # The longest a frame can take on the link: the largest one sent.
        frames = terminal.output.split(b"\x1b[6n")
        largest = max(len(f) for f in frames[1:-1]) / rate
        assert CREDIT - 2 * FRAME <= left <= CREDIT + largest + 0.3 + SLACK, "%s: Escape to exit %.3f s" % (name, left)
        assert stats["worst"] / 1000 <= 3 * largest + 0.15, "%s: lag %.0f ms" % (name, stats["worst"])
        assert stats["sent"] > 0
        results.append("%s: %.1f fps, lag %.0f ms mean %.0f ms worst, largest frame %.0f ms, Escape to exit %.3f s" %
                       (name, stats["fps"], stats["mean"], stats["worst"], largest * 1000, left))
    return "; ".join(results)


# The start of the way back from the picture (kLeavePicture's line wrapping).
LEAVE_BEGINS = b"\x1b[0m\x1b[?7h"
PICTURE_CLEAR = b"\x1b[0;40m\x1b[2J\x1b[0m"  # the picture's first clear, after the detection


def test_stops_on_slow_links():
    """On a 300 or 2400 bit/s link, each way to stop reaches the terminal within 0.5 s (plus the leave
    sequence's own bytes on the line): what is queued is dropped, never cut inside a sequence; Escape, SIGTERM
    and Ctrl+C still send the end screen at the link's speed, a second signal ends the run at once, SIGHUP
    ends it at once. At 2400 bit/s the picture changes several times a second."""
    results = []
    cases = ((300, "Ctrl+C", b"\x03", "16"), (300, "Escape", b"\x1b", "sixel"), (300, "SIGHUP", signal.SIGHUP, "16"),
             (2400, "SIGTERM", signal.SIGTERM, "16"), (2400, "SIGINT", signal.SIGINT, "sixel"))
    for bps, name, way, mode in cases:
        process, master, slave, settings, _ = start_on_pty(
            ["--terminal=" + mode, "--seed", "3", "--bps", str(bps), "--stats"], pixels=(800, 500))
        terminal = FakeTerminal(master, PROFILES["xterm-vt340" if mode == "sixel" else "vt220"])
        what = "%d bit/s, %s, %s" % (bps, mode, name)
        try:
            # Once the picture plays (at 300 bit/s the detection's queries take 4 s to go out), past the 2 s
            # for which a frame's cursor report is waited for (a lone ESC waits with it).
            started = time.monotonic()
            while PICTURE_CLEAR not in terminal.output and time.monotonic() - started < 15:
                terminal.pump(0.05)
            terminal.pump(3.0 + SLACK)
            frames_before = terminal.output.count(b"\x1b[6n")
            asked = time.monotonic()
            if isinstance(way, bytes):
                os.write(master, way)
            else:
                process.send_signal(way)
            # Escape plays the closing frames first.
            due = asked + (CREDIT + 0.05 if way == b"\x1b" else 0) + 0.5 + SLACK + 10 * len(LEAVE_BEGINS) / bps
            while process.poll() is None and LEAVE_BEGINS not in terminal.output and time.monotonic() < due + 1:
                terminal.pump(0.02)
            if way == signal.SIGHUP:
                assert process.wait(0.5 + SLACK) == 129, "%s: status %s" % (what, process.returncode)
                results.append("%s: 129 in %.2f s" % (what, time.monotonic() - asked))
                continue
            at = terminal.time_of(LEAVE_BEGINS)
            assert at is not None and at <= due, "%s: the picture left %s s after" % (
                what, None if at is None else round(at - asked, 2))
            # What went before the leave sequence ends no sequence in the middle.
            before = terminal.output[:terminal.output.index(LEAVE_BEGINS)]
            tail = before[before.rfind(b"\x1b"):]
            assert re.fullmatch(rb"\x1b(\[[0-9;?]*[A-Za-z](\xe2[\x80-\xbf][\x80-\xbf]|[^\x1b\x80-\xff])*|\\)", tail) or \
                b"\x1b" not in before, "%s: %r before the leave sequence" % (what, tail[-40:])
            # The end screen is on its way; a second signal ends the run at once.
            terminal.pump(0.3)
            assert process.poll() is None, "%s: ended before the end screen went out" % what
            second = time.monotonic()
            process.send_signal(signal.SIGTERM)
            status = terminal.pump_until_exit(process, 0.5 + SLACK)
            first = 0 if way == b"\x1b" else 128 + (signal.SIGINT if way == b"\x03" else way)
            assert status == (143 if first == 0 else first), "%s: status %s" % (what, status)
            results.append("%s: left in %.2f s, second signal %.2f s" % (what, at - asked, time.monotonic() - second))
            if bps == 2400 and mode == "16":
                # Each frame ends with a cursor report request; many went in 3 s.
                assert frames_before >= 5, "%s: %d frames in 3 s" % (what, frames_before)
        finally:
            close_run(process, master, slave)
    return "; ".join(results)


def test_random_keys_and_ctrl_c():
    """Random bytes change nothing and are not echoed; Ctrl+C ends the run as SIGINT does."""
    noise = random.Random(99)

    def type_noise(terminal):
        for _ in range(30):
            chunk = bytes(b for b in (noise.randrange(256) for _ in range(noise.randrange(1, 40))) if b not in (3, 27))
            os.write(terminal.fd, chunk + b"zqxj" + b"\x1b[A")
            terminal.pump(0.03)

    _, left, terminal = escape_run("vt220", ["--terminal=16", "--seed", "4"], between=type_noise)
    assert b"zqxj" not in terminal.output, "typed keys were echoed"
    assert CREDIT - 2 * FRAME <= left <= CREDIT + 0.25 + SLACK, "Escape to exit %.3f s" % left

    # Over a link with 80 ms of latency (SSH, say) the last frames' cursor
    # reports are still unanswered when Ctrl+C ends the run at once: their
    # answers must be taken in before the terminal is given back, at the cost
    # of about one round trip.
    process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"])
    terminal = FakeTerminal(master, PROFILES["vt220"], latency=0.08)
    try:
        terminal.pump(1.0)
        # Just after a frame's report was asked for: its answer is on its way.
        wait_for(lambda: terminal.pump(0.005) or terminal.late, 2, "a cursor report")
        os.write(master, b"\x03")
        pressed = time.monotonic()
        assert terminal.pump_until_exit(process, 10) == 130, process.returncode
        took = time.monotonic() - pressed
        terminal.pump(0.2)
        tail = bytes(terminal.output[terminal.output.find(LEAVE):])
        assert b"cosysop" in tail, "no end screen after Ctrl+C"
        assert termios.tcgetattr(slave) == settings
        leftover = left_for_the_shell(slave, settings)
        assert not leftover, "%r left in the terminal's input after Ctrl+C" % leftover
        assert took < 0.5 + SLACK, "Ctrl+C to exit %.3f s" % took
    finally:
        os.close(master)
        os.close(slave)

    # Standard input not the terminal (< /dev/null): nothing reads the keys
    # typed there, so Ctrl+C must stay the terminal's signal.
    process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"], stdin=subprocess.DEVNULL)
    terminal = FakeTerminal(master, PROFILES["vt220"])
    try:
        terminal.pump(1.0)
        assert ENTER in terminal.output and process.poll() is None, "no picture with stdin not the terminal"
        os.write(master, b"zqxj\x03")
        assert terminal.pump_until_exit(process, 5) == 130, "Ctrl+C with stdin not the terminal: %s" % process.poll()
        terminal.pump(0.2)
        assert b"zqxj" not in terminal.output, "typed keys were echoed"
        assert b"cosysop" in terminal.output[terminal.output.find(LEAVE):], "no end screen after Ctrl+C"
        assert termios.tcgetattr(slave) == settings
    finally:
        close_run(process, master, slave)
    return "random keys ignored and not echoed; Ctrl+C → 130 with the end screen, 80 ms late answers taken in " \
        "(exit %.0f ms after Ctrl+C), and with stdin not the terminal" % (took * 1000)


# --- xterm as a VT340 and kitty, under Xvfb ------------------------------------

def graphics_terminal_run(command, mode, seed, exact, forced=True):
    """Plays in a terminal emulator on its own Xvfb (in `mode`, or in the mode
    found unless forced); stops the intro, takes a screenshot and finds the
    frame shown. Returns ((frame, scale, error, error of a later frame, pixels
    not black in the 8 rows under the picture), stats)."""
    xvfb, display = desktop_e2e.start_xvfb()
    pidfile, statsfile = os.path.join(WORK, "pid-" + mode), os.path.join(WORK, "stats-" + mode)
    for left in (pidfile, statsfile):  # an earlier terminal's, in the same mode
        if os.path.exists(left):
            os.remove(left)
    option = "--terminal=" + mode if forced else "--terminal"
    inner = "echo $$ > %s; exec %s %s --seed %d --stats 2>%s" % (pidfile, INTRO, option, seed, statsfile)
    emulator = subprocess.Popen(command + ["sh", "-c", inner], env=desktop_e2e.x_env(display, TERM="xterm"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frames = recorded_frames(seed, 900)
    try:
        wait_for(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, 20, "the terminal to start")
        with open(pidfile) as f:
            pid = int(f.read())
        started = time.monotonic()
        best = (None, None, float("inf"), None, None)
        for attempt in range(5):
            time.sleep(2.0 if attempt == 0 else 0.7)
            os.kill(pid, signal.SIGSTOP)
            try:
                shown_at = (time.monotonic() - started) * 70
                time.sleep(0.5)
                width, height, rgb = desktop_e2e.screenshot(display, "root")
            finally:
                os.kill(pid, signal.SIGCONT)
            # The frame's top left pixel is a stripe, the first pixel neither
            # black nor the white of a terminal's own margin.
            at = next((i for i in range(0, len(rgb), 3) if rgb[i:i + 3] not in (b"\x00\x00\x00", b"\xff\xff\xff")),
                      None)
            assert at is not None, "%s: no picture on the screen" % mode
            ox, oy = (at // 3) % width, (at // 3) // width
            # Sixel at 2x repeats the stripe; at 1x the next pixel is black.
            scale = 2 if rgb[at + 3:at + 6] != b"\x00\x00\x00" else 1
            if mode == "kitty":
                scale = None
            below = None
            if scale:
                under = [3 * ((oy + 200 * scale + y) * width + ox) for y in range(8)]
                below = sum(rgb[row + 3 * x:row + 3 * x + 3] != b"\x00\x00\x00" for row in under
                            for x in range(320 * scale))
            for n in sorted(range(max(0, int(shown_at) - 40), min(len(frames), int(shown_at) + 80)),
                            key=lambda n: abs(n - shown_at - 20)):
                error = frame_difference(frames[n], rgb, width, ox, oy, scale, exact)
                if error < best[2]:
                    # and how far off a frame half a second later is, for scale
                    later = frame_difference(frames[min(n + 35, len(frames) - 1)], rgb, width, ox, oy, scale, exact,
                                             frames[n])
                    best = (n, scale, error, later, below)
                if exact and error == 0:
                    break
            if (exact and best[2] == 0) or (not exact and best[2] < 6):
                break
        os.kill(pid, signal.SIGINT)
        # The intro's end, not the terminal's: mlterm now and then stays open
        # after its command has ended.
        wait_for(lambda: ended(pid), 10, "the intro to end")
        with open(statsfile) as f:
            stats = f.read()
        return best, stats
    finally:
        if emulator.poll() is None:
            emulator.kill()
        xvfb.kill()


def frame_difference(frame, rgb, width, ox, oy, scale, exact, unlike=None):
    """Exact: how many pixels differ from the frame at `scale`. Otherwise the
    mean difference a component, against the frame scaled to where it shows,
    at the pixels where it differs from `unlike` if given."""
    if exact:
        # Sixel gives colours in percent: each component within 2 of the palette's.
        def close(shown, want):
            return all(abs(a - b) <= 2 for a, b in zip(shown, want))
        wrong = 0
        for y in list(range(0, 200 * scale, 7)) + [y for y in range(200 * scale) if y % 7]:
            source = frame[320 * (y // scale):320 * (y // scale) + 320]
            row = 3 * ((oy + y) * width + ox)
            wrong += sum(not close(rgb[row + 3 * x:row + 3 * x + 3], PALETTE[source[x // scale]]) for x in range(320 * scale))
            if wrong > 1000:
                return wrong  # not this frame
        return wrong
    # Kitty scales the image over its cells: the picture's extent is where
    # its non-black pixels reach (column 0 and the top and bottom rows are
    # stripes), and it is sampled at the centres of 80 x 50 of the frame's pixels.
    right, bottom = picture_extent(rgb, width, ox, oy)
    scale_x, scale_y = (right - ox) / 319.5, (bottom - oy) / 199.5
    total = count = 0
    for sy in range(2, 200, 4):
        for sx in range(2, 320, 4):
            if unlike is not None and unlike[320 * sy + sx] == frame[320 * sy + sx]:
                continue
            x, y = int(ox + (sx + 0.5) * scale_x), int(oy + (sy + 0.5) * scale_y)
            shown = rgb[3 * (y * width + x):3 * (y * width + x) + 3]
            want = PALETTE[frame[320 * sy + sx]]
            total += sum(abs(a - b) for a, b in zip(shown, want))
            count += 3
    return total / max(count, 1)


def picture_extent(rgb, width, ox, oy):
    """The right and bottom edges of the picture whose top left is (ox, oy)."""
    height = len(rgb) // (3 * width)
    row = rgb[3 * width * oy:3 * width * (oy + 1)]
    right = max(x for x in range(ox, width) if row[3 * x:3 * x + 3] != b"\x00\x00\x00")
    bottom = max(y for y in range(oy, height) if rgb[3 * (y * width + ox):3 * (y * width + ox) + 3] != b"\x00\x00\x00")
    return right + 1, bottom + 1


def test_xterm_sixel():
    """xterm as a VT340: the sixel picture is the frame, pixel for pixel, at the scale chosen."""
    (frame, scale, wrong, _, _), stats = graphics_terminal_run(
        ["xterm", "-ti", "vt340", "-geometry", "120x45", "-bg", "black", "-fg", "white", "-e"], "sixel", 12, True)
    assert wrong == 0, "no frame matched the screenshot exactly (best %s, %s pixels differ)" % (frame, wrong)
    fps = re.search(r"([\d.]+) frames a second shown", stats)
    return "frame %d, every pixel its palette colour at %dx, %s frames a second" % (
        frame + 1, scale, fps.group(1) if fps else "?")


def test_mlterm_sixel():
    """mlterm, white by default and painting the rest of the cells under an image in the current background:
    sixel found by itself, the picture the frame, pixel for pixel, and black under it."""
    (frame, scale, wrong, _, below), stats = graphics_terminal_run(
        ["mlterm", "--sb=false", "-g", "100x32", "-e"], "sixel", 12, True, forced=False)
    assert stats.startswith("intro: sixel:"), "mlterm: %s" % stats
    assert wrong == 0, "no frame matched the screenshot exactly (best %s, %s pixels differ)" % (frame, wrong)
    assert below == 0, "%d pixels under the picture not black" % below
    return "sixel found; frame %d, every pixel its palette colour at %dx, black under it" % (frame + 1, scale)


# --- real terminals' screens against the text page ----------------------------

def end_screen_faults(rgb, width, page, cell, characters=(0x00, 0x20, 0xDB), top=0, black_only=False):
    """The cells of the end screen's rows `top` to 22, shown from the top of
    the screen, whose colour the screenshot does not show, at the origin (within 12 pixels of the top left) where the fewest
    differ: the centre of each full block in its foreground, of each blank in
    its background, as 24-bit VGA colours (blinking cells left out). A block
    drawn as other characters, a row not at the top, a blank left in the
    terminal's own background or a colour the terminal's palette chose all
    show; `black_only`: only the cells meant to be black, in a terminal's
    own sixteen colours. Returns (faults, cells looked at, an example)."""
    colours = core_tables.text_colours()
    cw, ch = cell
    wanted = []
    for r in range(top, 23):
        for c in range(80):
            character, attribute = page[160 * r + 2 * c], page[160 * r + 2 * c + 1]
            if attribute & 0x80 or character not in characters:
                continue
            colour = colours[attribute & 15] if character == 0xDB else colours[attribute >> 4 & 7]
            if black_only and colour != (0, 0, 0):
                continue
            wanted.append((r - top, c, colour))
    best = (len(wanted) + 1, None)
    for oy in range(12):
        for ox in range(12):
            faults, example = 0, None
            for r, c, colour in wanted:
                at = 3 * ((oy + r * ch + ch // 2) * width + ox + c * cw + cw // 2)
                shown = tuple(rgb[at:at + 3])
                if any(abs(a - b) > 2 for a, b in zip(shown, colour)):
                    faults += 1
                    example = example or "row %d, column %d: %s, not %s" % (r, c, shown, colour)
            if faults < best[0]:
                best = (faults, example)
    return best[0], len(wanted), best[1]


def x_terminal_screen(command, inner, extra_env, stop, settle=3.0):
    """Runs `inner` (a shell command) in the terminal emulator `command` on its own Xvfb; after `settle`
    seconds calls stop() (None: nothing to stop), waits, and returns the screenshot (width, rgb)."""
    xvfb, display = desktop_e2e.start_xvfb()
    emulator = subprocess.Popen(command + ["sh", "-c", inner + "; sleep 60"],
                                env=desktop_e2e.x_env(display, **extra_env), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        if stop:
            stop()
        time.sleep(1.5)
        width, _, rgb = desktop_e2e.screenshot(display, "root")
        return width, rgb
    finally:
        emulator.kill()
        emulator.wait()
        xvfb.kill()


def stop_pidfile(path, sig):
    def stop():
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, "the run to start")
        with open(path) as f:
            pid = int(f.read())
        os.kill(pid, sig)
        wait_for(lambda: ended(pid), 10, "the run to end")
    return stop


def test_real_terminals_screens():
    """pterm (PuTTY's terminal) leaves no query drawn; xterm with a white background and mlterm (white by
    default) show the end screen's every cell in its colours; pterm in code page 437, named xterm, calling intro-serve over telnet, gets its
    half blocks in 24-bit colour and the end screen from the top of its screen."""
    # The same pterm with only the shell's sleep in it: the screen a run must leave behind.
    _, untouched = x_terminal_screen(["pterm", "-e"], "true", {}, None, settle=1.5)
    pidfile = os.path.join(WORK, "pid-pterm")
    for path in (pidfile, pidfile + "-x", pidfile + "-m"):
        if os.path.exists(path):
            os.remove(path)
    _, after = x_terminal_screen(["pterm", "-e"], "sh -c 'echo $$ > %s; exec %s --terminal --end-screen none'" % (
        pidfile, INTRO), {}, stop_pidfile(pidfile, signal.SIGINT))
    assert after == untouched, "pterm: %d pixels differ from a screen nothing ran on" % sum(
        a != b for a, b in zip(after[::3], untouched[::3]))

    page = desktop_e2e.recorded_page()
    width, rgb = x_terminal_screen(["xterm", "-bg", "white", "-fg", "black", "-geometry", "80x24", "-e"],
                                   "sh -c 'echo $$ > %s-x; exec %s --terminal'" % (pidfile, INTRO),
                                   {"COLORTERM": "truecolor"}, stop_pidfile(pidfile + "-x", signal.SIGTERM))
    # Its font here has no block glyphs: the blank cells, which a light background showed, are looked at.
    faults, cells, example = end_screen_faults(rgb, width, page, (6, 13), characters=(0x00, 0x20))
    assert faults == 0, "xterm on white: %d of %d cells not the page's colour (%s)" % (faults, cells, example)
    # mlterm, white by default, its cells 10x19 here, in 24-bit colour (which it takes only in a sequence
    # that begins with it, not after a reset in the same one): its black blank cells.
    width, rgb = x_terminal_screen(["mlterm", "--sb=false", "-g", "80x24", "-e"],
                                   "sh -c 'echo $$ > %s-m; exec %s --terminal'" % (pidfile, INTRO),
                                   {"COLORTERM": "truecolor"}, stop_pidfile(pidfile + "-m", signal.SIGTERM))
    faults, mlterm_cells, example = end_screen_faults(rgb, width, page, (10, 19), characters=(0x00, 0x20),
                                                      black_only=True)
    assert faults == 0, "mlterm: %d of %d cells not black (%s)" % (faults, mlterm_cells, example)

    serve = os.path.join(os.path.dirname(os.path.dirname(INTRO)), "serve", "intro-serve")
    server = subprocess.Popen([serve, "--listen", "127.0.0.1:0"], stderr=subprocess.PIPE, text=True)
    try:
        port = int(re.search(r":(\d+)$", server.stderr.readline().strip()).group(1))
        def stop():  # the caller shown the way out, the end screen sent, the call over
            server.send_signal(signal.SIGTERM)
            server.wait(10)
        width, rgb = x_terminal_screen(["pterm", "-cs", "CP437", "-e"], "telnet 127.0.0.1 %d" % port,
                                       {"LANG": "C", "LC_ALL": "C"}, stop, settle=3.0)
        log = server.stderr.read()
    finally:
        if server.poll() is None:
            server.kill()
    assert "mode truecolor, terminal xterm" in log, log
    # The telnet program's closing line, under the end screen, scrolled its first row off.
    faults, pterm_cells, example = end_screen_faults(rgb, width, page, (6, 13), top=1)
    assert faults == 0, "pterm in code page 437 over telnet: %d of %d cells not the page's colour (%s)" % (
        faults, pterm_cells, example)
    return "pterm: the screen as untouched; xterm on white: %d blank cells each its colour, mlterm: %d black; pterm in code page 437 " \
        "over telnet: truecolor, %d cells each its colour from the top" % (cells, mlterm_cells, pterm_cells)


def test_kitty():
    """kitty: the image is the frame scaled over the cells."""
    (frame, _, error, later, _), stats = graphics_terminal_run(
        ["kitty", "--config", "NONE", "-o", "window_padding_width=0", "-o", "background=#000000",
         "-o", "initial_window_width=1000", "-o", "initial_window_height=700"], "kitty", 12, False)
    assert error < 6 and error < later / 2, "no frame close to the screenshot (best %s, mean difference %.1f, %.1f half " \
        "a second later)" % (frame, error, later)
    fps = re.search(r"([\d.]+) frames a second shown", stats)
    return "frame %d, mean difference %.1f a component (%.1f where the frame half a second later differs), " \
        "%s frames a second" % (
        frame + 1, error, later, fps.group(1) if fps else "?")


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def ended(pid):
    try:
        return process_state(pid) == "Z"
    except FileNotFoundError:
        return True


def descriptor_flags(pid, fd=1):
    """The file status flags of a descriptor of the process (its standard output unless told), as it has them."""
    with open("/proc/%d/fdinfo/%d" % (pid, fd)) as f:
        return int(re.search(r"^flags:\s*([0-7]+)", f.read(), re.M).group(1), 8)


def own_terminal_descriptors(pid, slave):
    """The process's descriptors past 0 to 2 that are the terminal: the descriptions of its own."""
    name = os.ttyname(slave)
    fds = [int(fd) for fd in os.listdir("/proc/%d/fd" % pid) if int(fd) > 2]
    return [fd for fd in fds if os.readlink("/proc/%d/fd/%d" % (pid, fd)) == name]


def escape_to_the_end(process, master, slave, settings, terminal):
    os.write(master, b"\x1b")
    assert terminal.pump_until_exit(process, 10) == 0, process.returncode
    assert termios.tcgetattr(slave) == settings


def test_suspend_and_signals():
    """SIGTSTP gives the terminal and its screen back and stops; SIGCONT takes them again and redraws.
    The terminal's shared file flags are never changed: the intro writes through a description of its own,
    non-blocking throughout, even after the shell made the terminal blocking meanwhile.
    SIGTERM and SIGQUIT end the run with the end screen."""
    pidfile = os.path.join(WORK, "job-pid")
    process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"], job_pidfile=pidfile)
    terminal = FakeTerminal(master, PROFILES["vt220"])
    try:
        terminal.pump(1.0)
        with open(pidfile) as f:
            intro = int(f.read())
        os.kill(intro, signal.SIGTSTP)
        terminal.pump(0.5)
        assert process_state(intro) == "T", "not stopped"
        assert LEAVE in terminal.output, "the screen was not given back before stopping"
        assert termios.tcgetattr(slave) == settings, "the settings were not given back before stopping"
        assert descriptor_flags(intro) & os.O_NONBLOCK == 0, "the shared file flags changed"
        # As a shell does with its terminal: blocking, whatever it was.
        fcntl.fcntl(slave, fcntl.F_SETFL, fcntl.fcntl(slave, fcntl.F_GETFL) & ~os.O_NONBLOCK)
        resumed_at = len(terminal.output)
        os.kill(intro, signal.SIGCONT)
        terminal.pump(0.5)
        assert process_state(intro) != "T"
        own = own_terminal_descriptors(intro, slave)
        assert own and all(descriptor_flags(intro, fd) & os.O_NONBLOCK for fd in own), \
            "no non-blocking description of its own after the continuation: %s" % own
        assert descriptor_flags(intro) & os.O_NONBLOCK == 0, "the shared file flags changed"
        assert ENTER in terminal.output[resumed_at:], "the picture was not taken up again"
        assert termios.tcgetattr(slave) != settings, "raw mode not taken again"
        assert len(terminal.output) - resumed_at > 500, "no whole picture after the continuation"
        escape_to_the_end(process, master, slave, settings, terminal)
    finally:
        close_run(process, master, slave)
    # Started in the background (intro --terminal &): stopped before it
    # writes a byte, as the terminal stops a background job that changes
    # it; brought to the foreground, it plays.
    os.remove(pidfile)
    process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"], job_pidfile=pidfile,
                                                       background=True)
    terminal = FakeTerminal(master, PROFILES["vt220"])
    try:
        wait_for(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, 5, "the job")
        terminal.pump(1.0)
        with open(pidfile) as f:
            intro = int(f.read())
        assert process_state(intro) == "T", "not stopped in the background"
        assert not terminal.output, "written from the background: %r" % bytes(terminal.output[:60])
        assert termios.tcgetattr(slave) == settings
        os.kill(process.pid, signal.SIGUSR1)
        terminal.pump(1.0)
        assert ENTER in terminal.output, "no picture in the foreground"
        escape_to_the_end(process, master, slave, settings, terminal)
    finally:
        close_run(process, master, slave)
    for sig, status in ((signal.SIGTERM, 143), (signal.SIGQUIT, 131)):
        process, master, slave, settings, _ = start_on_pty(["--terminal=16", "--seed", "4"])
        terminal = FakeTerminal(master, PROFILES["vt220"])
        try:
            terminal.pump(0.8)
            os.kill(process.pid, sig)
            assert terminal.pump_until_exit(process, 10) == status, "%s: exit status %s" % (sig, process.returncode)
            terminal.pump(0.2)
            assert b"cosysop" in terminal.output[terminal.output.find(LEAVE):], "%s: no end screen" % sig
            assert termios.tcgetattr(slave) == settings, "%s: settings not given back" % sig
        finally:
            if process.poll() is None:
                process.kill()
            os.close(master)
            os.close(slave)
    return "SIGTSTP leaves and stops, SIGCONT redraws; started in the background, stopped until in the foreground; " \
        "SIGTERM → 143, SIGQUIT → 131, each with the end screen"


# --- a door over a socket -----------------------------------------------------

DROP_FILES = itertools.count()


def drop_file(handle, minutes_left=60):
    """DOOR32.SYS for a telnet caller on handle, with minutes_left of the user's time: a file of its own,
    which no later door's rewrites."""
    drop = os.path.join(WORK, "DOOR32-%d.SYS" % next(DROP_FILES))
    with open(drop, "w") as f:
        f.write("2\r\n%d\r\n38400\r\nTest Board 1.0\r\n1\r\nA Caller\r\ncaller\r\n10\r\n%d\r\n1\r\n1\r\n"
                % (handle, minutes_left))
    return drop


def door_run(profile, hang_up=None, stdio=False, mid_run=None, line_bps=None, play=1.2):
    """A door over a socket: with DOOR32.SYS and telnet, or (stdio) as --door on stdin and stdout; the
    caller's answers over a serial line at line_bps if given. The socket the board passed keeps its flags."""
    ours, theirs = socket.socketpair()
    handle, board_flags = theirs.fileno(), fcntl.fcntl(theirs.fileno(), fcntl.F_GETFL)
    environment = dict(os.environ, TERM="xterm", COLORTERM="truecolor")
    if stdio:
        process = subprocess.Popen([INTRO, "--door", "--seed", "6", "--stats"], stdin=theirs, stdout=theirs,
                                   stderr=subprocess.PIPE, env=environment)
    else:
        drop = drop_file(theirs.fileno())
        process = subprocess.Popen([INTRO, "--door32", drop, "--seed", "6", "--stats"], pass_fds=[theirs.fileno()],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=environment)
    theirs.close()
    terminal = FakeTerminal(ours.fileno(), PROFILES[profile], telnet=not stdio, line_bps=line_bps)
    try:
        if not stdio:
            ours.send(b"\xff\xfb\x18\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0")  # WILL TERMINAL-TYPE, NAWS 80x25
        terminal.pump(play)
        assert process.poll() is None and LEAVE not in terminal.output, "%s: ended before Escape" % profile
        for fd in (0, 1) if stdio else (handle,):
            assert descriptor_flags(process.pid, fd) & ~os.O_CLOEXEC == board_flags, "the board's socket flags changed"
        if mid_run:
            mid_run(ours, terminal)
        if hang_up == "signal":
            os.kill(process.pid, signal.SIGHUP)
        elif hang_up == "close":
            ours.shutdown(socket.SHUT_RDWR)
        if hang_up:
            started = time.monotonic()
            status = process.wait(5)
            assert status == 129, "hang-up by %s: exit status %s" % (hang_up, status)
            assert time.monotonic() - started < 0.5 + SLACK, "hang-up by %s took %.2f s" % (hang_up, time.monotonic() - started)
            if hang_up == "signal":
                terminal.pump(0.2)
                assert LEAVE not in terminal.output and b"cosysop" not in terminal.output, "wrote after the hang-up"
            return None, None
        pressed = time.monotonic()
        # With telnet, DO ECHO and Escape in one read: Escape all the same.
        if line_bps:
            terminal.send(b"\x1b")
        else:
            ours.send(b"\x1b" if stdio else b"\xff\xfd\x01\x1b")
        while process.poll() is None and time.monotonic() < pressed + 15:
            terminal.pump(0.05)
        terminal.pump(0.3)
        assert process.returncode == 0, process.returncode
        left_after(terminal, pressed, "door, %s" % profile)
        return stats_of(process), terminal
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        ours.close()


# The bit rates of serial lines, each with a terminal whose answers need
# every kind of reading put together again (a control string, an
# application string, sixel's attributes), the mode it has unsplit, and for
# a door a board's terminal.
SERIAL_LINES = [(300, "truecolor", (0, 0), "truecolor", "bbs", "cp437"),
                (2400, "kitty", (800, 500), "kitty", "truecolor", "truecolor"),
                (9600, "xterm-vt340", (800, 500), "sixel", "syncterm", "sixel"),
                (115200, "truecolor", (0, 0), "truecolor", "syncterm", "sixel")]


def answers_take(profile, bps):
    """How long the detection's answers take over a line at bps (four DA1, a cursor report, the rest once)."""
    answers = [v for k, v in profile.items() if isinstance(v, bytes)] + [profile.get("da1", b"")] * 3
    return 10 * (sum(len(a) for a in answers) + 8) / bps


def left_after(terminal, pressed, what):
    """Checks that the picture was left the way out's 143 frames after Escape, not sooner: an Escape read
    where none was pressed would have begun the way out earlier."""
    left = terminal.time_of(LEAVE) - pressed
    assert left >= CREDIT - 2 * FRAME, "%s: the picture left %.2f s after Escape: an Escape came before" % (what, left)


def test_door32_handles_that_are_no_caller():
    """A DOOR32.SYS handle that is not a connected stream socket: status 2 and one line naming what it is, and
    nothing written to it. A drop file path that blocks (a FIFO nobody writes) gives way to SIGTERM: 143."""
    def regular_file():
        f = open(os.path.join(WORK, "not-a-caller"), "w+b")
        return f, f.fileno(), lambda: os.path.getsize(f.name) == 0

    def listening():
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen()
        return s, s.fileno(), None

    def datagram():
        s = socket.socket(type=socket.SOCK_DGRAM)
        return s, s.fileno(), None

    def write_end():
        r, w = os.pipe()
        os.close(r)
        return type("Pipe", (), {"close": lambda self: os.close(w)})(), w, None

    def dev_null():
        f = open("/dev/null", "wb")
        return f, f.fileno(), None

    cases = (("a regular file", regular_file), ("a character device", dev_null), ("a listening socket", listening),
             ("a datagram socket", datagram), ("a pipe", write_end))
    drop = os.path.join(WORK, "DOOR32.SYS")
    results = []
    for what, make in cases:
        holder, handle, untouched = make()
        try:
            with open(drop, "w") as f:
                f.write("2\r\n%d\r\n38400\r\nTest Board\r\n1\r\nA Caller\r\ncaller\r\n10\r\n60\r\n1\r\n1\r\n" % handle)
            done = subprocess.run([INTRO, "--door32", drop, "--seed", "6"], pass_fds=[handle], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=5 + SLACK)
            line = "intro: DOOR32.SYS handle %d is %s, not a connected socket\n" % (handle, what)
            assert (done.returncode, done.stderr.decode()) == (2, line), "%s: %s, %r" % (
                what, done.returncode, done.stderr)
            assert untouched is None or untouched(), "%s: written to" % what
        finally:
            holder.close()
        results.append(what)
    fifo = os.path.join(WORK, "door32.fifo")
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    process = subprocess.Popen([INTRO, "--door32", fifo], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        time.sleep(0.3 + SLACK)
        process.send_signal(signal.SIGTERM)
        assert process.wait(1 + SLACK) == 143, "a FIFO and SIGTERM: %s" % process.returncode
        assert process.stderr.read() == b"", "a FIFO and SIGTERM: said something"
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return ", ".join(results) + " → 2; a FIFO and SIGTERM → 143"


def test_serial_lines():
    """Answers one byte at a time, each when a serial line at 300 to 115,200 bit/s has sent it: no run ends
    by itself, each plays until Escape, and the detection finds the mode that whole answers give. Locally and
    in a door."""
    results = []
    for bps, profile, pixels, mode, board, board_mode in SERIAL_LINES:
        process, master, slave, settings, _ = start_on_pty(["--terminal", "--seed", "2", "--stats"], pixels=pixels)
        terminal = FakeTerminal(master, PROFILES[profile], line_bps=bps)
        try:
            terminal.pump(answers_take(PROFILES[profile], bps) + 0.7 + SLACK)
            assert process.poll() is None and LEAVE not in terminal.output, "%d bit/s: ended before Escape" % bps
            pressed = time.monotonic()
            terminal.send(b"\x1b")
            assert terminal.pump_until_exit(process, 10) == 0, "%d bit/s: exit status %s" % (bps, process.returncode)
            left_after(terminal, pressed, "%d bit/s" % bps)
            stats = stats_of(process)
            assert stats["mode"] == mode, "%d bit/s: %s, not %s" % (bps, stats["mode"], mode)
            assert termios.tcgetattr(slave) == settings
        finally:
            close_run(process, master, slave)
        door, _ = door_run(board, line_bps=bps, play=answers_take(PROFILES[board], bps) + 0.7 + SLACK)
        assert door["mode"] == board_mode, "door at %d bit/s: %s, not %s" % (bps, door["mode"], board_mode)
        results.append("%d: %s, door %s" % (bps, mode, board_mode))
    return "played until Escape at every rate, the modes as whole answers give: " + "; ".join(results)


def test_detection_over_a_slow_link():
    """With --bps as slow as the line (4 s of queries at 300 bit/s), the answers are waited for from when
    the queries have gone out: the picture comes in the mode they give, not in the sixteen colours of a
    terminal that answered nothing in time."""
    clear = PICTURE_CLEAR
    results = []
    for bps in (300, 1200):
        process, master, slave, _, _ = start_on_pty(["--terminal", "--seed", "2", "--bps", str(bps)])
        terminal = FakeTerminal(master, PROFILES["truecolor"], line_bps=bps)
        try:
            started = time.monotonic()
            while clear not in terminal.output and time.monotonic() - started < 15:
                terminal.pump(0.1)
            took = time.monotonic() - started
            assert clear in terminal.output, "%d bit/s: no picture" % bps
            terminal.pump(1.0)
            picture = bytes(terminal.output[terminal.output.find(clear) + len(clear):])
            assert b"\x1b[48;2;" in picture, "%d bit/s: not in 24-bit colour: %r" % (bps, picture[:60])
            results.append("%d bit/s: truecolor after %.1f s" % (bps, took))
        finally:
            close_run(process, master, slave)
    return ", ".join(results)


def test_background_writer():
    """Another program writing 2.8 MB to the terminal while the intro plays succeeds: the terminal's shared
    file flags are the same before, during and after the run."""
    process, master, slave, settings, flags = start_on_pty(["--terminal=16", "--seed", "2"])
    terminal = FakeTerminal(master, PROFILES["vt220"])
    data = os.path.join(WORK, "background.txt")
    with open(data, "wb") as f:
        f.write(b"background writer\n" * 155000)
    try:
        terminal.pump(0.8)
        writer = subprocess.Popen(["cat", data], stdout=slave, stderr=subprocess.PIPE)
        while writer.poll() is None:
            terminal.pump(0.05)
            assert fcntl.fcntl(slave, fcntl.F_GETFL) == flags, "the terminal's shared file flags changed"
        err = writer.stderr.read().decode()
        assert writer.returncode == 0 and not err, "the background writer failed: %s" % err
        assert process.poll() is None, "the intro ended"
        escape_to_the_end(process, master, slave, settings, terminal)
        assert fcntl.fcntl(slave, fcntl.F_GETFL) == flags, "the terminal's shared file flags changed"
    finally:
        close_run(process, master, slave)
    return "2.8 MB written by cat while the intro played, the shared file flags unchanged throughout"


def door_end_screen(terminal, colours="16", characters="cp437"):
    """Checks the end screen a door sent: on the caller's main screen cleared once the picture is left,
    from the top; code page 437 bytes, bright as bold, CR LF; every cell of its rows painted."""
    out = bytes(terminal.output)
    left = out.rfind(b"\x1b[?1049l")
    assert left >= 0, "the picture's screen never left"
    clear = out.find(b"\x1b[2J\x1b[H", left)
    assert clear >= 0, "the caller's screen not cleared for the end screen"
    end = out[clear + 7:out.rfind(b"\r\n") + 2]  # what follows it asks for the terminal's attributes
    assert b"\n" not in end.replace(b"\r\n", b""), "a bare LF in the door's end screen"
    terminal_screen.assert_end_screen(end.replace(b"\r\n", b"\n"), desktop_e2e.recorded_page(), colours,
                                      "the door's end screen", painted=True, characters=characters)


def picture_bytes(terminal):
    """What the picture was drawn with: between the clear of the picture's screen and leaving it."""
    out = bytes(terminal.output)
    return out[out.find(b"\x1b[0;40m\x1b[2J"):out.rfind(b"\x1b[?1049l")]


def test_door32_over_a_socket():
    """cp437 for a BBS terminal, sixel for SyncTERM, telnet both ways, the end screen in CR LF; a stdio
    door; hang-ups."""
    stats, terminal = door_run("bbs")
    assert stats["mode"] == "cp437", stats
    door_end_screen(terminal)
    stdio, terminal = door_run("bbs", stdio=True)
    assert stdio["mode"] == "cp437", stdio
    door_end_screen(terminal)
    stats2, _ = door_run("syncterm")
    # The characters are what the caller's terminal draws, whatever it is named.
    utf8, terminal = door_run("utf8-caller")
    assert utf8["mode"] == "16", utf8
    assert "\u2580".encode() in picture_bytes(terminal), "a UTF-8 caller's picture not in UTF-8 half blocks"
    door_end_screen(terminal, "16", "utf-8")
    putty, terminal = door_run("putty-cp437")
    assert putty["mode"] == "truecolor", putty
    drawn = picture_bytes(terminal)
    assert b"\xdf" in drawn and "\u2580".encode() not in drawn, "PuTTY in code page 437 not given its half blocks"
    door_end_screen(terminal, "truecolor", "cp437")

    def resize(ours, terminal):
        """The caller's window grows to 120x40: the picture is fitted to it."""
        before = len(terminal.output)
        ours.send(b"\xff\xfa\x1f\x00\x78\x00\x28\xff\xf0")
        terminal.pump(0.5)
        rows = [int(r) for r in re.findall(rb"\x1b\[(\d+);\d+H", bytes(terminal.output[before:]))]
        assert rows and max(rows) > 30, "not fitted to the new size (rows up to %s)" % max(rows or [0])
    resized, _ = door_run("truecolor", mid_run=resize)
    assert resized["mode"] == "truecolor", resized
    assert stats2["mode"] == "sixel", stats2
    door_run("bbs", hang_up="signal")
    door_run("bbs", hang_up="close")
    return "BBS terminal → cp437 (%.0f fps), also as a stdio door; SyncTERM → sixel (%.0f fps); a UTF-8 caller → " \
        "16 in UTF-8; PuTTY in code page 437 → truecolor in code page 437; a telnet window resize fitted again; " \
        "SIGHUP and a closed socket → 129 at once" % (stats["fps"], stats2["fps"])


def test_door32_time_left():
    """Line 9 of DOOR32.SYS, the user's time left in minutes: with none left the intro takes the way out
    at once, as Escape's (the credit line, then the end screen, status 0), with no key pressed. (With 60
    left, door_run's doors play on until Escape.)"""
    ours, theirs = socket.socketpair()
    process = subprocess.Popen([INTRO, "--door32", drop_file(theirs.fileno(), 0), "--seed", "6"],
                               pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
    theirs.close()
    terminal = FakeTerminal(ours.fileno(), PROFILES["bbs"], telnet=True)
    try:
        started = time.monotonic()
        ours.send(b"\xff\xfb\x18\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0")
        status = terminal.pump_until_exit(process, 10 + SLACK)
        assert (status, process.stderr.read()) == (0, b""), status
        left = terminal.time_of(LEAVE) - started
        assert CREDIT - 2 * FRAME <= left < CREDIT + 2 + SLACK, "the picture left %.2f s after the start" % left
        door_end_screen(terminal)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        ours.close()
    return "no time left: the way out at once, %.2f s to leave the picture" % left


class IdleCaller:
    """A door whose caller reads nothing: started before the other tests and looked at after them, since
    the idle cutoff is intro-serve's default of 30 s (the text of its --help). Stopped for PAUSE s on the
    way, which is no idleness of the caller's."""
    PAUSE = 3.0

    def __init__(self):
        serve = os.path.join(os.path.dirname(INTRO), "..", "serve", "intro-serve")
        usage = subprocess.run([serve, "--help"], capture_output=True, text=True).stdout
        cutoff = re.search(r"--idle-cutoff[^(]*\(default (\d+),", usage)
        assert cutoff, "no --idle-cutoff default in intro-serve's usage: %r" % usage
        self.cutoff = int(cutoff.group(1))
        self.ours, theirs = socket.socketpair()
        for end in (self.ours, theirs):  # small buffers: the output waits after a few frames
            end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        self.started = time.monotonic()
        self.process = subprocess.Popen([INTRO, "--door32", drop_file(theirs.fileno()), "--seed", "6"],
                                        pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=dict(os.environ, TERM="xterm"))
        theirs.close()
        self.ours.send(b"\xff\xfb\x18\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0")
        self.pause = threading.Timer(2.0, self.stop_a_while)
        self.pause.start()
        self.ended = None  # when the door ended, seen while the other tests run
        self.waiter = threading.Thread(target=self.wait_for_the_end, daemon=True)
        self.waiter.start()

    def wait_for_the_end(self):
        try:
            self.process.wait(self.cutoff + self.PAUSE + 10)
            self.ended = time.monotonic()
        except subprocess.TimeoutExpired:
            pass

    def stop_a_while(self):
        self.process.send_signal(signal.SIGSTOP)
        time.sleep(self.PAUSE)
        self.process.send_signal(signal.SIGCONT)

    def check(self):
        try:
            self.pause.join()
            self.waiter.join()
            assert self.ended is not None, "a caller who reads nothing: still playing after %.0f s" % (
                time.monotonic() - self.started)
            status, took = self.process.returncode, self.ended - self.started
            err = self.process.stderr.read().decode()
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.ours.close()
        said = "intro: the caller took no output for %d s: hung up\n" % self.cutoff
        assert (status, err) == (129, said), (status, err)
        # The output waits from the first frames on, within about 1.5 s of the start.
        assert self.cutoff + self.PAUSE <= took < self.cutoff + self.PAUSE + 3 + SLACK, "hung up after %.1f s" % took
        return "a caller who reads nothing: 129 after %.1f s (%d s and a pause of %.0f s)" % (took, self.cutoff,
                                                                                             self.PAUSE)


IDLE_CALLER = None


def test_door_idle_caller():
    global IDLE_CALLER
    caller, IDLE_CALLER = IDLE_CALLER or IdleCaller(), None
    return caller.check()


def main():
    global INTRO, RECORD, IDLE_CALLER
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    global SLACK
    sanitized = sys.argv[3:] == ["--sanitized"]
    if sanitized:
        SLACK = 0.4
        del sys.argv[3]
    INTRO, RECORD = (os.path.abspath(a) for a in sys.argv[1:])
    desktop_e2e.RECORD = RECORD
    tests = [test_detection_outcomes, test_random_keys_and_ctrl_c, test_suspend_and_signals, test_throttled_links,
             test_stops_on_slow_links,
             test_door32_over_a_socket, test_door32_handles_that_are_no_caller, test_door32_time_left,
             test_serial_lines, test_detection_over_a_slow_link, test_background_writer, test_output_that_fails,
             test_end_screen_or_none,
             test_tmux_escape_end_screen_and_settings, test_tmux_frames_cell_by_cell, test_xterm_sixel, test_mlterm_sixel, test_kitty,
             test_real_terminals_screens]
    if sanitized:
        tests = tests[:11]
    tests.append(test_door_idle_caller)  # last: it waits out the idle cutoff while the others run
    only = os.environ.get("INTRO_TERMINAL_TESTS")
    if only:
        tests = [test for test in tests if test.__name__ in only.split(",")]
    if test_door_idle_caller in tests:
        IDLE_CALLER = IdleCaller()
    return desktop_e2e.run_tests(tests)


if __name__ == "__main__":
    sys.exit(main())
