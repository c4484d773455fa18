#!/usr/bin/env python3
"""End-to-end tests of the desktop intro's options and keys, with its own
Xvfb and a window manager (openbox) to honour the full screen.

Checks the usage and bad options; each --fit mode and --square-pixels pixel
by pixel against intro-record's frame with the same seed (the screenshot is
matched to the recorded frame it shows, then every window pixel is compared
with that frame scaled by the mode's rule), also on an X server that shares
no memory with its clients; screenshot after screenshot, each one whole
frame while only what changed is put; --fullscreen and Alt+Enter in
and out of the full screen by the window's size, the pointer hidden over it.

usage: options_e2e.py INTRO INTRO_RECORD [--sanitized]

--sanitized: the intro is a sanitized build drawing through SDL's software
renderer, whose stretching rounds differently from the window-pixel path:
there only whole-multiple scales are compared pixel by pixel.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as e2e  # noqa: E402  (the X server, the window, screenshots)

SEED = 7
RECORDED = 210  # frames of intro-record's run: 3 s, longer than any screenshot waits
SCREEN = (1600, 1200)  # desktop_e2e's Xvfb screen
SANITIZED = False


def run(display, *args, timeout=20):
    return subprocess.run([e2e.INTRO, *args], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def start(display, *args):
    # The end screen to stdout, as from a terminal: the run ends with the intro.
    proc = subprocess.Popen([e2e.INTRO, "--end-screen", "terminal", *args], env=e2e.x_env(display),
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return proc


def size_of(display, window):
    geometry = e2e.xdotool(display, "getwindowgeometry", "--shell", window)
    fields = dict(line.split("=") for line in geometry.splitlines())
    return int(fields["WIDTH"]), int(fields["HEIGHT"])


def wait_for_size(display, window, size, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if size_of(display, window) == size:
            return
        time.sleep(0.05)
    raise AssertionError("the window is %dx%d, not %dx%d" % (size_of(display, window) + size))


# --- the recorded frames ----------------------------------------------------

def recorded_frames():
    path = os.path.join(e2e.WORK, "frames.raw")
    subprocess.run([e2e.RECORD, "--seed", str(SEED), "--frames", str(RECORDED), "--raw", path], check=True,
                   timeout=120)
    with open(path, "rb") as f:
        raw = f.read()
    assert len(raw) == RECORDED * 64000
    return [raw[i * 64000:(i + 1) * 64000] for i in range(RECORDED)]


def frame_colours(frame_number):
    """The RGB of each colour index in recorded frame n (from 0), from
    intro-record's PNG of it."""
    png = os.path.join(e2e.WORK, "frame.png")
    subprocess.run([e2e.RECORD, "--seed", str(SEED), "--frames", str(frame_number + 1), "--png", png,
                    "--at", str(frame_number + 1)], check=True, timeout=60)
    return subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                          timeout=20).stdout


# --- where each window pixel comes from -------------------------------------

