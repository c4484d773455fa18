#!/usr/bin/env python3
"""End-to-end tests of the desktop intro with a real X server and a real terminal.

Starts its own Xvfb on a free display, runs `intro` there and checks the
window (a screenshot), the pacing (Escape to exit), the end screen written
to stdout (against intro-record's text page, converted here independently),
the end screen shown in the window in the text mode when stdout is not a
terminal (against intro-record's picture of it) and what ends it, the close
button, the signals, the case of no display, and the end screen as a
terminal (tmux) shows it.

usage: desktop_e2e.py INTRO INTRO_RECORD [--sanitized]

--sanitized: the intro is a sanitized build, whose exit (the leak check)
takes a few hundred milliseconds more.
"""
import atexit
import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import sysconfig
import tempfile
import time
import traceback

STANDARD_LIBRARY = sysconfig.get_paths()["stdlib"]

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "e2e"))
from terminal_screen import assert_end_screen, plain_rows  # noqa: E402  (the end screen as a terminal shows it)

INTRO = RECORD = None  # the programs under test, from the command line
EXIT_MARGIN = 0.1  # seconds from the last frame to the process's end
AT_ONCE = 0.35     # seconds from a close or a signal to the process's end
TITLE = "7k7 bulletin board"
FRAME = 1 / 70
# Scratch files of every suite that imports this one, gone when it exits.
WORK = tempfile.mkdtemp(prefix="intro-desktop-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)

# --- the text page -----------------------------------------------------------

def recorded_page():
    path = os.path.join(WORK, "page.bin")
    subprocess.run([RECORD, "--seed", "5", "--escape-at", "1", "--text-page", path], check=True, timeout=60)
    with open(path, "rb") as f:
        page = f.read()
    assert len(page) == 4000
    return page


# --- the X server ---------------------------------------------------------

def start_xvfb(*options):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                             "-nolisten", "tcp", "-noreset", *options],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def x_env(display, **extra):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR")}
    env["DISPLAY"] = display
    env.update(extra)
    return env


def xdotool(display, *args, timeout=10):
    return subprocess.run(["xdotool", *args], env=x_env(display), capture_output=True, text=True,
                          timeout=timeout, check=True).stdout.strip()


