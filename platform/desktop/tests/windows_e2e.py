#!/usr/bin/env python3
"""End-to-end tests of intro.exe under Wine, against the Linux build.

The caller provides the X server (DISPLAY) and the Wine prefix (WINEPREFIX),
made in that order (scripts/test.d/70-windows.sh). Checks that intro.exe
imports only Windows' own DLLs and is a console program; that its window
appears with stripes and the logo at 4:3; Escape to exit after the credit
line's 143 frames; the end screen on stdout, through a file and a pipe, byte
for byte what the Linux intro writes but for Windows' line ends, in each
colour mode; the close button;
and SIGINT to the Wine process (Ctrl+C): 130 and the end screen; with
standard output not a console, the end screen in the window; started as
Explorer starts it, its own console's window hidden; command lines that
end before any window (status and message); both programs' resources (the
icon, the version, the manifest), the window's icon, /? and the line ends
of both streams; the window at 125, 150 and 200 % scaling; and README.txt's
examples, run as written in the unpacked folder.

usage: windows_e2e.py INTRO_EXE OBJDUMP LINUX_INTRO LINUX_INTRO_RECORD LINUX_INTRO_ICON
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as linux  # noqa: E402  (the helpers of the Linux tests)

INTRO = OBJDUMP = LINUX_INTRO = LINUX_ICON = None
# Wine adds to the Linux build's times: its start and the window's
# appearance, and the process's exit through wineserver.
WINE_EXIT = 0.6
WINDOWS_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                "oleaut32.dll", "shell32.dll", "user32.dll", "version.dll", "winmm.dll", "setupapi.dll",
                "dinput8.dll", "uuid.dll", "d3d9.dll", "dxgi.dll"}
MODES = {"truecolor": {"COLORTERM": "truecolor"}, "16": {}, "none": {"NO_COLOR": "1"}}


def windows_lines(text):
    """The Linux program's output as the Windows one writes it."""
    return text.replace(b"\n", b"\r\n")


def crunch_exe():
    return os.path.join(os.path.dirname(INTRO), "intro-crunch.exe")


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
    # /? is a file name nowhere on Windows: asked with another argument, as
    # --help would be, it is a bad command line.
    (["/?", "extra"], 2, "intro: unexpected argument 'extra'"),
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
        assert err.count("\n") == err.count("\r\n") >= 1, "%s: stderr's line ends: %r" % (args, err[:300])
    return "%d command lines" % len(COMMAND_LINES)


def start(display, stdout, *args, **env):
    """intro.exe with the end screen on stdout, unless args say otherwise."""
    return subprocess.Popen(["wine", INTRO, *(args or ("--end-screen", "terminal"))], env=linux.x_env(display, **env),
                            stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE)


def client_area(shot, client_width=960, client_height=720):
    """The client area of the window Wine decorates itself (the prefix's
    windows are unmanaged): borders alike left, right and below, the
    caption above."""
    width, height, rgb = shot
    border = (width - client_width) // 2
    top = height - border - client_height
    assert border >= 0 and top >= 0, "the window is %dx%d" % (width, height)
    rows = [rgb[3 * ((top + y) * width + border):3 * ((top + y) * width + border + client_width)]
            for y in range(client_height)]
    return client_width, client_height, b"".join(rows)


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
    assert proc.returncode == 0, "the Linux intro: exit status %d" % proc.returncode
    linux.assert_end_screen(out, page, mode, "the Linux intro's stdout")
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
    assert out == windows_lines(expected), "stdout in a file is not the Linux intro's end screen in 24-bit colour"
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
    assert out == windows_lines(expected), "stdout through a pipe is not the Linux intro's end screen without colours"
    return "closed in %.3f s" % elapsed


def test_interrupt(display, page):
    expected = linux_end_screen(display, page, "16")
    status, out, err, elapsed = stop_while_playing(
        display, lambda proc, window: proc.send_signal(signal.SIGINT), **MODES["16"])
    assert status == 130, "exit status %d: %s" % (status, err)
    assert elapsed < linux.AT_ONCE + WINE_EXIT, "SIGINT took %.3f s" % elapsed
    assert out == windows_lines(expected), "stdout through a pipe is not the Linux intro's end screen in 16 colours"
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


def resource(exe, kind, name="1"):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%s" % kind, "--name=%s" % name, exe],
                          capture_output=True, check=True, timeout=60).stdout


def version_strings(block):
    """The StringFileInfo values of a VS_VERSIONINFO resource: each entry
    is a key and its value, both UTF-16 ended by a 0, padded to 4 bytes."""
    text = block.decode("utf-16-le", errors="replace")
    return dict(re.findall(r"(CompanyName|FileDescription|FileVersion|InternalName|LegalCopyright|"
                           r"OriginalFilename|ProductName|ProductVersion)\x00+([^\x00]+)\x00", text))