def picture_rect(width, height, fit, square):
    """The picture in the window, as docs/intro.md states each --fit mode."""
    unit_h = 200 if square else 240
    across, down = (8, 5) if square else (4, 3)
    times = min(width // 320, height // unit_h)
    if fit == "fill":
        w, h = width, height
    elif fit == "integer" and times > 0:
        w, h = 320 * times, unit_h * times
    elif width * down > height * across:
        w, h = height * across // down, height
    else:
        w, h = width, width * down // across
    return (width - w) // 2, (height - h) // 2, w, h


def sources(size, picture):
    """Frame pixel under the centre of each of `picture` window pixels."""
    return [(2 * i + 1) * size // (2 * picture) for i in range(picture)]


def shown_frame(shot, rect, frames):
    """The recorded frame the screenshot shows: one whose colour indices each
    map onto a single colour of the screenshot at the frame pixels' centres
    (two indices may share a colour). None when no frame fits (the
    screenshot caught a change of frame)."""
    width, _, rgb = shot
    x0, y0, w, h = rect
    cols, rows = sources(320, w), sources(200, h)
    # One window pixel per frame pixel: the first that shows it.
    first_x = {s: x for x, s in reversed(list(enumerate(cols)))}
    first_y = {s: y for y, s in reversed(list(enumerate(rows)))}
    sample = [rgb[3 * ((y0 + first_y[p // 320]) * width + x0 + first_x[p % 320]):][:3] for p in range(64000)]
    # A sparse grid first, which rules out most frames cheaply.
    grid = range(0, 64000, 37)
    for n, frame in enumerate(frames):
        for points in (grid, range(64000)):
            colour_of = {}
            if any(colour_of.setdefault(frame[p], sample[p]) != sample[p] for p in points):
                break
        else:
            return n
    return None


def expected_image(width, height, rect, frame, colours):
    x0, y0, w, h = rect
    cols, rows = sources(320, w), sources(200, h)
    black = b"\0\0\0"
    out = []
    cache = {}
    for y in range(height):
        if not y0 <= y < y0 + h:
            out.append(black * width)
            continue
        r = rows[y - y0]
        if r not in cache:
            line = b"".join(colours[3 * (320 * r + c):3 * (320 * r + c) + 3] for c in cols)
            cache[r] = black * x0 + line + black * (width - x0 - w)
        out.append(cache[r])
    return b"".join(out)


def check_fit(display, frames, args, size, fit, square):
    proc = start(display, "--seed", str(SEED), *args)
    try:
        window = e2e.find_window(display)
        if size != (960, 720):
            e2e.xdotool(display, "windowsize", window, str(size[0]), str(size[1]))
        wait_for_size(display, window, size)
        time.sleep(0.4)
        rect = picture_rect(size[0], size[1], fit, square)
        for attempt in range(6):
            shot = e2e.screenshot(display, window)
            assert shot[:2] == size, shot[:2]
            n = shown_frame(shot, rect, frames)
            if n is not None and n > 0:
                break
            time.sleep(0.15)
        assert n is not None, "%s: the window shows none of the recorded frames" % args
        expected = expected_image(size[0], size[1], rect, frames[n], frame_colours(n))
        wrong = [] if shot[2] == expected else \
            [i // 3 for i in range(0, len(expected), 3) if shot[2][i:i + 3] != expected[i:i + 3]]
        assert not wrong, "%s: %d window pixels differ from frame %d, the first at %d,%d" % (
            args, len(wrong), n + 1, wrong[0] % size[0], wrong[0] // size[0])
    finally:
        proc.kill()
        proc.wait()
    return "frame %d at %dx%d+%d+%d" % (n + 1, rect[2], rect[3], rect[0], rect[1])


# --- the tests --------------------------------------------------------------

def test_help_version_and_bad_options(display, _frames):
    usage = run(display, "--help")
    assert usage.returncode == 0 and usage.stderr == b"", usage
    text = usage.stdout.decode()
    assert text.startswith("usage: intro [options]\n") and "Exit status:" in text, text
    version = run(display, "--version")
    assert version.returncode == 0 and version.stdout.decode().startswith("intro ") and version.stderr == b""
    # Standard output full, or a pipe whose reader has gone (SIGPIPE as a shell leaves it): one line, 1.
    for arg, what in [("--help", "usage"), ("--version", "version")]:
        for target, reason in [("full", "No space left on device"), ("pipe", "Broken pipe")]:
            if target == "full":
                out = os.open("/dev/full", os.O_WRONLY)
            else:
                reader, out = os.pipe()
                os.close(reader)
            try:
                result = subprocess.run([e2e.INTRO, arg], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.PIPE, timeout=20)
            finally:
                os.close(out)
            said = "intro: cannot write the %s: %s\n" % (what, reason)
            assert (result.returncode, result.stderr.decode()) == (1, said), (arg, target, result)
    for args, reason in [(["--bogus"], "unknown option --bogus"), (["--seed"], "--seed needs a value"),
                         (["--fit", "zoom"], "--fit takes aspect, integer or fill"),
                         (["--vsync=maybe"], "--vsync takes on or off"), (["extra"], "unexpected argument"),
                         (["--window-id", "0x100200001"], "--window-id takes an X window id, not '0x100200001'")]:
        started = time.monotonic()
        result = run(display, *args)
        lines = result.stderr.decode().split("\n")
        assert result.returncode == 2, (args, result.returncode)
        assert result.stdout == b"", (args, result.stdout)
        assert lines[0].startswith("intro: " + reason), (args, lines[0])
        assert "\n".join(lines[1:]) == text, (args, "the usage does not follow the reason")
        # No window: SDL is never started, so the answer is immediate.
        assert time.monotonic() - started < 1, (args, "took %.2f s" % (time.monotonic() - started))
    return "usage %d lines" % text.count("\n")


FITS = [  # args, window size, fit, square pixels, compared in the sanitized run
    ([], (960, 720), "aspect", False, False),
    (["--fit", "aspect", "--square-pixels"], (1000, 700), "aspect", True, False),
    (["--fit=integer"], (1000, 700), "integer", False, True),
    (["--fit", "integer", "--square-pixels"], (1000, 700), "integer", True, True),
    (["--fit", "fill"], (1000, 700), "fill", False, False),
    (["--fit", "integer", "--vsync", "off"], (960, 720), "integer", False, True),
]


def test_fit_modes_pixel_by_pixel(display, frames):
    notes = []
    for args, size, fit, square, exact_on_renderer in FITS:
        if SANITIZED and not exact_on_renderer:
            continue
        notes.append(check_fit(display, frames, args, size, fit, square))
    return "; ".join(notes)


def test_every_shot_one_whole_frame(display, frames):
    """Each frame is put as the areas that changed since the last, all in
    one request, which the X server carries out between two others: every
    screenshot of the window, ten of them in two seconds, is
    some recorded frame pixel by pixel, never parts of two or pixels left
    over from an earlier one, and the frames shown move on."""
    proc = start(display, "--seed", str(SEED))
    try:
        window = e2e.find_window(display)
        started = time.monotonic()
        time.sleep(0.3)
        shots = []
        while time.monotonic() - started < 2.3 and len(shots) < 10:  # well inside the recorded frames
            shots.append(e2e.screenshot(display, window))
            time.sleep(0.1)
    finally:
        proc.kill()
        proc.wait()
    rect = picture_rect(960, 720, "aspect", False)
    shown = []
    for number, shot in enumerate(shots):
        assert shot[:2] == (960, 720), shot[:2]
        n = shown_frame(shot, rect, frames)
        assert n is not None, "screenshot %d of %d shows none of the recorded frames" % (number + 1, len(shots))
        expected = expected_image(960, 720, rect, frames[n], frame_colours(n))
        wrong = [] if shot[2] == expected else \
            [i // 3 for i in range(0, len(expected), 3) if shot[2][i:i + 3] != expected[i:i + 3]]
        assert not wrong, "screenshot %d: %d window pixels differ from frame %d, the first at %d,%d" % (
            number + 1, len(wrong), n + 1, wrong[0] % 960, wrong[0] // 960)
        shown.append(n + 1)
    assert len(set(shown)) >= 3 and shown == sorted(shown), "the frames shown: %s" % shown
    return "%d screenshots, each one whole frame: %s" % (len(shots), ", ".join(map(str, shown)))


def test_fit_without_shared_memory(_display, frames):
    """An X server that shares no memory with its clients (one on another
    machine is the same) gets the frame through SDL's window surface."""
    xvfb, display = e2e.start_xvfb("-extension", "MIT-SHM")
    try:
        return "; ".join(check_fit(display, frames, args, size, fit, square)
                         for args, size, fit, square, exact_on_renderer in FITS[:3]
                         if exact_on_renderer or not SANITIZED)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)


def cursor_hidden(display):
    """Whether the pointer's cursor is invisible (every pixel transparent)."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")

    class CursorImage(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                    ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]

    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    try:
        image = xfixes.XFixesGetCursorImage(dpy)
        cursor = image.contents
        hidden = all(cursor.pixels[i] >> 24 == 0 for i in range(cursor.width * cursor.height))
        x11.XFree(image)
        return hidden
    finally:
        x11.XCloseDisplay(dpy)


def test_fullscreen_and_alt_enter(display, _frames):
    proc = start(display, "--fullscreen", "--end-screen", "terminal")
    try:
        window = e2e.find_window(display)
        wait_for_size(display, window, SCREEN)
        e2e.xdotool(display, "mousemove", "800", "600")
        time.sleep(0.3)
        assert cursor_hidden(display), "the pointer shows over the full screen"
        e2e.xdotool(display, "key", "--window", window, "alt+Return")
        wait_for_size(display, window, (960, 720))
        e2e.xdotool(display, "mousemove", "--window", window, "480", "360")
        time.sleep(0.3)
        assert not cursor_hidden(display), "the pointer stays hidden over the window"
        e2e.xdotool(display, "key", "--window", window, "alt+KP_Enter")
        wait_for_size(display, window, SCREEN)
        e2e.xdotool(display, "key", "--window", window, "alt+Return")
        wait_for_size(display, window, (960, 720))
        # Neither Alt nor Enter reached the intro: it plays on until Escape,
        # then takes its 143 frames as ever.
        assert proc.poll() is None, "the intro ended on Alt+Enter"
        e2e.xdotool(display, "key", "--window", window, "Return", "alt+x", "Escape")
        status = proc.wait(timeout=10)
        err = proc.stderr.read().decode()
        assert status == 0 and err == "", (status, err)
    finally:
        proc.kill()
        proc.wait()
    return "full screen %dx%d, window 960x720, and back" % SCREEN


class ForeignWindow:
    """A window of the test's own, as XScreenSaver makes one for a hack;
    input_only: of the class that nothing can be drawn on."""

    def __init__(self, display, width, height, input_only=False):
        self.x11 = x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow", "XStoreName"):
            getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong] + ([ctypes.c_char_p] if name == "XStoreName" else [])
        x11.XCreateWindow.restype = ctypes.c_ulong
        x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                      ctypes.c_ulong, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay(display.encode())
        assert self.dpy, "cannot open " + display
        root = x11.XDefaultRootWindow(self.dpy)
        if input_only:
            # Depth and visual copied from the parent, no attributes: class InputOnly (2).
            self.id = x11.XCreateWindow(self.dpy, root, 0, 0, width, height, 0, 0, 2, None, 0, None)
        else:
            self.id = x11.XCreateSimpleWindow(self.dpy, root, 0, 0, width, height, 0, 0, 0x123456)
        x11.XStoreName(self.dpy, self.id, b"screensaver test")
        x11.XMapWindow(self.dpy, self.id)
        x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XDestroyWindow(self.dpy, self.id)
        self.x11.XSync(self.dpy, 0)
        self.x11.XCloseDisplay(self.dpy)


def play_as_screensaver(display, args, env, window, picture_x, picture_width):
    """Starts intro as a screensaver drawing into `window` ("root" or an
    id), checks the picture there and that Escape does not end it, then
    ends it with SIGTERM: exit 0, nothing written, at once."""
    proc = subprocess.Popen([e2e.INTRO, *args], env=e2e.x_env(display, **env), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(1.0)
        e2e.await_picture(lambda: e2e.screenshot(display, window), picture_x, picture_width)
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % e2e.TITLE], env=e2e.x_env(display),
                               capture_output=True, text=True).stdout.split()
        assert not found, "the screensaver opened a window of its own"
        # The window's icon is its owner's (for the test's window, the
        # window manager's stand-in): the screensaver sets none.
        icon = e2e.window_icon(display, window)
        assert icon is None or not e2e.is_logo_icon(icon), "the screensaver set its icon on a window not its own"
        if window != "root":
            e2e.xdotool(display, "key", "--window", window, "Escape", "alt+Return")
        time.sleep(143 / 70 + 0.3)
        assert proc.poll() is None, "the screensaver ended by itself (%s)" % proc.returncode
        asked = time.monotonic()
        proc.terminate()
        out, err = proc.communicate(timeout=5)
        elapsed = time.monotonic() - asked
    finally:
        proc.kill()
        proc.wait()
    assert proc.returncode == 0, "exit status %d: %s" % (proc.returncode, err)
    assert out == b"" and err == b"", (out, err)
    assert elapsed < e2e.AT_ONCE, "SIGTERM took %.3f s" % elapsed
    return elapsed


def start_screensaver(display, window_id, **env):
    return subprocess.Popen([e2e.INTRO, "--window-id", str(window_id)], env=e2e.x_env(display, **env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def stopped_by_each_signal(display):
    """SIGTERM is how a screensaver's owner ends it: 0; any other stop
    signal is an interruption like any other: 128 + the signal."""
    foreign = ForeignWindow(display, 320, 240)
    try:
        for name, status in [("SIGTERM", 0), ("SIGINT", 130), ("SIGHUP", 129), ("SIGQUIT", 131)]:
            proc = start_screensaver(display, foreign.id)
            try:
                time.sleep(0.7)
                assert proc.poll() is None, "the screensaver ended by itself (%s)" % proc.returncode
                proc.send_signal(getattr(signal, name))
                out, err = proc.communicate(timeout=5)
            finally:
                proc.kill()
                proc.wait()
            assert (proc.returncode, out, err) == (status, b"", b""), (name, proc.returncode, out, err)
    finally:
        foreign.close()


def owner_destroys_the_window(display):
    """The window going away ends the screensaver at once with 0 and no
    word, whether its owner just destroys it or (as XScreenSaver does)
    sends SIGTERM along: the frame being drawn then goes to a window that
    is gone, which is no error."""
    for with_sigterm in (False, True):
        foreign = ForeignWindow(display, 640, 480)
        proc = start_screensaver(display, foreign.id)
        try:
            time.sleep(1.0)
            foreign.close()
            gone = time.monotonic()
            if with_sigterm:
                proc.terminate()
            out, err = proc.communicate(timeout=5)
            elapsed = time.monotonic() - gone
        finally:
            proc.kill()
            proc.wait()
        case = "destroyed%s" % (" with SIGTERM" if with_sigterm else "")
        assert (proc.returncode, out, err) == (0, b"", b""), (case, proc.returncode, out, err)
        assert elapsed < e2e.AT_ONCE, "%s: the screensaver took %.3f s to end" % (case, elapsed)


def unusable_windows(display):
    """A window id that names no window (here one destroyed before the
    start), or an input-only window, which nothing can be drawn on, from
    --window-id or from XScreenSaver: one line and 1 at once, not Xlib's
    report of the failed request, nor one of every frame's failing
    drawing."""
    # The input-only one first: a window destroyed with its connection
    # closed leaves its id to the next connection's first window.
    input_only = ForeignWindow(display, 64, 64, input_only=True)
    missing = ForeignWindow(display, 64, 64)
    missing.close()
    try:
        for window, said in [(missing.id, "intro: no window %#x on the display\n" % missing.id),
                             (input_only.id, "intro: window %#x is input-only, nothing can be drawn on it\n"
                              % input_only.id)]:
            for args, env in [(["--window-id", hex(window)], {}), (["--root"], {"XSCREENSAVER_WINDOW": str(window)})]:
                started = time.monotonic()
                result = subprocess.run([e2e.INTRO, *args], env=e2e.x_env(display, **env), stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=10)
                elapsed = time.monotonic() - started
                assert (result.returncode, result.stdout, result.stderr.decode()) == (1, b"", said), (args, env, result)
                assert elapsed < e2e.AT_ONCE + 1, "%s: took %.3f s" % (said.strip(), elapsed)
    finally:
        input_only.close()


def server_killed_under_root():
    """The X server gone under intro --root (on an Xvfb of its own): the
    display lost, 1 and its one line."""
    xvfb, display = e2e.start_xvfb()
    try:
        proc = subprocess.Popen([e2e.INTRO, "--root"], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            time.sleep(1.0)
            assert proc.poll() is None, "the screensaver ended by itself (%s)" % proc.returncode
            xvfb.kill()
            out, err = proc.communicate(timeout=5)
        finally:
            proc.kill()
            proc.wait()
    finally:
        xvfb.kill()
        xvfb.wait()
    said = "intro: lost the display: the connection to it broke\n"
    assert (proc.returncode, out, err.decode()) == (1, b"", said), (proc.returncode, out, err)


def test_screensaver(display, _frames):
    foreign = ForeignWindow(display, 800, 480)
    try:
        # 800x480 shows a 640x480 picture at 4:3, 80 pixels in.
        by_id = play_as_screensaver(display, ["--window-id", str(foreign.id)], {}, str(foreign.id), 80, 640)
        by_environment = play_as_screensaver(display, ["-root"], {"XSCREENSAVER_WINDOW": hex(foreign.id)},
                                             str(foreign.id), 80, 640)
    finally:
        foreign.close()
    on_root = play_as_screensaver(display, ["--root"], {}, "root", 0, SCREEN[0])
    stopped_by_each_signal(display)
    owner_destroys_the_window(display)
    unusable_windows(display)
    server_killed_under_root()
    return ("--window-id, $XSCREENSAVER_WINDOW, the root window; SIGTERM ended them in %.3f, %.3f, %.3f s; "
            "each stop signal's status; the window destroyed under it, missing or input-only; the server killed"
            % (by_id, by_environment, on_root))


def test_under_xscreensaver(display, _frames):
    """Debian's XScreenSaver runs intro --root as its hack: the picture on
    the screen, and on deactivation the hack ended without a word. XScreenSaver
    launches no hacks as root, so as root it runs as nobody."""
    home = tempfile.mkdtemp(prefix="intro-xscreensaver-")
    try:
        os.chmod(home, 0o777)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write("mode: one\nselected: 0\nprograms: intro --root\nsplash: False\nlock: False\n"
                    "fade: False\nunfade: False\ntimeout: 0:30:00\ndpmsEnabled: False\n")
        log = os.path.join(home, "log")
        user = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
        # A copy that nobody can reach wherever the build tree is.
        bin_dir = os.path.join(home, "bin")
        os.mkdir(bin_dir)
        os.chmod(bin_dir, 0o755)
        shutil.copy(e2e.INTRO, os.path.join(bin_dir, "intro"))
        path = bin_dir + ":" + os.environ["PATH"]
        env = ["env", "HOME=" + home, "DISPLAY=" + display, "PATH=" + path]

        def command(*args):
            return subprocess.run(user + env + ["xscreensaver-command", *args], capture_output=True, text=True,
                                  timeout=10)

        def wait_for_log(text, timeout=10):
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if os.path.exists(log) and text in open(log, errors="replace").read():
                    return
                time.sleep(0.1)
            raise AssertionError("XScreenSaver's log never said %r" % text)

        daemon = subprocess.Popen(user + env + ["xscreensaver", "--no-splash", "--verbose", "--log", log],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while command("-time").returncode != 0:
                assert time.monotonic() < deadline, "XScreenSaver did not start"
                time.sleep(0.2)
            assert command("-activate").returncode == 0
            wait_for_log('forked "intro --root"')
            time.sleep(1.5)
            e2e.await_picture(lambda: e2e.screenshot(display, "root"), 0, SCREEN[0])
            assert command("-deactivate").returncode == 0
            wait_for_log("(intro)")
            time.sleep(1.0)
            command("-exit")
            daemon.wait(timeout=10)
        finally:
            daemon.kill()
            daemon.wait()
        said = open(log, errors="replace").read()
        for bad in ["X Error", "intro:", "abnormally", "crashed"]:
            assert bad not in said, "XScreenSaver's log: %r" % said[said.find(bad) - 200:said.find(bad) + 200]
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return "played as XScreenSaver's hack%s, ended quietly" % (" (as nobody)" if user else "")


def start_window_manager(display):
    wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", "/dev/null"], env=e2e.x_env(display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:  # openbox claims the screen with a property on the root window
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=e2e.x_env(display),
                               capture_output=True, text=True).stdout
        if "window id" in found:
            return wm
        time.sleep(0.05)
    raise RuntimeError("openbox did not start")


def main():
    global SANITIZED
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--sanitized"]):
        sys.exit(__doc__)
    e2e.INTRO, e2e.RECORD = sys.argv[1], sys.argv[2]
    SANITIZED = bool(sys.argv[3:])
    if SANITIZED:
        e2e.AT_ONCE += 0.5
    frames = recorded_frames()
    xvfb, display = e2e.start_xvfb()
    wm = None
    try:
        wm = start_window_manager(display)
        tests = [test_help_version_and_bad_options, test_fit_modes_pixel_by_pixel, test_fit_without_shared_memory,
                 test_fullscreen_and_alt_enter, test_screensaver]
        if not SANITIZED:
            # SDL's renderer stretches 960x720 with its own rounding.
            tests.insert(2, test_every_shot_one_whole_frame)
            # A sanitized intro as another user's hack would need its sanitizers' settings.
            tests.append(test_under_xscreensaver)
        return e2e.run_tests(tests, display, frames)
    finally:
        if wm:
            wm.terminate()
            wm.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
