#!/usr/bin/env python3
"""End-to-end tests of the desktop intro's options, with its own Xvfb.

usage: options_e2e.py INTRO INTRO_RECORD
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as e2e  # noqa: E402  (the X server, the window, screenshots)


def run(display, *args, timeout=20):
    return subprocess.run([e2e.INTRO, *args], env=e2e.x_env(display), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def test_help_version_and_bad_options(display):
    usage = run(display, "--help")
    assert usage.returncode == 0 and usage.stderr == b"", usage
    text = usage.stdout.decode()
    assert text.startswith("usage: intro [options]\n") and "Exit status:" in text, text
    version = run(display, "--version")
    assert version.returncode == 0 and version.stdout.decode().startswith("intro ") and version.stderr == b""
    for args, reason in [(["--bogus"], "unknown option --bogus"), (["--seed"], "--seed needs a value"),
                         (["--seed", "x"], "--seed takes a whole number"), (["extra"], "unexpected argument")]:
        started = time.monotonic()
        result = run(display, *args)
        lines = result.stderr.decode().split("\n")
        assert result.returncode == 2, (args, result.returncode)
        assert result.stdout == b"", (args, result.stdout)
        assert lines[0].startswith("intro: " + reason), (args, lines[0])
        assert "\n".join(lines[1:]) == text, (args, "the usage does not follow the reason")
        # No window: SDL is never started, so the answer is immediate.
        assert time.monotonic() - started < 1, (args, "took %.2f s" % (time.monotonic() - started))
    return "usage %d lines" % text.count("\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    e2e.INTRO, e2e.RECORD = sys.argv[1], sys.argv[2]
    xvfb, display = e2e.start_xvfb()
    passed = failed = 0
    try:
        for test in [test_help_version_and_bad_options]:
            started = time.monotonic()
            try:
                note = test(display)
                passed += 1
                print("PASS %s (%.1f s): %s" % (test.__name__, time.monotonic() - started, note), flush=True)
            except Exception as e:  # one failing test does not hide the others
                failed += 1
                print("FAIL %s: %s: %s" % (test.__name__, type(e).__name__, e), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(e2e.WORK, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