def find_window(display, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                               env=x_env(display), capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise AssertionError("no window titled %r appeared" % TITLE)


def screenshot(display, window):
    """The window's pixels as (width, height, rgb bytes)."""
    ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=x_env(display),
                         capture_output=True, timeout=20, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6 width height maxval, whitespace separated
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[at + 1:at + 1 + width * height * 3]


def window_icon(display, window):
    """The window's own icon (_NET_WM_ICON, "root" for the root window) as
    (width, height, [(r, g, b, a)] row after row) of its first image, or
    None when the window has none."""
    where = ["-root"] if window == "root" else ["-id", window]
    said = subprocess.run(["xprop", *where, "-notype", "32c", "_NET_WM_ICON"], env=x_env(display),
                          capture_output=True, text=True, timeout=10, check=True).stdout
    if "=" not in said:
        return None  # "_NET_WM_ICON:  not found."
    numbers = [int(n, 0) for n in said.split("=", 1)[1].split(",")]
    width, height = numbers[0], numbers[1]
    argb = numbers[2:2 + width * height]
    assert len(argb) == width * height, "the icon holds %d of %dx%d pixels" % (len(argb), width, height)
    return width, height, [(v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24) for v in argb]


def logo_colours(icon):
    """Of an icon's pixels at least half opaque: how many are the logo's
    red and its blue."""
    solid = [(r, g, b) for r, g, b, a in icon[2] if a >= 128]
    red = sum(r > 60 and r > 2 * g and r > 2 * b for r, g, b in solid)
    blue = sum(b > 90 and b > r + 30 and b > g + 30 for r, g, b in solid)
    return red, blue


def is_logo_icon(icon):
    """Whether an icon is the intro's: the logo on its backing, a band wider
    than tall across a clear square (its corners and its top and bottom
    rows clear, its middle row opaque from side to side), its outer letters
    red and the middle one blue."""
    width, height, pixels = icon
    red, blue = logo_colours(icon)
    alpha = [[pixels[y * width + x][3] for x in range(width)] for y in range(height)]
    band = all(a == 0 for a in alpha[0] + alpha[-1]) and all(a == 255 for a in alpha[height // 2])
    return band and alpha[0][0] == alpha[-1][-1] == 0 and red > 40 and blue > 40


# The panels an icon must read on, dark and light, and the share of its
# pixels that must stand out from each (by more than 0.3 of luma): the
# logo alone, dark balls on a clear square, stood out in none on the dark
# panel and a tenth on the light one.
PANELS = {"dark": (0x20, 0x20, 0x20), "light": (0xf0, 0xf0, 0xf0)}
STANDING_OUT = 0.2


def luma(rgb):
    r, g, b = rgb
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255


def standing_out(icon, panel):
    """The share of an icon's pixels that, put on the panel's colour,
    differ from it by more than 0.3 of luma."""
    _, _, pixels = icon
    ground = luma(panel)
    shown = [luma([(v * a + p * (255 - a)) / 255 for v, p in zip((r, g, b), panel)]) for r, g, b, a in pixels]
    return sum(abs(v - ground) > 0.3 for v in shown) / len(pixels)


def reduced(icon, size):
    """An icon reduced to size by size pixels as a window manager or panel
    does: each pixel the average of those it covers, by opacity."""
    width, height, pixels = icon
    assert width == height and width % size == 0, (width, size)
    step = width // size
    out = []
    for y in range(size):
        for x in range(size):
            block = [pixels[(y * step + j) * width + x * step + i] for j in range(step) for i in range(step)]
            opacity = sum(p[3] for p in block)
            colour = [(sum(p[c] * p[3] for p in block) + opacity // 2) // opacity if opacity else 0 for c in range(3)]
            out.append((*colour, (opacity + len(block) // 2) // len(block)))
    return size, size, out


def unreadable_on_panels(icon):
    """Of an icon: each panel it does not stand out on enough, with the
    share it does, e.g. ["dark 0.00"]; empty when it reads on both."""
    shares = {name: standing_out(icon, panel) for name, panel in PANELS.items()}
    return ["%s %.2f" % (name, share) for name, share in shares.items() if share < STANDING_OUT]


def pixel(shot, x, y):
    width, _, rgb = shot
    i = 3 * (y * width + x)
    return tuple(rgb[i:i + 3])


STRIPE, BLACK = (0, 40, 60), (0, 0, 0)


def picture_counts(shot, picture_x, picture_width):
    """Of the picture: the rows of bare stripes 3 window pixels wide (where
    neither the logo nor the text is), and the counts of logo-red and
    logo-blue pixels (sampled)."""
    width, height, _ = shot
    stripes = [STRIPE if (x * 320 // picture_width) % 2 == 0 else BLACK for x in range(picture_width)]
    striped = sum(1 for y in range(height)
                  if [pixel(shot, x, y) for x in range(picture_x, picture_x + picture_width)] == stripes)
    red = blue = 0
    for y in range(0, height, 4):
        for x in range(picture_x, picture_x + picture_width, 4):
            r, g, b = pixel(shot, x, y)
            red += r > 60 and r > 2 * g and r > 2 * b
            blue += b > 90 and b > r + 30 and b > g + 30
    return striped, red, blue


def await_picture(take_shot, picture_x, picture_width, tries=10):
    """Takes shots (0.3 s apart) until one shows the intro's picture: a fifth
    of its rows bare stripes and the logo's colours. Some frames have fewer
    bare rows (the logo near, the text over the rest), and the logo may be
    too far off to be drawn for a moment, so one shot alone proves nothing.
    Returns that shot."""
    for attempt in range(tries):
        if attempt:
            time.sleep(0.3)
        shot = take_shot()
        striped, red, blue = picture_counts(shot, picture_x, picture_width)
        if striped >= shot[1] // 5 and red > 50 and blue > 50:
            return shot
    raise AssertionError("no picture of the intro in %d shots: the last has %d of %d rows of stripes, "
                         "logo red %d, blue %d" % (tries, striped, shot[1], red, blue))


# --- running intro ----------------------------------------------------------

def start_intro(display, *args, **env):
    out = open(os.path.join(WORK, "stdout"), "wb+")
    err = open(os.path.join(WORK, "stderr"), "wb+")
    proc = subprocess.Popen([INTRO, *args], env=x_env(display, **env), stdin=subprocess.DEVNULL, stdout=out,
                            stderr=err)
    proc.out, proc.err = out, err
    return proc


def finish(proc, timeout):
    status = proc.wait(timeout=timeout)
    proc.out.seek(0)
    proc.err.seek(0)
    return status, proc.out.read(), proc.err.read().decode(errors="replace")


def test_window_escape_and_end_screen(display, page):
    proc = start_intro(display, "--end-screen", "terminal", COLORTERM="truecolor")
    try:
        window = find_window(display)
        geometry = xdotool(display, "getwindowgeometry", "--shell", window)
        size = dict(line.split("=") for line in geometry.splitlines())
        assert (size["WIDTH"], size["HEIGHT"]) == ("960", "720"), geometry
        # Its own icon, for window managers and task bars that read only
        # the window's: the logo.
        icon = window_icon(display, window)
        assert icon is not None, "the window has no icon of its own (_NET_WM_ICON)"
        assert icon[:2] == (64, 64), "the window's icon is %dx%d" % icon[:2]
        red, blue = logo_colours(icon)
        assert is_logo_icon(icon), "the window's icon is not the logo: %d red, %d blue pixels" % (red, blue)
        # A panel shows it reduced: still read on dark and on light.
        for size in [16, 32]:
            bad = unreadable_on_panels(reduced(icon, size))
            assert not bad, "the window's icon at %d px is lost on the panels %s" % (size, bad)
        time.sleep(1.0)
        await_picture(lambda: screenshot(display, window), 0, 960)

        # Wider than 4:3: black bars left and right of a 960-pixel picture.
        xdotool(display, "windowsize", window, "1280", "720")
        time.sleep(0.5)
        shot = await_picture(lambda: screenshot(display, window), 160, 960)
        assert shot[:2] == (1280, 720), shot[:2]
        for x, y in [(0, 0), (159, 360), (1120, 700), (1279, 719)]:
            assert pixel(shot, x, y) == BLACK, "no black bar at %d,%d" % (x, y)

        # The key goes out between these two moments: the first bounds the
        # time to exit from above, the second from below.
        before = time.monotonic()
        xdotool(display, "key", "--window", window, "Escape")
        after = time.monotonic()
        status, out, err = finish(proc, 10)
        exited = time.monotonic()
    finally:
        proc.kill()
    assert status == 0, "exit status %d: %s" % (status, err)
    # The press is taken at the top of the next frame, which starts the
    # credit line's 143 frames; then the shut-down.
    assert exited - before >= 142 * FRAME, "exit %.3f s after Escape" % (exited - before)
    assert exited - after <= 143 * FRAME + EXIT_MARGIN, "exit %.3f s after Escape" % (exited - after)
    assert_end_screen(out, page, "truecolor")
    assert err == "", "stderr: " + err
    return ("the logo as the window's 64x64 icon (%d red, %d blue pixels); Escape to exit %.3f to %.3f s "
            "(143 frames are %.3f s)" % (red, blue, exited - after, exited - before, 143 * FRAME))


def send_close_request(display, window):
    """What a window manager does for the close button: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(display.encode())
    assert dpy, "cannot open " + display
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def stop_while_playing(display, stop, **env):
    """Starts intro, stops it half a second into the run with stop(proc,
    window), and returns its exit status, stdout, stderr and how long it took
    to end after the stop."""
    proc = start_intro(display, "--end-screen", "terminal", **env)
    try:
        window = find_window(display)
        time.sleep(0.5)
        asked = time.monotonic()
        stop(proc, window)
        status, out, err = finish(proc, 5)
        elapsed = time.monotonic() - asked
    finally:
        proc.kill()
    return status, out, err, elapsed


def test_no_opengl_without_a_graphics_processor(display, _page):
    """Without a render node no OpenGL library is loaded just to find there is
    no graphics processor: the frame goes straight to the window's pixels."""
    if glob.glob("/dev/dri/renderD*"):
        return "skipped: this machine has a render node, so the renderer is tried and checked instead"
    proc = start_intro(display, "--end-screen", "terminal")
    try:
        find_window(display)
        time.sleep(0.5)
        maps = open("/proc/%d/maps" % proc.pid).read()
        proc.send_signal(signal.SIGTERM)
        status, _out, err = finish(proc, 10)
    finally:
        proc.kill()
    loaded = sorted({line.split()[-1] for line in maps.splitlines()
                     if re.search(r"/(libGL|libEGL|libGLX|libLLVM|libgallium)[^/]*$|/dri/", line)})
    assert not loaded, "OpenGL loaded without a graphics processor: %s" % ", ".join(loaded)
    assert status == 143, "exit status %d: %s" % (status, err)
    return "no OpenGL library mapped"


def test_close_button_and_sigterm(display, page):
    """Half a second into the run, the close button and SIGTERM each end it at once, with its status and the
    end screen on stdout in the colours the environment asks for."""
    cases = [("the close button", lambda proc, window: send_close_request(display, window),
              {"NO_COLOR": "1", "COLORTERM": "truecolor"}, 0, "none"),
             ("SIGTERM", lambda proc, window: proc.send_signal(signal.SIGTERM), {}, 143, "16")]
    notes = []
    for name, stop, env, wanted, colours in cases:
        status, out, err, elapsed = stop_while_playing(display, stop, **env)
        assert status == wanted, "%s: exit status %d: %s" % (name, status, err)
        assert elapsed < AT_ONCE, "%s took %.3f s" % (name, elapsed)
        assert_end_screen(out, page, colours)
        notes.append("%s ended it in %.3f s" % (name, elapsed))
    return ", ".join(notes)


def test_no_display(_display, _page):
    for display in ["", ":%d" % (4000 + os.getpid() % 1000)]:
        env = x_env(display)
        if not display:
            del env["DISPLAY"]
        result = subprocess.run([INTRO], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        lines = result.stderr.decode().splitlines()
        assert result.returncode == 1, "DISPLAY=%r: exit status %d" % (display, result.returncode)
        assert result.stdout == b"", "DISPLAY=%r: something on stdout" % display
        assert len(lines) == 1 and lines[0].startswith("intro: cannot open a display: ") and \
            len(lines[0]) > len("intro: cannot open a display: "), "DISPLAY=%r: stderr %r" % (display, lines)
    return lines[0]


# --- the end screen in the window --------------------------------------------

CURSOR_ROWS = (23 * 16 + 13, 23 * 16 + 14)  # rows 13 and 14 of the cell at row 23, column 0


def text_mode_pictures():
    """intro-record's picture of the end screen in the text mode (720x400
    RGB, the cursor shown), decoded by ffmpeg, and the same with the cursor
    hidden (its blank cell is black there)."""
    path = os.path.join(WORK, "end.png")
    subprocess.run([RECORD, "--seed", "5", "--escape-at", "1", "--text-png", path], check=True, timeout=60)
    shown = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                           capture_output=True, check=True, timeout=60).stdout
    assert len(shown) == 720 * 400 * 3, len(shown)
    hidden = bytearray(shown)
    for y in CURSOR_ROWS:
        hidden[3 * 720 * y:3 * (720 * y + 9)] = bytes(27)
    assert bytes(hidden) != shown, "no cursor in intro-record's picture"
    return shown, bytes(hidden)


def dots_of(shot):
    """The 4:3 picture of a 960x720 window sampled in the middle of each of
    the text mode's 720x400 dots, whatever way the window scaled them."""
    width, height, rgb = shot
    assert (width, height) == (960, 720), (width, height)
    columns = [3 * ((2 * x + 1) * width // 1440) for x in range(720)]
    rows = []
    for y in range(400):
        line = rgb[3 * width * ((2 * y + 1) * height // 800):]
        rows.append(b"".join(line[c:c + 3] for c in columns))
    return b"".join(rows)


def wait_for_end_screen(display, window, pictures, both_phases=False, timeout=8):
    """Screenshots until the window shows the end screen (with both states
    of the cursor, when asked); returns the states seen."""
    shown, hidden = pictures
    seen, last = set(), None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and len(seen) < (2 if both_phases else 1):
        last = dots_of(screenshot(display, window))
        if last == shown:
            seen.add("cursor shown")
        elif last == hidden:
            seen.add("cursor hidden")
        time.sleep(0.05)
    if not seen:
        differ = sum(a != b for a, b in zip(last, shown))
        raise AssertionError("the window never showed the end screen in the text mode (%d bytes differ)" % differ)
    return seen


def escape_to_end_screen(display, *args, **env):
    proc = start_intro(display, *args, **env)
    window = find_window(display)
    time.sleep(0.3)
    xdotool(display, "key", "--window", window, "Escape")
    return proc, window


def test_end_screen_in_window(display, page):
    """stdout not a terminal: the window shows the end screen in the text
    mode, the cursor blinking, until a key, a click or the close button; with
    --end-screen window stdout gets it afterwards too; none shows nothing;
    the display lost meanwhile is reported."""
    pictures = text_mode_pictures()
    # The answer, and whether stdout gets the end screen after the window's.
    answers = [
        ("a key", [], lambda window: xdotool(display, "keydown", "--window", window, "a"), False),
        ("a click", [], lambda window: xdotool(display, "mousemove", "--window", window, "480", "360", "click", "1"),
         False),
        ("the close button", ["--end-screen", "window"], lambda window: send_close_request(display, window), True),
    ]
    notes = []
    for name, args, answer, written in answers:
        proc, window = escape_to_end_screen(display, *args, NO_COLOR="1")
        try:
            seen = wait_for_end_screen(display, window, pictures, both_phases=not notes)
            time.sleep(0.3)
            assert proc.poll() is None, "the intro ended before %s" % name
            asked = time.monotonic()
            answer(window)
            status, out, err = finish(proc, 5)
            elapsed = time.monotonic() - asked
        finally:
            proc.kill()
        assert status == 0, "%s: exit status %d: %s" % (name, status, err)
        assert elapsed < AT_ONCE, "%s took %.3f s to end it" % (name, elapsed)
        if written:
            assert_end_screen(out, page, "none")
        else:
            assert out == b"", "%s: stdout %r" % (name, out[:200])
        assert err == "", "%s: stderr %s" % (name, err)
        notes.append("%s ended it in %.3f s" % (name, elapsed))
        if len(notes) == 1:
            notes.append("seen with the " + " and the ".join(sorted(seen)))

    # none: the window closes with the intro and nothing is written.
    proc, window = escape_to_end_screen(display, "--end-screen", "none")
    try:
        status, out, err = finish(proc, 5)
    finally:
        proc.kill()
    assert (status, out, err) == (0, b"", ""), "--end-screen none: %r" % ((status, out, err),)

    # The X server killed under the end screen: the display's loss is
    # reported as during the intro, and the terminal still gets the end screen.
    xvfb, own_display = start_xvfb()
    try:
        proc, window = escape_to_end_screen(own_display, "--end-screen", "window", NO_COLOR="1")
        try:
            wait_for_end_screen(own_display, window, pictures)
            xvfb.kill()
            status, out, err = finish(proc, 5)
        finally:
            proc.kill()
    finally:
        xvfb.kill()
        xvfb.wait()
    assert status == 1, "X server killed: exit status %d: %s" % (status, err)
    assert_end_screen(out, page, "none")
    assert err == "intro: lost the display: the connection to it broke\n", "X server killed: stderr %r" % err
    notes.append("the X server killed: 1 and the end screen")
    return "; ".join(notes)


# --- a real terminal --------------------------------------------------------

class Tmux:
    def __init__(self, display):
        self.socket = "intro-desktop-test-%d" % os.getpid()
        self.display = display

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, timeout=10, check=True).stdout

    def run(self, name, command, **env):
        exports = " ".join("%s=%s" % kv for kv in env.items())
        script = ("before=$(stty -g); env DISPLAY=%s %s %s; status=$?; "
                  "[ \"$(stty -g)\" = \"$before\" ] && sane=yes || sane=no; "
                  "read -r -t 1 left; echo \"status=$status sane=$sane left=[$left]\"; sleep 60"
                  % (self.display, exports, command))
        self("new-session", "-d", "-s", name, "-x", "80", "-y", "25", "bash", "--norc", "-c", script)

    def rows(self, name, colours=False):
        return self("capture-pane", "-p", *(["-e"] if colours else []), "-t", name).split("\n")

    def echo_off(self, name):
        tty = self("display-message", "-p", "-t", name, "#{pane_tty}").strip()
        return "-echo " in subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True).stdout

    def wait_until_echo_off(self, name, timeout=10):
        """The intro turns the terminal's echo off once its window is up, a
        moment after the window can first be found."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.echo_off(name):
                return
            time.sleep(0.05)
        raise AssertionError("the terminal's echo was never turned off")

    def wait_for(self, name, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            rows = self.rows(name)
            if any(text in row for row in rows):
                return rows
            time.sleep(0.1)
        raise AssertionError("%r never showed in the terminal: %r" % (text, self.rows(name)))


def test_terminal(display, page):
    tmux = Tmux(display)
    try:
        # Escape from the window; keys typed into the terminal meanwhile neither
        # show nor reach the shell afterwards.
        tmux.run("escape", INTRO, COLORTERM="truecolor")
        window = find_window(display)
        tmux.wait_until_echo_off("escape")
        tmux("send-keys", "-t", "escape", "typed", "Enter")
        time.sleep(0.5)
        assert all(row == "" for row in tmux.rows("escape")), "keys typed in the terminal showed"
        xdotool(display, "key", "--window", window, "Escape")
        rows = tmux.wait_for("escape", "status=", 10)
        assert rows[:23] == plain_rows(page), "the terminal does not show the end screen: %r" % rows
        assert rows[23] == "status=0 sane=yes left=[]", rows[23]
        coloured = tmux.rows("escape", colours=True)
        assert "38;2;255;255;85" in "".join(coloured[:23]), "no yellow in the terminal's end screen"

        # Ctrl+C in the terminal: status 130, the end screen all the same.
        tmux.run("interrupt", INTRO)
        find_window(display)
        time.sleep(0.5)
        tmux("send-keys", "-t", "interrupt", "C-c")
        rows = tmux.wait_for("interrupt", "status=", 10)
        assert rows[:23] == plain_rows(page), "the end screen is missing after Ctrl+C"
        assert rows[23] == "status=130 sane=yes left=[]", rows[23]

        # The end screen in the window: the terminal stays as the intro had
        # it until that window closes, and keys typed there meanwhile go too.
        tmux.run("window", INTRO + " --end-screen window")
        window = find_window(display)
        tmux.wait_until_echo_off("window")
        xdotool(display, "key", "--window", window, "Escape")
        time.sleep(143 / 70 + 0.5)  # the intro's end, then the end screen in the window
        assert tmux.echo_off("window"), "the terminal echoes again while the window shows the end screen"
        tmux("send-keys", "-t", "window", "typed", "Enter")
        time.sleep(0.3)
        assert all(row == "" for row in tmux.rows("window")), "keys typed under the window's end screen showed"
        xdotool(display, "keydown", "--window", window, "space")  # the window goes before a release could reach it
        rows = tmux.wait_for("window", "status=", 10)
        assert rows[:23] == plain_rows(page), "the end screen is missing after the window's"
        assert rows[23] == "status=0 sane=yes left=[]", rows[23]
    finally:
        subprocess.run(["tmux", "-L", tmux.socket, "kill-server"], capture_output=True)
    return "end screen on rows 0 to 22, prompt on row 23; the echo kept off under the window's end screen"


def run_tests(tests, *args):
    """Runs each test(*args) and prints PASS with its note, or FAIL with the
    error; one failing test does not hide the others. Returns the exit
    status: 1 if any failed."""
    passed = failed = 0
    for test in tests:
        started = time.monotonic()
        try:
            note = test(*args)
            passed += 1
            print("PASS %s (%.1f s): %s" % (test.__name__, time.monotonic() - started, note), flush=True)
        except Exception as e:  # one failing test does not hide the others
            failed += 1
            # The last place in our own code, not in the library that raised it.
            where = [f for f in traceback.extract_tb(e.__traceback__) if not f.filename.startswith(STANDARD_LIBRARY)][-1]
            print("FAIL %s: %s: %s (%s:%d)" % (test.__name__, type(e).__name__, e, os.path.basename(where.filename),
                                              where.lineno), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def main():
    global INTRO, RECORD, EXIT_MARGIN, AT_ONCE
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--sanitized"]):
        sys.exit(__doc__)
    INTRO, RECORD = sys.argv[1], sys.argv[2]
    if sys.argv[3:]:
        EXIT_MARGIN += 0.5
        AT_ONCE += 0.5
    page = recorded_page()
    xvfb, display = start_xvfb()
    try:
        return run_tests([test_window_escape_and_end_screen, test_end_screen_in_window,
                          test_no_opengl_without_a_graphics_processor, test_close_button_and_sigterm,
                          test_no_display, test_terminal], display, page)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
