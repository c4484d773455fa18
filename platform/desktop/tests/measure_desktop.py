#!/usr/bin/env python3
"""Measures the desktop intro on a virtual X server, for the record (not a test).

Plays the intro for a minute on its own Xvfb, then presses Escape, and
reports: the frames shown a second over the minute and the worst 10-second
stretch, the time from the key to the process's end, the processor time per
minute of play, the peak memory, and the time from the start to the window
showing its first frame. Every frame shown is timed by a uprobe on the
platform's CopyToDisplay, so it needs root and Linux's perf.

usage: measure_desktop.py INTRO [SECONDS]
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as e2e  # noqa: E402  (its X server and window helpers)

PROBE = "probe_intro:introframe"


def add_probe(intro):
    symbols = subprocess.run(["nm", intro], capture_output=True, text=True, check=True).stdout
    address = next(line.split()[0] for line in symbols.splitlines()
                   if "SdlPlatform13CopyToDisplay" in line and " T " in line)
    subprocess.run(["perf", "probe", "-q", "-d", PROBE], capture_output=True)
    subprocess.run(["perf", "probe", "-q", "-x", intro, "--add", "introframe=0x" + address], check=True)


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    intro = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    add_probe(intro)
    xvfb, display = e2e.start_xvfb()
    data = os.path.join(e2e.WORK, "perf.data")
    perf = subprocess.Popen(["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-a", "-e", PROBE, "-o", data],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)  # perf is ready
        started = time.monotonic()
        proc = subprocess.Popen([intro], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL)
        window = e2e.find_window(display)
        time.sleep(1)
        cpu_from, play_from = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu = cpu_seconds(proc.pid) - cpu_from
        played = time.monotonic() - play_from
        peak = re.search(r"VmHWM:\s+(\d+) kB", open("/proc/%d/status" % proc.pid).read()).group(1)
        before = time.monotonic()
        e2e.xdotool(display, "key", "--window", window, "Escape")
        after = time.monotonic()
        status = proc.wait(timeout=10)
        exited = time.monotonic()
    finally:
        time.sleep(0.5)
        perf.send_signal(signal.SIGINT)
        perf.wait(timeout=30)
        xvfb.terminate()
        subprocess.run(["perf", "probe", "-q", "-d", PROBE], capture_output=True)
    script = subprocess.run(["perf", "script", "-i", data, "-F", "time"], capture_output=True, text=True,
                            check=True).stdout
    frames = [float(t.rstrip(":")) for t in script.split()]
    # The first copy is the black screen of the mode change, the second the intro's first frame.
    window_up, first_frame = frames[0] - started, frames[1] - started
    shown = [t for t in frames[1:] if play_from <= t < play_from + played]
    tens = [sum(1 for t in shown if s <= t < s + 10) for s in
            [play_from + k for k in range(int(played) - 9)]]
    print("exit status %d" % status)
    print("frames a second over %.1f s: %.3f" % (played, len(shown) / played))
    print("frames in any 10 s: %d to %d (700 is exact)" % (min(tens), max(tens)))
    print("Escape to exit: %.3f to %.3f s (143 frames are %.3f s)" % (exited - after, exited - before, 143 / 70))
    print("processor: %.2f s a minute of play (%.1f %% of one core)" % (cpu * 60 / played, 100 * cpu / played))
    print("peak memory (VmHWM): %.1f MB" % (int(peak) / 1024))
    print("start to window shown black: %.3f s; to the first frame: %.3f s" % (window_up, first_frame))


if __name__ == "__main__":
    main()
