#!/usr/bin/env python3
"""The desktop intro beside two peers (not a test): the CPU time of each
program and its X server together, each on a fresh Xvfb of its own, taken
in turn, round after round, and the intro's as a share of each peer's.

The peers, each showing a 960x720 window 70 times a second as the intro does:
  - intro-x-floor (bench/x_shm_client.cpp, built with the benchmarks): a
    bare X client that puts one MIT-SHM image a frame and does nothing else,
    the floor of any program drawing such a window;
  - Debian's DOSBox at cycles=max, scaled 3 times with its aspect correction
    to 960x720, running a mode 13h loop (assembled here with nasm: -DMOVING
    -DFRAMES=0) that redraws every line at each retrace.

Each run is measured as bench/desktop-measure.py measures the intro: the
scheduler's CPU time of every thread of the program and of its X server,
from a second after its window is shown, for SECONDS. The goals it reports
against: the intro's at most 0.15 of DOSBox's and at most 1.5 times the
floor's.

usage: bench/desktop-beside-peers.py [--rounds N] [--seconds S] [--intro INTRO]
           [--floor INTRO_X_FLOOR] [--asm DOSBOX_MODE13_LOOP_ASM]
  defaults: 5 rounds of 20 s; build/platform/desktop/intro; build/bench/intro-x-floor;
  the loop at ../shared/peers/dosbox-mode13-loop.asm beside the repository.
Needs Xvfb, xdotool, dosbox and nasm (scripts/packages/bench.txt).
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "platform", "desktop", "tests"))
import desktop_e2e as e2e  # noqa: E402  (its X server and window helpers)

_spec = importlib.util.spec_from_file_location("desktop_measure", os.path.join(HERE, "desktop-measure.py"))
measure = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(measure)

DOSBOX_CONFIG = """[sdl]
fullscreen=false
output=surface
[render]
aspect=true
scaler=normal3x forced
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c {folder}
c:
LOOP.COM
"""


def wait_for_window(display, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=e2e.x_env(display),
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise RuntimeError("no window named %r appeared" % name)


def window_size(display, window):
    shape = e2e.xdotool(display, "getwindowgeometry", "--shell", window)
    fields = dict(line.split("=", 1) for line in shape.splitlines() if "=" in line)
    return "%sx%s" % (fields.get("WIDTH"), fields.get("HEIGHT"))


def measure_run(command, window_name, seconds, env=None, cwd=None):
    """(program CPU, X server CPU, seconds measured, window size) of one run."""
    xvfb, display = e2e.start_xvfb()
    proc = None
    try:
        proc = subprocess.Popen(command, env=e2e.x_env(display, **(env or {})), cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for_window(display, window_name)
        time.sleep(1)
        if proc.poll() is not None:
            raise RuntimeError("%s ended early (status %d)" % (command[0], proc.returncode))
        cpu_from, x_from, start = measure.cpu_seconds(proc.pid), measure.cpu_seconds(xvfb.pid), time.monotonic()
        time.sleep(seconds)
        cpu, x_cpu = measure.cpu_seconds(proc.pid) - cpu_from, measure.cpu_seconds(xvfb.pid) - x_from
        played = time.monotonic() - start
        size = window_size(display, window)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
    return cpu, x_cpu, played, size


def summary(values):
    return "median %.3f (%.3f to %.3f)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--intro", default=os.path.join(ROOT, "build", "platform", "desktop", "intro"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build", "bench", "intro-x-floor"))
    parser.add_argument("--asm", default=os.path.join(ROOT, "..", "shared", "peers", "dosbox-mode13-loop.asm"))
    args = parser.parse_args()
    for path, what in [(args.intro, "the desktop intro"), (args.floor, "intro-x-floor (build the benchmarks)"),
                       (args.asm, "the DOSBox loop's source")]:
        if not os.path.exists(path):
            sys.exit("desktop-beside-peers: no %s at %s" % (what, path))
    for tool in ("Xvfb", "xdotool", "dosbox", "nasm"):
        if shutil.which(tool) is None:
            sys.exit("desktop-beside-peers: no %s (scripts/packages/bench.txt)" % tool)

    work = tempfile.mkdtemp(prefix="intro-beside-peers-")
    try:
        subprocess.run(["nasm", "-f", "bin", "-DMOVING", "-DFRAMES=0", "-o", os.path.join(work, "LOOP.COM"),
                        os.path.abspath(args.asm)], check=True)
        config = os.path.join(work, "dosbox.conf")
        with open(config, "w") as f:
            f.write(DOSBOX_CONFIG.format(folder=work))
        programs = [
            # The end screen to standard output: the window is the intro's alone.
            ("intro", [os.path.abspath(args.intro), "--end-screen", "terminal"], "^%s$" % e2e.TITLE, {}),
            ("floor", [os.path.abspath(args.floor)], "^intro-x-floor$", {}),
            ("dosbox", ["dosbox", "-conf", config, "-noconsole"], "^DOSBox", {"SDL_AUDIODRIVER": "dummy"}),
        ]
        shares = {name: [] for name, *_ in programs}  # program and X server, as a share of one core
        print("%-6s %-7s %9s %9s %9s %s" % ("round", "program", "own %", "X %", "both %", "window"), file=sys.stderr)
        for round_number in range(1, args.rounds + 1):
            for name, command, window, env in programs:
                cpu, x_cpu, played, size = measure_run(command, window, args.seconds, env, cwd=work)
                shares[name].append((cpu + x_cpu) / played)
                print("%-6d %-7s %9.2f %9.2f %9.2f %s" % (round_number, name, 100 * cpu / played,
                                                         100 * x_cpu / played, 100 * (cpu + x_cpu) / played, size),
                      file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    of_dosbox = [i / d for i, d in zip(shares["intro"], shares["dosbox"])]
    of_floor = [i / f for i, f in zip(shares["intro"], shares["floor"])]
    for name in shares:
        print("%s with its X server: %s %% of one core" % (name, summary([100 * s for s in shares[name]])))
    print("intro / dosbox: %s (goal at most 0.15)" % summary(of_dosbox))
    print("intro / floor: %s (goal at most 1.5)" % summary(of_floor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
