#!/usr/bin/env python3
"""The peak memory of intro-record itself (not of its ffmpeg) for runs of
different lengths in every video format: the goal is the same peak however
long the run.

usage: record_memory.py INTRO_RECORD [FRAMES ...]   (default 1000 8000)

The peak is the process's VmHWM, its high-water mark of resident memory, read
from /proc every few milliseconds while it runs (it only grows, so the last
reading before the end is the peak up to then).
"""
import os
import subprocess
import sys
import tempfile
import time


def peak_kib(command, cwd):
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.002)
    if process.returncode != 0:
        sys.exit(f"record_memory: {' '.join(command)} failed: {process.stderr.read().decode()}")
    return peak


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    record = os.path.abspath(sys.argv[1])
    lengths = [int(n) for n in sys.argv[2:]] or [1000, 8000]
    with tempfile.TemporaryDirectory(prefix="intro-record-memory-") as work:
        print("format  " + "".join(f"{n:>10} frames" for n in lengths))
        for extension in ["gif", "apng", "mp4", "webm"]:
            peaks = [peak_kib([record, "--seed", "1", "--frames", str(n), "--end-seconds", "0",
                               "--video", f"v.{extension}"], work) for n in lengths]
            print(f"{extension:<8}" + "".join(f"{p:>10} KiB   " for p in peaks))


if __name__ == "__main__":
    main()
