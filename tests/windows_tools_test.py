#!/usr/bin/env python3
"""The Windows build's headless frames and intro-crunch.exe against the Linux build's.

Run under Wine (WINEPREFIX, and DISPLAY for the prefix, set by the caller):
every frame of several runs from frame-crcs.exe equals the CRC-32 in the
Linux intro-record's --trace, and intro-crunch.exe turns the built-in end
screen into every form byte for byte as the Linux intro-crunch does, and
back from .ans to the layers source unchanged, over an existing file.

usage: windows_tools_test.py WINDOWS_BUILD LINUX_BUILD SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Seeds with Escape pressed during start-up, early, mid-cycle and late (a
# melt under way, the logo far off), so that the way out starts from
# different states.
RUNS = [(0, 0), (1, 1), (7, 700), (12345, 977), (2**64 - 1, 1500)]
SAUCE = ["--title", "end", "--author", "crew", "--group", "7k7", "--date", "20240102"]


def wine(*args, cwd=None):
    return subprocess.run(["wine", *args], cwd=cwd, capture_output=True, timeout=300)


def linux_crcs(record, seed, escape_at, work):
    trace = os.path.join(work, "trace-%d.jsonl" % seed)
    subprocess.run([record, "--seed", str(seed), "--escape-at", str(escape_at), "--trace", trace],
                   check=True, timeout=300)
    with open(trace) as f:
        lines = [json.loads(line) for line in f][1:]
    return [(line["frame"], line["crc32"]) for line in lines]


def test_frames(windows, linux, work):
    done = wine(os.path.join(windows, "tests", "frame-crcs.exe"), *("%d:%d" % run for run in RUNS))
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    got = {}
    for line in done.stdout.decode().splitlines():
        seed, frame, crc = (int(field) for field in line.split())
        got.setdefault(seed, []).append((frame, crc))
    for seed, escape_at in RUNS:
        expected = linux_crcs(os.path.join(linux, "platform", "headless", "intro-record"), seed, escape_at, work)
        assert len(expected) == max(escape_at, 1) + 142, (seed, len(expected))
        frames = got.get(seed, [])
        first = next((e for e, g in zip(expected, frames) if e != g), None)
        assert frames == expected, "seed %d: %d frames against %d; first difference at %s" % (
            seed, len(frames), len(expected), first)
    print("windows: %d runs, every frame's CRC-32 equal to the Linux trace" % len(RUNS))


def crunch_pair(windows, linux, source, out_name, work, extra=()):
    """The same conversion by both tools; returns both outputs' bytes."""
    results = []
    for name, command in (("linux", [os.path.join(linux, "tools", "intro-crunch")]),
                          ("windows", ["wine", os.path.join(windows, "tools", "intro-crunch.exe")])):
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(source, os.path.join(folder, os.path.basename(source)))
        done = subprocess.run([*command, *SAUCE, *extra, os.path.basename(source), out_name], cwd=folder,
                              capture_output=True, timeout=120)
        assert done.returncode == 0, "%s intro-crunch: %s" % (name, done.stderr.decode(errors="replace"))
        with open(os.path.join(folder, out_name), "rb") as f:
            results.append(f.read())
    return results


def test_crunch(windows, linux, source_dir, work):
    layers = os.path.join(source_dir, "endscreen", "end_screen_picture.inc")
    for form in ("end.ans", "end.bin", "end.crunched"):
        linux_bytes, windows_bytes = crunch_pair(windows, linux, layers, form, work)
        assert windows_bytes == linux_bytes, "%s differs from the Linux tool's" % form
    # Back from ANSI art, written over an existing file (a rename that must
    # replace it), to exactly the source in the tree.
    ansi = os.path.join(work, "windows", "end.ans")
    folder = os.path.join(work, "back")
    os.makedirs(folder)
    shutil.copy(ansi, os.path.join(folder, "end.ans"))
    with open(os.path.join(folder, "picture.inc"), "w") as f:
        f.write("to be replaced\n")
    done = wine(os.path.join(windows, "tools", "intro-crunch.exe"), "end.ans", "picture.inc", cwd=folder)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    with open(os.path.join(folder, "picture.inc"), "rb") as f, open(layers, "rb") as g:
        assert f.read() == g.read(), "the end screen did not come back from .ans unchanged"
    assert sorted(os.listdir(folder)) == ["end.ans", "picture.inc"], os.listdir(folder)
    # A bad input: the documented status and one line.
    with open(os.path.join(folder, "bad.ans"), "wb") as f:
        f.write(b"\x1b[")
    done = wine(os.path.join(windows, "tools", "intro-crunch.exe"), "bad.ans", "bad.bin", cwd=folder)
    assert done.returncode == 3 and done.stderr.count(b"\n") == 1, (done.returncode, done.stderr)
    assert not os.path.exists(os.path.join(folder, "bad.bin"))
    print("windows: intro-crunch.exe writes every form as the Linux one and reads .ans back exactly")


def test_crunch_names(windows, linux, source_dir, work):
    """Names beyond ASCII, as users' folders have them: a Western letter
    (in Windows' usual ANSI code page), Cyrillic and Japanese (in none
    with it), in the input's name, the output's and a folder's."""
    source = os.path.join(work, "ende é.inc")
    shutil.copy(os.path.join(source_dir, "endscreen", "end_screen_picture.inc"), source)
    folder = "конец 終わり"
    for name in ("linux", "windows"):
        os.makedirs(os.path.join(work, name, folder), exist_ok=True)
    out = folder + "/Übersicht.ans"
    linux_bytes, windows_bytes = crunch_pair(windows, linux, source, out, work)
    assert windows_bytes == linux_bytes, "%s differs from the Linux tool's" % out
    back = folder + "/zurück.inc"
    done = wine(os.path.join(windows, "tools", "intro-crunch.exe"), out, back, cwd=os.path.join(work, "windows"))
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    with open(os.path.join(work, "windows", back), "rb") as f, open(source, "rb") as g:
        assert f.read() == g.read(), "the end screen did not come back under a name beyond ASCII"
    print("windows: intro-crunch.exe reads and writes names beyond ASCII")


def main():
    windows, linux, source_dir = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="intro-windows-tools-")
    try:
        test_frames(windows, linux, work)
        test_crunch(windows, linux, source_dir, work)
        test_crunch_names(windows, linux, source_dir, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