def rgba_of(picture):
    return subprocess.run(["convert", picture, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                          timeout=60).stdout


def test_resources(_display, _page):
    """Both programs carry the icon, every entry exactly intro-icon's
    picture of that size; the version information, of the project's
    version; and the manifest: UTF-8 and each monitor's scaling."""
    version = subprocess.run([LINUX_INTRO, "--version"], capture_output=True, text=True, check=True).stdout.split()[1]
    work = tempfile.mkdtemp(prefix="intro-windows-icons-")
    try:
        subprocess.run([LINUX_ICON, work, "intro"], check=True, timeout=60)
        for exe, program in ((INTRO, "intro"), (crunch_exe(), "intro-crunch")):
            ico = os.path.join(work, program + ".ico")
            with open(ico, "wb") as f:
                f.write(subprocess.run(["wrestool", "-x", "--type=14", exe], capture_output=True, check=True).stdout)
            listed = subprocess.run(["icotool", "-l", ico], capture_output=True, text=True, check=True).stdout
            sizes = sorted(int(n) for n in re.findall(r"--width=(\d+)", listed))
            assert sizes == [16, 22, 24, 32, 48, 64, 128, 256], "%s: icon sizes %s" % (program, sizes)
            extracted = os.path.join(work, program)
            os.makedirs(extracted)
            subprocess.run(["icotool", "-x", "-o", extracted, ico], check=True)
            for picture in os.listdir(extracted):
                size = int(re.search(r"_(\d+)x\d+x32\.png$", picture).group(1))
                theirs = os.path.join(work, "%dx%d" % (size, size), "apps", "intro.png")
                assert rgba_of(os.path.join(extracted, picture)) == rgba_of(theirs), \
                    "%s: the %d px icon is not intro-icon's" % (program, size)
            strings = version_strings(resource(exe, 16))
            expected = {"ProductName": "7k7 Intro", "ProductVersion": version, "FileVersion": version,
                        "OriginalFilename": program + ".exe", "InternalName": program}
            assert {k: strings.get(k) for k in expected} == expected, "%s: version strings %s" % (program, strings)
            assert strings.get("FileDescription") and "Copyright" in strings.get("LegalCopyright", ""), strings
            settings = {element.tag.split("}")[1]: element.text.strip()
                        for element in ElementTree.fromstring(resource(exe, 24)).iter()
                        if "WindowsSettings" in element.tag}
            assert settings == {"activeCodePage": "UTF-8", "dpiAware": "true/pm",
                                "dpiAwareness": "PerMonitorV2, PerMonitor"}, "%s: manifest %s" % (program, settings)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return "icons 16 to 256 px of intro-icon, version %s, UTF-8 and per-monitor scaling" % version


def wine_output(*args, cwd=None):
    """A program's status, stdout and stderr, both through files (see
    test_command_lines)."""
    paths = [os.path.join(linux.WORK, name) for name in ("windows-out", "windows-err")]
    with open(paths[0], "wb") as out, open(paths[1], "wb") as err:
        done = subprocess.run(["wine", *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=60)
    streams = []
    for path in paths:
        with open(path, "rb") as f:
            streams.append(f.read())
    return done.returncode, streams[0], streams[1]


def test_help_and_line_ends(_display, _page):
    """/? is --help in both programs; their stdout and stderr end every
    line in "\r\n"."""
    for exe in (INTRO, crunch_exe()):
        name = os.path.basename(exe)
        help_text = wine_output(exe, "--help")
        assert help_text[0] == 0 and help_text[1].count(b"\n") > 10, "%s --help: %r" % (name, help_text)
        assert wine_output(exe, "/?") == help_text, "%s /? is not --help" % name
        status, out, err = wine_output(exe, "--no-such-option")
        assert status == 2 and out == b"", "%s: status %d" % (name, status)
        for stream, text in (("stdout of --help", help_text[1]), ("stderr", err)):
            assert text.count(b"\n") == text.count(b"\r\n") > 10, "%s's %s: %r" % (name, stream, text[:200])
    return "/? as --help, \\r\\n on stdout and stderr of both"


def test_no_display(_display, _page):
    """Without an X display for Wine: 1 and the reason in words, not the
    stale system error SDL would append."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    err_path = os.path.join(linux.WORK, "windows-stderr")
    with open(err_path, "wb") as err_file:
        done = subprocess.run(["wine", INTRO], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err_file, timeout=60)
    with open(err_path, "rb") as f:
        err = f.read().decode(errors="replace")
    line = "intro: cannot open a display: Wine made no window: DISPLAY is not set, so it has no X display\r\n"
    assert (done.returncode, err) == (1, line), "status %d, stderr %r" % (done.returncode, err)
    return "1 and %r" % line.strip()

def test_window_icon(display, _page):
    """The window shows the program's own icon, the picture intro-icon
    draws at the size Windows asks for (32 px at 100 %)."""
    work = tempfile.mkdtemp(prefix="intro-windows-icon-")
    proc = start(display, subprocess.DEVNULL)
    try:
        subprocess.run([LINUX_ICON, work, "intro"], check=True, timeout=60)
        window = linux.find_window(display, timeout=30)
        icon = linux.window_icon(display, window)
        linux.send_close_request(display, window)
        proc.wait(timeout=20)
        expected = rgba_of(os.path.join(work, "32x32", "apps", "intro.png"))
    finally:
        proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    assert icon is not None and icon[:2] == (32, 32), "the window's icon: %s" % (icon and icon[:2],)
    assert bytes(v for pixel in icon[2] for v in pixel) == expected, "the window's icon is not intro-icon's 32 px one"
    return "the window's icon is intro-icon's at 32 px"


def set_scaling(dpi):
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], capture_output=True, check=True, timeout=60)


def crisp_stripe_rows(shot):
    """The rows that are the bare stripes drawn crisp: 320 runs of stripe
    and black by turns, each as wide as a frame pixel (the window's width
    over 320, rounded down or up): no blended pixel at any edge."""
    width, height, rgb = shot
    narrow, wide = width // 320, -(-width // 320)
    crisp = 0
    for y in range(height):
        row = rgb[3 * width * y:3 * width * (y + 1)]
        runs, x = [], 0
        while x < width:
            colour, start = row[3 * x:3 * x + 3], x
            while x < width and row[3 * x:3 * x + 3] == colour:
                x += 1
            runs.append((tuple(colour), x - start))
        crisp += (len(runs) == 320 and all(colour == (linux.STRIPE, linux.BLACK)[i % 2] and narrow <= n <= wide
                                           for i, (colour, n) in enumerate(runs)))
    return crisp


def test_display_scaling(display, _page):
    """At 125, 150 and 200 % (Wine's LogPixels) the window is as large as
    960x720 at 100 %, and its pixels are crisp: a fifth of the rows are the
    bare stripes with sharp edges, and the picture holds no more colours
    than the palette has (a stretched and smoothed one would blend them)."""
    seen = []
    try:
        for dpi in (120, 144, 192):
            set_scaling(dpi)
            width, height = 960 * dpi // 96, 720 * dpi // 96
            proc = start(display, subprocess.DEVNULL)
            try:
                window = linux.find_window(display, timeout=30)
                for _ in range(20):
                    time.sleep(0.3)
                    shot = client_area(linux.screenshot(display, window), width, height)
                    if crisp_stripe_rows(shot) >= height // 5:
                        break
                crisp = crisp_stripe_rows(shot)
                colours = {shot[2][i:i + 3] for i in range(0, len(shot[2]), 3)}
                linux.send_close_request(display, window)
                proc.wait(timeout=20)
            finally:
                proc.kill()
            assert crisp >= height // 5, "%d dpi: %d of %d rows crisp stripes" % (dpi, crisp, height)
            assert len(colours) <= 256, "%d dpi: %d colours in the picture" % (dpi, len(colours))
            seen.append("%d %%: %dx%d, %d crisp stripe rows, %d colours" % (dpi * 100 // 96, width, height, crisp,
                                                                            len(colours)))
    finally:
        set_scaling(96)
    return "; ".join(seen)


def test_readme_examples(_display, _page):
    """Every command line README.txt shows (an indented line that starts
    with a program of the folder) runs as written in a copy of the unpacked
    folder; the end screen's source comes back from .ans unchanged."""
    folder = os.path.dirname(INTRO)
    with open(os.path.join(folder, "README.txt"), encoding="utf-8") as f:
        commands = [line.strip() for line in f if re.match(r"\s+intro(-crunch)?\.exe ", line)]
    assert len(commands) >= 2, commands
    work = tempfile.mkdtemp(prefix="intro-windows-readme-")
    try:
        copy = os.path.join(work, "folder")
        shutil.copytree(folder, copy)
        for command in commands:
            args = shlex.split(command)
            status, out, err = wine_output(os.path.join(copy, args[0]), *args[1:], cwd=copy)
            assert status == 0, "%r: status %d, %r" % (command, status, err[:300])
        with open(os.path.join(copy, "end_screen_picture.inc"), "rb") as f, \
                open(os.path.join(folder, "end_screen_picture.inc"), "rb") as g:
            assert f.read() == g.read(), "the end screen's source did not come back from .ans unchanged"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return "%d examples: %s" % (len(commands), "; ".join(commands))


def main():
    global INTRO, OBJDUMP, LINUX_INTRO, LINUX_ICON
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    INTRO, OBJDUMP, LINUX_INTRO, linux.RECORD, LINUX_ICON = sys.argv[1:6]
    display = os.environ["DISPLAY"]
    page = linux.recorded_page()
    return linux.run_tests([test_imports, test_command_lines, test_window_escape_and_end_screen, test_close_button, test_interrupt,
                            test_end_screen_in_window, test_own_console, test_resources, test_help_and_line_ends,
                            test_no_display, test_window_icon, test_display_scaling, test_readme_examples], display, page)


if __name__ == "__main__":
    sys.exit(main())
