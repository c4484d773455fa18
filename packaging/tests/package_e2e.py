#!/usr/bin/env python3
"""The installed intro: cmake --install into a staging folder and checks of
what it puts there (the manual pages through man --warnings, the desktop
entry through desktop-file-validate, the metainfo through appstreamcli, the
icons), then the Debian package: lintian accepts it without errors, dpkg -i
installs it, intro runs from PATH under Xvfb, man intro shows its page, and
dpkg -r removes every file it installed.

usage: package_e2e.py BUILD_DIR
"""
import configparser
import contextlib
import glob
import gzip
import os
import re
import signal
import socket
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../platform/desktop/tests"))
import desktop_e2e as e2e  # noqa: E402  (the X server and the window)

APP_ID = "net.bbs7k7.intro"
PACKAGE = "intro7k7"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
MANUALS = ["man6/intro.6.gz", "man1/intro-record.1.gz", "man1/intro-crunch.1.gz", "man1/intro-serve.1.gz"]
PROGRAMS = ["intro", "intro-record", "intro-crunch", "intro-serve"]
UNITS = ["/lib/systemd/system/intro-serve.socket", "/lib/systemd/system/intro-serve.service"]
ENABLED_LINK = "/etc/systemd/system/sockets.target.wants/intro-serve.socket"
SSH_EXAMPLE = "share/doc/%s/examples/sshd-intro.conf" % PACKAGE


def sh(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 120), **kw)


def png_header(path):
    """Width, height, colour type of a PNG file."""
    with open(path, "rb") as f:
        head = f.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    width, height = struct.unpack(">II", head[16:24])
    return width, height, head[25]


