#!/usr/bin/env python3
"""The intro in a terminal beside a video player's terminal output (not a
test): the intro's half blocks in 24-bit colour (--terminal=truecolor) and
mpv's (--vo=tct, half blocks, 24-bit colour) playing intro-record's video of
the same run, each in a pseudo-terminal of COLUMNSxROWS (160x50 by default)
whose output is read as fast as it comes and thrown away; taken in turn,
round after round. Of each run, from a second after its first output, for
SECONDS: the CPU time of all its threads as a share of one core, and the
bytes a second it wrote; then the intro's of both as a share of mpv's.

usage: bench/terminal-beside-mpv.py [--rounds N] [--seconds S] [--size COLUMNSxROWS]
           [--intro INTRO] [--record INTRO_RECORD]
  defaults: 5 rounds of 15 s; build/platform/desktop/intro and
  build/platform/headless/intro-record. Needs mpv (Debian's) and ffmpeg.
"""
import argparse
import fcntl
import importlib.util
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Its CPU time as the desktop's measure reads it.
_spec = importlib.util.spec_from_file_location("desktop_measure", os.path.join(HERE, "desktop-measure.py"))
measure = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(measure)
SEED = 1
FRAMES = 2100  # 30 s at 70 frames a second, longer than any run is measured


def measure_run(command, columns, rows, seconds):
    """(CPU seconds, bytes written, seconds measured) of one run in a
    pseudo-terminal of this size."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLORTERM"] = "truecolor"
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    written = 0
    started = None
    cpu_from = 0.0
    try:
        deadline = time.monotonic() + 30
        while True:
            now = time.monotonic()
            if started is None and now > deadline:
                raise RuntimeError("%s wrote nothing" % command[0])
            if started is not None and now - started >= seconds:
                break
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 1 << 16)
            except OSError:
                raise RuntimeError("%s ended early" % command[0])
            if not chunk:
                raise RuntimeError("%s ended early" % command[0])
            if started is None:
                # From a second after the first output: start-up left out.
                time.sleep(1)
                cpu_from, started, written = measure.cpu_seconds(pid), time.monotonic(), 0
                continue
            written += len(chunk)
        cpu = measure.cpu_seconds(pid) - cpu_from
        played = time.monotonic() - started
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    return cpu, written, played


def summary(values, scale=1.0, form="%.3f"):
    values = [v * scale for v in values]
    return ("median " + form + " (" + form + " to " + form + ")") % (statistics.median(values), min(values),
                                                                     max(values))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--size", default="160x50")
    parser.add_argument("--intro", default=os.path.join(ROOT, "build", "platform", "desktop", "intro"))
    parser.add_argument("--record", default=os.path.join(ROOT, "build", "platform", "headless", "intro-record"))
    args = parser.parse_args()
    try:
        columns, rows = (int(v) for v in args.size.split("x"))
    except ValueError:
        sys.exit("terminal-beside-mpv: --size takes COLUMNSxROWS, not %s" % args.size)
    for path, what in [(args.intro, "the intro"), (args.record, "intro-record")]:
        if not os.path.exists(path):
            sys.exit("terminal-beside-mpv: no %s at %s" % (what, path))
    for tool in ("mpv", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit("terminal-beside-mpv: no %s" % tool)

    work = tempfile.mkdtemp(prefix="intro-beside-mpv-")
    try:
        video = os.path.join(work, "intro.mp4")
        subprocess.run([os.path.abspath(args.record), "--seed", str(SEED), "--frames", str(FRAMES), "--video",
                        video, "--end-seconds", "0"], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        programs = [
            ("intro", [os.path.abspath(args.intro), "--terminal=truecolor", "--seed", str(SEED),
                       "--end-screen", "none"]),
            ("mpv", ["mpv", "--vo=tct", "--vo-tct-algo=half-blocks", "--vo-tct-width=%d" % columns,
                     "--vo-tct-height=%d" % rows, "--no-audio", "--really-quiet", "--no-config", video]),
        ]
        cpu = {name: [] for name, _ in programs}
        rate = {name: [] for name, _ in programs}
        print("%-6s %-6s %9s %12s" % ("round", "program", "CPU %", "bytes/s"), file=sys.stderr)
        for round_number in range(1, args.rounds + 1):
            for name, command in programs:
                used, written, played = measure_run(command, columns, rows, args.seconds)
                cpu[name].append(used / played)
                rate[name].append(written / played)
                print("%-6d %-6s %9.2f %12.0f" % (round_number, name, 100 * used / played, written / played),
                      file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for name in cpu:
        print("%s: CPU %s %% of one core; %s MB/s" % (name, summary(cpu[name], 100), summary(rate[name], 1e-6)))
    print("intro / mpv, CPU: %s" % summary([i / m for i, m in zip(cpu["intro"], cpu["mpv"])]))
    print("intro / mpv, bytes: %s" % summary([i / m for i, m in zip(rate["intro"], rate["mpv"])]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
