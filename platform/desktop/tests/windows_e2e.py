#!/usr/bin/env python3
"""End-to-end tests of intro.exe under Wine, against the Linux build.

The caller provides the X server (DISPLAY) and the Wine prefix (WINEPREFIX),
made in that order (scripts/test.d/70-windows.sh). Checks that intro.exe
imports only Windows' own DLLs and is a console program; that its window
appears with stripes and the logo at 4:3; Escape to exit after the credit
line's 143 frames; the end screen on stdout, through a file and a pipe, byte
for byte what the Linux intro writes, in each colour mode; the close button;
and SIGINT to the Wine process (Ctrl+C): 130 and the end screen; with
standard output not a console, the end screen in the window; started as
Explorer starts it, its own console's window hidden; and command lines that
end before any window (status and message).

usage: windows_e2e.py INTRO_EXE OBJDUMP LINUX_INTRO LINUX_INTRO_RECORD
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as linux  # noqa: E402  (the helpers of the Linux tests)

INTRO = OBJDUMP = LINUX_INTRO = None
# Wine adds to the Linux build's times: its start and the window's
# appearance, and the process's exit through wineserver.
WINE_EXIT = 0.6
WINDOWS_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                "oleaut32.dll", "shell32.dll", "user32.dll", "version.dll", "winmm.dll", "setupapi.dll",
                "dinput8.dll", "uuid.dll", "d3d9.dll", "dxgi.dll"}
MODES = {"truecolor": {"COLORTERM": "truecolor"}, "16": {}, "none": {"NO_COLOR": "1"}}


def test_imports(_display, _page):
    dump = subprocess.run([OBJDUMP, "-p", INTRO], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    assert dlls and dlls <= WINDOWS_DLLS, "imports beyond Windows' own DLLs: %s" % sorted(dlls - WINDOWS_DLLS)
    assert "(Windows CUI)" in dump, "intro.exe is not a console program"
    return "imports " + ", ".join(sorted(dlls))


# Command lines that end before any window: the arguments, the status and
# the first line on stderr.
COMMAND_LINES = [
    # An argument beyond the ANSI code page, named back whole in UTF-8.
    (["конец終わり"], 2, "intro: unexpected argument 'конец終わり'"),
    # Options of play inside a terminal, which Windows has not: refused,
    # not ignored while the intro plays.
    (["--bps", "300"], 2, "intro: playing inside a terminal is not supported on this system"),
    (["--stats"], 2, "intro: playing inside a terminal is not supported on this system"),
    (["--terminal=16"], 2, "intro: playing inside a terminal is not supported on this system"),
]


def test_command_lines(display, _page):
    """stderr through a file: Wine's helper processes would hold a pipe
    open for seconds after the program's end."""
    err_path = os.path.join(linux.WORK, "windows-stderr")
    for args, status, line in COMMAND_LINES:
        with open(err_path, "wb") as err_file:
            done = subprocess.run(["wine", INTRO, *args], env=linux.x_env(display), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err_file, timeout=60)
        with open(err_path, "rb") as f:
            err = f.read().decode("utf-8", errors="replace")
        assert (done.returncode, err.split("\r\n")[0]) == (status, line), "%s: status %d, stderr %r" % (
            args, done.returncode, err[:300])
    return "%d command lines" % len(COMMAND_LINES)


def start(display, stdout, *args, **env):
    """intro.exe with the end screen on stdout, unless args say otherwise."""
    return subprocess.Popen(["wine", INTRO, *(args or ("--end-screen", "terminal"))], env=linux.x_env(display, **env),
                            stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE)


def client_area(shot):
    """The 960x720 client area of the window Wine decorates itself (the
    prefix's windows are unmanaged): borders alike left, right and below,
    the caption above."""
    width, height, rgb = shot
    border = (width - 960) // 2
    top = height - border - 720
    assert border >= 0 and top >= 0, "the window is %dx%d" % (width, height)
    rows = [rgb[3 * ((top + y) * width + border):3 * ((top + y) * width + border + 960)] for y in range(720)]
    return 960, 720, b"".join(rows)


