#!/usr/bin/env python3
"""Measures intro.exe under Wine, for the record (not a test): the processor
time of the Wine process and of the X server over some seconds of play, and
the time from Escape to the process's end.

The caller provides DISPLAY and WINEPREFIX, as for windows_e2e.py.

usage: measure_windows.py INTRO_EXE [SECONDS]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as e2e  # noqa: E402  (its window helpers)
from measure_desktop import cpu_seconds  # noqa: E402


def main():
    intro = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    display = os.environ["DISPLAY"]
    proc = subprocess.Popen(["wine", intro], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = e2e.find_window(display, timeout=30)
        time.sleep(1.0)
        start = time.monotonic()
        intro_start = cpu_seconds(proc.pid)
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        intro_cpu = (cpu_seconds(proc.pid) - intro_start) / elapsed
        asked = time.monotonic()
        e2e.xdotool(display, "key", "--window", window, "Escape")
        proc.wait(timeout=30)
        exit_time = time.monotonic() - asked
    finally:
        proc.kill()
    print("intro.exe under Wine: %.0f %% of a core over %.0f s of play; Escape to exit %.2f s"
          % (100 * intro_cpu, elapsed, exit_time))


if __name__ == "__main__":
    main()