def test_staged_install(build, work):
    stage = os.path.join(work, "stage")
    result = sh("cmake", "--install", build, "--prefix", "/usr", env=dict(os.environ, DESTDIR=stage))
    assert result.returncode == 0, result.stderr
    usr = os.path.join(stage, "usr")
    for program in PROGRAMS:
        assert os.access(os.path.join(usr, "bin", program), os.X_OK), program
    check_units(stage, "lib/systemd/system", "/usr/bin/intro-serve")
    for page in MANUALS:
        path = os.path.join(usr, "share/man", page)
        with gzip.open(path) as f:
            assert f.read(4) == b".TH ", page
        checked = sh("man", "--warnings", "-l", path, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        assert checked.returncode == 0 and checked.stderr == "", (page, checked.stderr)
        assert "EXIT STATUS" in checked.stdout, page
    desktop = os.path.join(usr, "share/applications", APP_ID + ".desktop")
    checked = sh("desktop-file-validate", desktop)
    assert checked.returncode == 0 and checked.stdout + checked.stderr == "", checked.stdout + checked.stderr
    metainfo = os.path.join(usr, "share/metainfo", APP_ID + ".metainfo.xml")
    checked = sh("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    provided = [b.text for b in ElementTree.parse(metainfo).getroot().iter("binary")]
    assert sorted(provided) == sorted(PROGRAMS), "the metainfo provides %s" % provided
    check_metainfo(ElementTree.parse(metainfo).getroot(), usr)
    check_licence(os.path.join(usr, "share/doc", PACKAGE, "copyright"))
    # The example for sshd as it is kept (ssh_e2e.py runs it), naming the
    # intro where the package puts it.
    with open(os.path.join(usr, SSH_EXAMPLE)) as installed, open(
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "../ssh/sshd-intro.conf")) as kept:
        example = installed.read()
        assert example == kept.read(), "the installed sshd example differs"
    assert "ForceCommand /usr/bin/intro --terminal\n" in example, "the sshd example does not force /usr/bin/intro"
    # Every file of the package's own folder is named in intro(6).
    page = sh("man", "-l", os.path.join(usr, "share/man/man6/intro.6.gz"),
              env=dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")).stdout
    for name in os.listdir(os.path.join(usr, "share", PACKAGE)):
        assert "/usr/share/%s/%s" % (PACKAGE, name) in page, "intro(6) does not name %s" % name
    hack = ElementTree.parse(os.path.join(usr, "share/xscreensaver/config/intro.xml")).getroot()
    assert hack.tag == "screensaver" and hack.get("name") == "intro", hack.attrib
    assert hack.find("command").get("arg") == "--root"
    for size in ICON_SIZES:
        icon = os.path.join(usr, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
        assert png_header(icon) == (size, size, 6), (icon, png_header(icon))  # RGBA
    return ("%d programs, %d manual pages, systemd units, desktop entry, metainfo, %d icons, XScreenSaver entry, "
            "sshd example") % (
        len(PROGRAMS), len(MANUALS), len(ICON_SIZES))


def check_metainfo(root, usr):
    """The metainfo's licences, home page, developer and screenshot: the
    picture the package installs, of the size the metainfo gives."""
    assert root.findtext("project_license") == "MIT" and root.findtext("metadata_license") == "CC0-1.0"
    assert root.findtext("url[@type='homepage']", "").startswith("https://"), "no home page"
    assert root.findtext("developer/name") == root.findtext("developer_name") == "the 7k7 intro developers"
    image = root.find("screenshots/screenshot[@type='default']/image")
    assert image is not None and image.text.startswith("https://"), "no screenshot"
    shot = os.path.join(usr, "share", PACKAGE, os.path.basename(image.text))
    assert png_header(shot)[:2] == (int(image.get("width")), int(image.get("height"))), shot


def check_licence(copyright_file):
    """The copyright file in Debian's machine-readable form: every file under
    the Expat (MIT) licence, its text word for word that of LICENSE."""
    with open(copyright_file) as f:
        paragraphs = f.read().split("\n\n")
    assert paragraphs[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    files = next(p for p in paragraphs if p.startswith("Files: *\n"))
    assert "\nLicense: Expat" in files and "Copyright: 2026-2027 the 7k7 intro developers" in files, files
    text = next(p for p in paragraphs if p.startswith("License: Expat\n"))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../LICENSE")) as f:
        licence = f.read()
    assert "Copyright (c) 2026-2027 the 7k7 intro developers" in licence
    body = licence[licence.index("Permission is hereby granted"):]
    assert text.replace("\n .\n", " ").split()[2:] == body.split(), "copyright and LICENSE differ"


def check_units(stage, folder, program):
    """The systemd units in stage/folder, the service starting program."""
    units = {}
    for unit in ["intro-serve.socket", "intro-serve.service"]:
        with open(os.path.join(stage, folder, unit)) as f:
            units[unit] = f.read()
        assert "[Install]" in units[unit] and not re.search(r"@[A-Z]+@", units[unit]), unit
    assert "ExecStart=%s\n" % program in units["intro-serve.service"]


def syscall_group(name):
    """The system calls of a systemd filter group (@system-service), its
    groups within it resolved, as systemd-analyze lists them."""
    listed = sh("systemd-analyze", "syscall-filter", name).stdout.splitlines()[1:]
    calls = set()
    for line in (line.strip() for line in listed):
        if line and not line.startswith("#"):
            calls |= syscall_group(line) if line.startswith("@") else {line}
    return calls


def test_service_confinement(_build, work):
    """intro-serve.service as installed: systemd-analyze security rates its
    exposure at most 2.0, and intro-serve serves a caller as the unit
    confines it, as far as that can be done without systemd: from a passed
    socket, in a network namespace of its own (PrivateNetwork), as nobody
    without capabilities or new privileges, every system call it makes
    within the unit's SystemCallFilter (traced)."""
    service = os.path.join(work, "stage/lib/systemd/system/intro-serve.service")
    rated = sh("systemd-analyze", "security", "--offline=true", "--threshold=20", service)
    exposure = re.search(r"Overall exposure level for intro-serve.service: ([0-9.]+)", rated.stdout)
    assert rated.returncode == 0 and exposure and float(exposure.group(1)) <= 2.0, rated.stdout[-300:] + rated.stderr
    allowed, denied = set(), set()
    with open(service) as f:
        for groups in re.findall(r"^SystemCallFilter=(.*)$", f.read(), re.M):
            into = denied if groups.startswith("~") else allowed
            for group in groups.lstrip("~").split():
                into |= syscall_group(group) if group.startswith("@") else {group}
    assert allowed, "the service filters no system calls"

    serve = os.path.join(work, "stage/usr/bin/intro-serve")
    os.chmod(work, 0o755)  # mkdtemp's 0700 would keep nobody from the program
    trace = os.path.join(work, "serve.trace")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    port = listener.getsockname()[1]
    fd = listener.detach()
    moved = "" if fd == 3 else "exec 3<&%d %d<&-; " % (fd, fd)  # systemd passes it as descriptor 3
    confined = ["unshare", "--net", "--", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "--no-new-privs", "--inh-caps=-all", "--bounding-set=-all"]
    proc = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, *confined,
                             "sh", "-c", moved + 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0"', serve],
                            pass_fds=(fd,), stderr=subprocess.PIPE)
    os.close(fd)
    data, failed = b"", None
    try:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as caller:
                data = read_for(caller, 1.5)
                caller.sendall(b"\x1b")
                data += read_for(caller, 10)
        except OSError as error:  # told below, with intro-serve's log
            failed = error
        # unshare, setpriv and sh each exec the next, intro-serve last: what
        # follows its execve is intro-serve's, and it, not strace, takes
        # the signal.
        with open(trace) as f:
            traced = f.read().splitlines()
        started = next(i for i, line in enumerate(traced) if re.search(r'execve\("[^"]*/intro-serve"', line))
        with contextlib.suppress(ProcessLookupError):  # ended already: the status tells
            os.kill(int(traced[started].split()[0]), signal.SIGTERM)
        status = proc.wait(timeout=20)
    finally:
        proc.kill()
        proc.wait()
    log = proc.stderr.read().decode()
    assert not failed, "the caller: %s; intro-serve: %s" % (failed, log)
    assert status == 0 and "serving 1 sockets from systemd" in log and ": ended: escape" in log, (status, log)
    assert data.count(b"\n") >= 20, "the caller saw no end screen"
    with open(trace) as f:
        traced = f.read().splitlines()[started + 1:]
    calls = {m.group(1) for line in traced if (m := re.match(r"\d+ +(?:<\.\.\. )?(\w+)[( ]", line))}
    outside = sorted(c for c in calls if c not in allowed or c in denied)
    assert not outside, "intro-serve calls what the service's filter forbids: %s" % outside
    return "exposure %s; served a caller confined, %d system calls, all within the filter" % (
        exposure.group(1), len(calls))


def read_for(sock, seconds):
    """What a socket sends within seconds, or until it closes."""
    data = b""
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        sock.settimeout(left)
        try:
            got = sock.recv(65536)
        except socket.timeout:
            break
        if not got:
            break
        data += got
    return data


def test_units_stay_in_the_prefix(build, work):
    """Another prefix keeps the units in its own lib/systemd/system: never in
    /lib, where they would write over those of the package."""
    for prefix in ["/usr/local", "/opt/intro"]:
        stage = os.path.join(work, "stage" + prefix.replace("/", "-"))
        result = sh("cmake", "--install", build, "--prefix", prefix, env=dict(os.environ, DESTDIR=stage))
        assert result.returncode == 0, result.stderr
        check_units(stage, prefix[1:] + "/lib/systemd/system", prefix + "/bin/intro-serve")
        assert not os.path.exists(os.path.join(stage, "lib")), "%s: units in /lib" % prefix
    return "/usr/local and /opt/intro: units in PREFIX/lib/systemd/system"


def read_icon(path):
    """A PNG as (width, height, [(r, g, b, a)] row after row)."""
    width, height, _ = png_header(path)
    rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    assert len(rgba) == width * height * 4, path
    return width, height, [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)]


def test_icon_is_the_logo_and_reads_on_panels(_build, work):
    """The icons of the staged install: the largest is the logo on its
    backing (clear corners, opaque balls, the logo's red and blue), and the
    16 and 32 pixel ones a panel shows stand out on a dark panel and on a
    light one."""
    icons = os.path.join(work, "stage", "usr/share/icons/hicolor")
    name = "%dx%d/apps/" + APP_ID + ".png"
    largest = read_icon(os.path.join(icons, name % (512, 512)))
    assert e2e.is_logo_icon(largest), "the 512 px icon is not the logo on its backing"
    opaque = [p for p in largest[2][::16] if p[3] == 255]
    assert len(opaque) > 500, "only %d opaque samples" % len(opaque)
    red = sum(1 for r, g, b, _ in opaque if r > 2 * g and r > 2 * b)
    blue = sum(1 for r, g, b, _ in opaque if b > 2 * r and b > 2 * g)
    assert red > 100 and blue > 100, (red, blue)
    shares = []
    for size in [16, 32]:
        icon = read_icon(os.path.join(icons, name % (size, size)))
        bad = e2e.unreadable_on_panels(icon)
        assert not bad, "the %d px icon is lost on the panels %s" % (size, bad)
        shares += ["%d px %s %.2f" % (size, panel, e2e.standing_out(icon, colour))
                   for panel, colour in e2e.PANELS.items()]
    return "512 px: %d red, %d blue samples; standing out: %s" % (red, blue, ", ".join(shares))


def test_package(build, work):
    made_in = os.path.join(work, "deb")
    made = sh("cpack", "-G", "DEB", "-B", made_in, cwd=build, timeout=300)
    assert made.returncode == 0, made.stdout + made.stderr
    deb = next(os.path.join(made_in, f) for f in os.listdir(made_in) if f.endswith(".deb"))
    remaining = check_lintian(deb)
    manpages_intro = "/usr/share/man/man6/intro.6.gz" if os.path.exists("/usr/share/man/man6/intro.6.gz") else None
    installed = sh("dpkg", "-i", deb)
    assert installed.returncode == 0, installed.stderr
    try:
        files = [f for f in sh("dpkg", "-L", PACKAGE).stdout.splitlines() if os.path.isfile(f)]
        assert shutil.which("intro") == "/usr/bin/intro", shutil.which("intro")
        for path in ["/usr/bin/intro-serve", "/usr/" + SSH_EXAMPLE, *UNITS]:
            assert path in files, path
        with open("/lib/systemd/system/intro-serve.service") as f:
            assert "ExecStart=/usr/bin/intro-serve\n" in f.read()
        verified = sh("systemd-analyze", "verify", *UNITS)
        assert verified.returncode == 0 and verified.stdout + verified.stderr == "", verified.stdout + verified.stderr
        # Enabled as intro-serve(1) says (not started): purging removes the link.
        enabled = sh("systemctl", "enable", "intro-serve.socket")
        assert enabled.returncode == 0 and os.path.islink(ENABLED_LINK), enabled.stderr
        # Debian's hardening, as dpkg-buildflags gives it (control-flow
        # protection it does not give).
        hardened = sh("hardening-check", "--nocfprotection", *["/usr/bin/" + p for p in PROGRAMS])
        assert hardened.returncode == 0, hardened.stdout + hardened.stderr
        serve = sh("intro-serve", "--help")
        assert serve.returncode == 0 and "--max-callers" in serve.stdout, serve.stderr
        note = run_installed()
        # intro(1) of Debian's manpages comes first in man's order of
        # sections; intro(6) is this package's (that of manpages diverted).
        page = sh("man", "6", "intro", env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        assert page.returncode == 0 and "Alt+Enter" in page.stdout, page.stderr
    finally:
        removed = sh("dpkg", "--purge", PACKAGE)
        link_left = os.path.lexists(ENABLED_LINK)
        if link_left:  # never left on the machine, even by a failure
            os.unlink(ENABLED_LINK)
            with contextlib.suppress(OSError):
                os.rmdir(os.path.dirname(ENABLED_LINK))
    assert removed.returncode == 0, removed.stderr
    assert not link_left, "the enabled socket's link is left after purge"
    states = glob.glob("/var/lib/systemd/deb-systemd-helper-*/**/intro-serve.*", recursive=True)
    assert not states, "left after purge: %s" % states
    # Every file is gone but those another package owns again.
    left = [f for f in files if os.path.exists(f) and sh("dpkg", "-S", f).returncode != 0]
    assert not left, "left after removal: %s" % left
    assert PACKAGE not in sh("dpkg-divert", "--list").stdout, "a diversion is left"
    if manpages_intro:
        assert sh("dpkg", "-S", manpages_intro).stdout.startswith("manpages:"), "manpages' intro(6) is not back"
        assert os.path.exists(manpages_intro)
    return "%s: lintian says only %s; %d files installed and removed; %s" % (
        os.path.basename(deb), ", ".join(remaining) or "nothing", len(files), note)


# What lintian, pedantic and with its informational tags, may still say of
# the package, and why each stays.
LINTIAN_ACCEPTED = {
    "package-contains-documentation-outside-usr-share-doc": "intro.html is the web page itself",
    "package-supports-alternative-init-but-no-init.d-script": "intro-serve starts from its socket or inetd",
    # Two of the programs' texts run together where strings reads them.
    "spelling-error-in-binary": "a false match across two texts",
}


def check_lintian(deb):
    """lintian --pedantic with informational tags: no error or warning, and
    nothing but the accepted tags. Returns the tags it said."""
    report = sh("lintian", "--pedantic", "--display-info", "--tag-display-limit", "0", deb, timeout=300).stdout
    tags = {}
    for line in report.splitlines():
        kind, _, rest = line.partition(": %s: " % PACKAGE)
        if rest:
            tags.setdefault(rest.split()[0], kind)
    bad = ["%s: %s" % (kind, tag) for tag, kind in tags.items() if kind in ("E", "W") or tag not in LINTIAN_ACCEPTED]
    assert not bad, "lintian: " + "; ".join(bad)
    return sorted(tags)


def run_installed():
    """intro from PATH on its own Xvfb: a window, Escape, the end screen."""
    xvfb, display = e2e.start_xvfb()
    try:
        started = time.monotonic()
        proc = subprocess.Popen(["intro", "--seed", "5", "--end-screen", "terminal"], env=e2e.x_env(display),
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            window = e2e.find_window(display)
            shown = time.monotonic() - started
            # The desktop ties the window to its entry (name, icon) by class.
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read("/usr/share/applications/%s.desktop" % APP_ID)
            wm_class = entry["Desktop Entry"].get("StartupWMClass")
            assert wm_class, "the desktop entry names no StartupWMClass"
            of_class = sh("xdotool", "search", "--class", "^%s$" % wm_class, env=e2e.x_env(display)).stdout.split()
            assert window in of_class, "the window's class is not %r" % wm_class
            time.sleep(0.5)
            e2e.xdotool(display, "key", "--window", window, "Escape")
            out, err = proc.communicate(timeout=10)
        finally:
            proc.kill()
            proc.wait()
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    assert proc.returncode == 0 and err == b"", (proc.returncode, err)
    assert out.count(b"\n") == 23 and b"\x1b[" in out, "no end screen on stdout"
    return "intro from PATH: window of class %s after %.2f s, exit 0, end screen" % (wm_class, shown)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="intro-package-")
    try:
        return e2e.run_tests([test_staged_install, test_service_confinement, test_units_stay_in_the_prefix,
                             test_icon_is_the_logo_and_reads_on_panels, test_package], build, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