def linux_end_screen(display, page, mode):
    """What the Linux intro writes for the colour mode, closed at once."""
    proc = subprocess.Popen([LINUX_INTRO, "--end-screen", "terminal"], env=linux.x_env(display, **MODES[mode]),
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        window = linux.find_window(display)
        linux.send_close_request(display, window)
        out, _ = proc.communicate(timeout=10)
    finally:
        proc.kill()
    assert proc.returncode == 0 and out == linux.terminal_text(page, mode), "the Linux intro's end screen"
    return out


def test_window_escape_and_end_screen(display, page):
    expected = linux_end_screen(display, page, "truecolor")
    out_path = os.path.join(linux.WORK, "windows-stdout")
    with open(out_path, "wb") as out_file:
        started = time.monotonic()
        proc = start(display, out_file, **MODES["truecolor"])
        try:
            window = linux.find_window(display, timeout=30)
            appeared = time.monotonic() - started
            # The first frames may not be out yet under Wine.
            shot = linux.await_picture(lambda: client_area(linux.screenshot(display, window)), 0, 960, tries=20)
            # 4:3 in a 4:3 window: the picture reaches every edge, no bars.
            for x, y in [(0, 0), (959, 0), (0, 719), (959, 719)]:
                assert linux.pixel(shot, x, y) in (linux.STRIPE, linux.BLACK)
            assert any(linux.pixel(shot, x, 0) == linux.STRIPE for x in range(4)), "a bar above the picture"
            assert any(linux.pixel(shot, x, 719) == linux.STRIPE for x in range(4)), "a bar below the picture"
            before = time.monotonic()
            linux.xdotool(display, "key", "--window", window, "Escape")
            after = time.monotonic()
            status = proc.wait(timeout=20)
            exited = time.monotonic()
            err = proc.stderr.read().decode(errors="replace")
        finally:
            proc.kill()
    with open(out_path, "rb") as f:
        out = f.read()
    assert status == 0, "exit status %d: %s" % (status, err)
    assert exited - before >= 142 * linux.FRAME, "exit %.3f s after Escape" % (exited - before)
    assert exited - after <= 143 * linux.FRAME + WINE_EXIT, "exit %.3f s after Escape" % (exited - after)
    assert out == expected, "stdout in a file is not the Linux intro's end screen in 24-bit colour"
    return "window after %.1f s; Escape to exit %.3f to %.3f s (143 frames are %.3f s)" % (
        appeared, exited - after, exited - before, 143 * linux.FRAME)


def stop_while_playing(display, stop, **env):
    """intro.exe with stdout on a pipe, stopped a second into the run.
    The time is to the process's end: Wine's helper processes (explorer.exe
    for the desktop) hold the pipes open for some seconds more, so the
    output is read after it. The end screen fits in a pipe's buffer."""
    proc = start(display, subprocess.PIPE, **env)
    try:
        window = linux.find_window(display, timeout=30)
        time.sleep(1.0)
        asked = time.monotonic()
        stop(proc, window)
        proc.wait(timeout=20)
        elapsed = time.monotonic() - asked
        out, err = proc.communicate(timeout=20)
    finally:
        proc.kill()
    return proc.returncode, out, err.decode(errors="replace"), elapsed


def test_close_button(display, page):
    expected = linux_end_screen(display, page, "none")
    status, out, err, elapsed = stop_while_playing(
        display, lambda proc, window: linux.send_close_request(display, window), **MODES["none"])
    assert status == 0, "exit status %d: %s" % (status, err)
    assert elapsed < linux.AT_ONCE + WINE_EXIT, "closing took %.3f s" % elapsed
    assert out == expected, "stdout through a pipe is not the Linux intro's end screen without colours"
    return "closed in %.3f s" % elapsed


def test_interrupt(display, page):
    expected = linux_end_screen(display, page, "16")
    status, out, err, elapsed = stop_while_playing(
        display, lambda proc, window: proc.send_signal(signal.SIGINT), **MODES["16"])
    assert status == 130, "exit status %d: %s" % (status, err)
    assert elapsed < linux.AT_ONCE + WINE_EXIT, "SIGINT took %.3f s" % elapsed
    assert out == expected, "stdout through a pipe is not the Linux intro's end screen in 16 colours"
    return "ended in %.3f s" % elapsed


def test_end_screen_in_window(display, _page):
    """Standard output not a console (as for a program started from
    Explorer): the window shows the end screen in the text mode, exactly
    intro-record's picture of it, until a key; nothing is written."""
    shown, hidden = linux.text_mode_pictures()
    proc = start(display, subprocess.PIPE, "--end-screen", "auto", NO_COLOR="1")
    try:
        window = linux.find_window(display, timeout=30)
        time.sleep(0.5)
        linux.xdotool(display, "key", "--window", window, "Escape")
        deadline, dots = time.monotonic() + 15, None
        while time.monotonic() < deadline:
            dots = linux.dots_of(client_area(linux.screenshot(display, window)))
            if dots in (shown, hidden):
                break
            time.sleep(0.1)
        assert dots in (shown, hidden), "the window never showed the end screen (%d bytes differ)" % sum(
            a != b for a, b in zip(dots, shown))
        assert proc.poll() is None, "the intro ended before a key"
        linux.xdotool(display, "keydown", "--window", window, "a")
        out, err = proc.communicate(timeout=20)
    finally:
        proc.kill()
    assert proc.returncode == 0, "exit status %d: %s" % (proc.returncode, err.decode(errors="replace"))
    assert out == b"", "stdout %r" % out[:200]
    return "the end screen in the window, a key ended it"


def test_own_console(display, _page):
    """Started as Explorer starts it, with a console of its own (wine
    start): that console's window is hidden, not left standing empty beside
    the intro's; the close button ends the run with 0."""
    proc = subprocess.Popen(["wine", "start", "/wait", "/unix", INTRO], env=linux.x_env(display),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = linux.find_window(display, timeout=30)
        # As in stop_while_playing: a close request much earlier may be lost.
        time.sleep(1.0)
        console = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"intro\.exe$"],
                                 env=linux.x_env(display), capture_output=True, text=True).stdout.split()
        linux.send_close_request(display, window)
        proc.wait(timeout=20)
    finally:
        proc.kill()
    assert console == [], "the program's own console window is shown"
    assert proc.returncode == 0, "exit status %d: %s" % (proc.returncode, proc.stderr.read().decode(errors="replace"))
    return "its console hidden, closed with 0"


def main():
    global INTRO, OBJDUMP, LINUX_INTRO
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    INTRO, OBJDUMP, LINUX_INTRO, linux.RECORD = sys.argv[1:5]
    display = os.environ["DISPLAY"]
    page = linux.recorded_page()
    return linux.run_tests([test_imports, test_command_lines, test_window_escape_and_end_screen, test_close_button, test_interrupt,
                            test_end_screen_in_window, test_own_console], display, page)


if __name__ == "__main__":
    sys.exit(main())
