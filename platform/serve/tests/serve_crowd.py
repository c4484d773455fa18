#!/usr/bin/env python3
"""intro-serve under crowds of intro-serve-load's callers, on loopback.

  SIGTERM with a crowd
      a thousand callers of every kind (good, stalled, never reading,
      silent, hostile) at --workers 4, then SIGTERM: every caller in that
      reads is shown the way out and sent the end screen, then a clean
      close, and the service is gone within 10 s, callers that take nothing
      among them
  SIGTERM with calls waiting
      300 good callers at once at one loop, which takes them a few at a
      time, then SIGTERM at its first: the callers in are shown the way out
      and the end screen, and the calls still waiting to be taken are each
      sent one line, that the board is closing, and a clean close (closing
      the listener would reset them)
  sixel callers past capacity
      160 callers in sixel, the dearest picture (1 to 2% of a core each
      here), forty a second at one loop, each staying 3 s: it takes them
      while the callers, at the cost a playing caller is measured at, fit in
      three quarters of the 1/70 s tick, which some 50 to 90 do here; each of the rest
      is sent one line, that the intro is full, and a clean close; the
      callers in play at 70 frames a second and leave by Escape with the end
      screen 143 frames later

usage: serve_crowd.py INTRO_SERVE INTRO_SERVE_LOAD
"""
import csv
import io
import os
import re
import resource
import signal
import subprocess
import sys
import time

import serve_common
from serve_common import END_LINE, Server, wait

LOAD = None
TICK = 1 / 70
# The longest SIGTERM may take to end the service, whatever its callers do
# (the unit's TimeoutStopSec is well above it).
MOST_SECONDS_TO_END = 10


def run_load(server, *args):
    """intro-serve-load started against the server, checked (`--check`,
    refusals allowed, the end screen looked for)."""
    return subprocess.Popen([LOAD, "127.0.0.1:%d" % server.port, "--csv", "--check", "--may-refuse", "--end-text",
                             END_LINE.decode()] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def rows(load, seconds):
    """Its rows by kind, once it passed its check."""
    out, err = load.communicate(timeout=seconds)
    assert load.returncode == 0, (load.returncode, err.decode(errors="replace"), out.decode())
    return {row["kind"]: row for row in csv.DictReader(io.StringIO(out.decode()))}


def test_sigterm_with_a_crowd():
    kinds = {"good": 400, "stalled": 200, "never-reading": 200, "silent": 100, "hostile": 100}
    server = Server("--workers", "4", "--max-callers", "10000", "--max-per-address", "10000", "--max-memory", "4096")
    callers = sum(kinds.values())
    # The never-reading callers held past the service's end, whenever the
    # signal comes in the time that leaves.
    hold = 3 + MOST_SECONDS_TO_END
    load = run_load(server, "--until-closed", "--seconds", str(hold), "--grace", "20",
                    *[a for kind, n in kinds.items() for a in ("--" + kind, str(n))])
    try:
        # Every call taken or refused, then a moment of play.
        wait(lambda: len(server.lines(r": (connected \(|refused: )")) == callers, "every call", 10)
        time.sleep(1)
        server.proc.send_signal(signal.SIGTERM)
        signalled = time.monotonic()
        status = server.proc.wait(timeout=60)
        took = time.monotonic() - signalled
    finally:
        if server.proc.poll() is None:
            server.proc.kill()
    assert status == 0 and took <= MOST_SECONDS_TO_END, (status, "%.1f s" % took)
    # Stalled callers read the rest of their end screens after the service
    # is gone, at their links' speed.
    seen = rows(load, hold + 30)
    text = server.text().decode(errors="replace")
    shown = int(re.search(r"ending: (\d+) callers shown the way out", text).group(1))
    assert shown == len(server.lines(r": connected \(")), text[-2000:]
    # The service closed every call itself (none was hung up on it), and
    # callers of every kind that reads were in.
    assert server.lines(r": ended: hung up") == [], text[-2000:]
    for kind in ("good", "stalled", "silent", "hostile"):
        assert int(seen[kind]["ended"]) > 0, seen[kind]
    assert server.stop() == 0
    return "%d callers in, %.1f s from SIGTERM to the end" % (shown, took)


def test_sigterm_with_calls_waiting():
    server = Server("--workers", "1", "--max-callers", "1000", "--max-per-address", "1000")
    callers = 300
    load = run_load(server, "--good", str(callers), "--rate", "100000", "--until-closed", "--seconds", "1",
                    "--grace", "20")
    wait(lambda: server.lines(r": connected \("), "the first call", 10)
    server.proc.send_signal(signal.SIGTERM)
    good = rows(load, 40)["good"]
    assert server.stop() == 0
    waiting = len(server.lines(r"refused: the service is ending"))
    assert 0 < waiting == int(good["refused"]) and waiting + int(good["ended"]) == callers, (waiting, good)
    return "%s played, %d refused" % (good["ended"], waiting)


def test_sixel_callers_past_capacity():
    server = Server("--workers", "1", "--max-callers", "1000", "--max-per-address", "1000")
    callers = 160
    sixel = rows(run_load(server, "--sixel", str(callers), "--rate", "40", "--seconds", "3"), 60)["sixel"]
    assert server.stop() == 0
    refused, ended = int(sixel["refused"]), int(sixel["ended"])
    assert refused > 0 and refused + ended == callers, sixel
    # 70 Hz for every caller in: its frames, and the 143 of its way out.
    assert float(sixel["frames_s_min"]) >= 69 and int(sixel["escape_close_ms_max"]) <= 2200, sixel
    # Each refusal logged with the callers it found and the cost it counted
    # them at (to the microsecond): one more would not have fit the budget.
    budget = 0.75 * TICK * 1e6
    found = server.lines(r"refused: the intro is full at (\d+) callers \((\d+) us a caller a tick\)")
    assert len(found) == refused, server.text().decode(errors="replace")[-2000:]
    for at, cost in ((int(a), int(c)) for a, c in found):
        assert 0 < at <= ended and budget < (at + 1) * (cost + 0.5), (at, cost, budget)
    return "%d played, %d refused" % (ended, refused)


def main():
    global LOAD
    serve_common.SERVE = os.path.abspath(sys.argv[1])
    LOAD = os.path.abspath(sys.argv[2])
    # A descriptor a caller on each side, for the server and the load
    # client alike.
    _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    for name, test in [("SIGTERM with a crowd", test_sigterm_with_a_crowd),
                       ("SIGTERM with calls waiting", test_sigterm_with_calls_waiting),
                       ("sixel callers past capacity", test_sixel_callers_past_capacity)]:
        started = time.monotonic()
        said = test()
        print("ok: %s: %s (%.1f s)" % (name, said, time.monotonic() - started), flush=True)
    serve_common.remove_work()
    return 0


if __name__ == "__main__":
    sys.exit(main())
