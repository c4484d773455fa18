#!/usr/bin/env python3
"""Measures the desktop intro on a virtual X server of its own (not a test).

Plays the intro in its 960x720 window for SECONDS (60 by default) on a fresh
Xvfb, then presses Escape, and prints:
  - the CPU seconds of the program and of the X server over the play, after
    the first second, and each as a share of one core;
  - the program's peak memory (its largest resident set, start-up included);
  - the time from starting the program to its first frame on the screen;
  - the exit status.
The frame times come from present_times.cpp, a library preloaded into the
program that notes when SDL is asked to put a frame on the screen; it is
built here with the system's C++ compiler. Needs Xvfb and xdotool.

usage: bench/desktop-measure.py [INTRO [SECONDS]]
       (INTRO: build/platform/desktop/intro by default)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "platform", "desktop", "tests"))
import desktop_e2e as e2e  # noqa: E402  (its X server and window helpers)


def cpu_seconds(pid):
    """The CPU time of all the process's threads so far, to the nanosecond
    (the scheduler's own account, not the sampled ticks of /proc/PID/stat)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, task)).read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has ended since the listing
    return total / 1e9


def build_probe(work):
    library = os.path.join(work, "present_times.so")
    subprocess.run(["c++", "-std=c++20", "-O2", "-shared", "-fPIC", "-o", library,
                    os.path.join(HERE, "present_times.cpp"), "-ldl"], check=True)
    return library


def main():
    args = sys.argv[1:]
    if len(args) > 2 or any(a.startswith("-") for a in args):
        sys.exit(__doc__)
    intro = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "platform", "desktop", "intro"))
    seconds = float(args[1]) if len(args) > 1 else 60.0
    work = tempfile.mkdtemp(prefix="intro-measure-")
    times = os.path.join(work, "times")
    xvfb = None
    try:
        probe = build_probe(work)
        xvfb, display = e2e.start_xvfb()
        env = e2e.x_env(display, LD_PRELOAD=probe, INTRO_PRESENT_TIMES=times)
        started = time.monotonic()
        # The end screen to standard output, so that Escape ends the program.
        proc = subprocess.Popen([intro, "--end-screen", "terminal"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        window = e2e.find_window(display)
        time.sleep(max(0.0, started + 1 - time.monotonic()))
        cpu_from, x_from, play_from = cpu_seconds(proc.pid), cpu_seconds(xvfb.pid), time.monotonic()
        time.sleep(seconds)
        cpu, x_cpu = cpu_seconds(proc.pid) - cpu_from, cpu_seconds(xvfb.pid) - x_from
        played = time.monotonic() - play_from
        e2e.xdotool(display, "key", "--window", window, "Escape")
        deadline = time.monotonic() + 10
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid != 0 or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        if pid == 0:
            proc.kill()
            raise RuntimeError("the intro did not end after Escape")
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait(timeout=10)
        lines = open(times).read().split() if os.path.exists(times) else []
        shutil.rmtree(work, ignore_errors=True)
    stamps = [float(t) for t in lines if t.replace(".", "").isdigit()]
    print("exit status %d" % proc.returncode)
    print("program CPU: %.2f s over %.1f s of play (%.2f %% of one core)" % (cpu, played, 100 * cpu / played))
    print("X server CPU: %.2f s (%.2f %% of one core)" % (x_cpu, 100 * x_cpu / played))
    print("together: %.2f %% of one core" % (100 * (cpu + x_cpu) / played))
    print("peak memory (largest resident set): %.1f MB" % (usage.ru_maxrss / 1024))
    if len(stamps) >= 2:
        print("start to the first frame: %.0f ms (to the black window: %.0f ms)" %
              (1000 * (stamps[1] - started), 1000 * (stamps[0] - started)))
    else:
        print("start to the first frame: not seen")
    return 0 if proc.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
