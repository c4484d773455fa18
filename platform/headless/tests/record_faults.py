#!/usr/bin/env python3
"""intro-record under every fault a user or a broken system can cause, end to end.

Each case runs the real program (with the real ffmpeg, or a stand-in where
ffmpeg is to fail) in a folder of its own and checks what it promises: the
exit status, the one line on stderr, the files left in the folder (all the
outputs asked for, or none: no half file, no temporary file) and that no
child is left running. Signals are sent by kill, and Ctrl+C is typed in a
real terminal (tmux), where the progress line must be wiped.

A really full file system is a small tmpfs, mounted when this runs as root
and may mount; elsewhere those cases are skipped, and say so. A folder that
cannot be written is one written as the user nobody when this runs as root.

usage: record_faults.py INTRO_RECORD [--table]

--table: run every case to the end and print one line for each (the
observed status and line), instead of stopping at the first that fails.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RECORD = None  # the program under test, from the command line
WORK = tempfile.mkdtemp(prefix="intro-record-faults-")
MOUNTS = []  # file systems mounted here, unmounted at the end
USAGE = "usage: intro-record"
FRAME_BYTES = 64000
TEMPORARY_FILES = re.compile(r"\.intro-[0-9]+-[0-9]+\.partial")  # files expected: only temporary ones


class Outcome:
    def __init__(self, status, stderr, files):
        self.status = status
        self.stderr = stderr
        self.files = files
        self.left = []  # processes of the run still running after it


def folder(name):
    path = os.path.join(WORK, name)
    os.makedirs(path)
    return path


def files_in(path):
    return sorted(os.listdir(path))


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def processes_in(path, named=True):
    """The processes working in path or (when `named`) naming something under
    it on their command line (an ffmpeg of a run there, a stand-in ffmpeg
    living there)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                names = named and path.encode() in f.read()
            if names or os.readlink(f"/proc/{entry}/cwd") == path:
                found.append(int(entry))
        except OSError:
            pass
    return found


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return f"process {pid}"


def wait_until(condition, what, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")


def started(cwd):
    """True once the run has made its first temporary file (its signal
    handlers are in place by then)."""
    return lambda: any(name.endswith(".partial") for name in os.listdir(cwd))


def run(args, cwd, env=None, stdout=subprocess.DEVNULL, during=None, timeout=120):
    """Runs intro-record in cwd; `during(process)` acts on it while it runs."""
    environment = dict(os.environ, **(env or {}))
    process = subprocess.Popen([RECORD] + args, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                               stdout=stdout, stderr=subprocess.PIPE)
    if during:
        during(process)
    _, err = process.communicate(timeout=timeout)
    outcome = Outcome(process.returncode, err.decode(errors="replace"), files_in(cwd))
    # Every child is reaped by the time the run ends: nothing of it still runs.
    # A run killed outright reaps nothing: its ffmpeg dies of the parent-death
    # signal a moment later, which a loaded machine can make a long moment.
    if process.returncode == -signal.SIGKILL:
        deadline = time.monotonic() + 5
        while processes_in(cwd) and time.monotonic() < deadline:
            time.sleep(0.01)
    outcome.left = [command_of(pid) for pid in processes_in(cwd)]
    for pid in processes_in(cwd):
        os.kill(pid, signal.SIGKILL)
    return outcome


def stand_in_ffmpeg(cwd, script):
    """A folder holding an ffmpeg that is a shell script; PATH for it."""
    bin_dir = os.path.join(cwd, "bin")
    os.makedirs(bin_dir)
    path = os.path.join(bin_dir, "ffmpeg")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)
    return {"PATH": bin_dir + ":" + os.environ["PATH"]}


def send_when_started(sig, cwd):
    def during(process):
        wait_until(started(cwd), "the run to start")
        time.sleep(0.3)
        process.send_signal(sig)
    return during


def kill_ffmpeg_when_started(process):
    wait_until(lambda: children_of(process.pid), "ffmpeg to start")
    time.sleep(0.5)
    for child in children_of(process.pid):
        os.kill(child, signal.SIGKILL)


def small_file_system(name, size="1m", options=""):
    """A mounted tmpfs of the given size, or None when this cannot mount."""
    path = folder(name)
    if os.geteuid() != 0:
        return None
    mount = ["mount", "-t", "tmpfs", "-o", f"size={size}" + (f",{options}" if options else ""), "tmpfs", path]
    if subprocess.run(mount, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    MOUNTS.append(path)
    return path


# --- the cases ------------------------------------------------------------
# Each returns a list of (outcome, expected status, the expected first line of
# stderr after "intro-record: " (a string, or a pattern it matches; None for
# no line at all), the files expected in the folder (or a pattern every one
# matches)).

def same_path_twice():
    d = folder("same-path")
    os.makedirs(os.path.join(d, "sub"))
    os.symlink("sub", os.path.join(d, "link"))
    outcomes = []
    for args, line in [
        (["--raw", "x", "--trace", "./x"], "--raw and --trace both name ./x"),
        (["--trace", "sub/t", "--png", "link/t", "--at", "1"], "--trace and --png both name link/t"),
        (["--raw", "sub/../y", "--text-page", "y"], "--raw and --text-page both name y"),
    ]:
        outcome = run(["--seed", "1", "--frames", "3"] + args, d)
        outcomes.append((outcome, 2, line, ["link", "sub"]))
    return outcomes


def missing_and_unwritable_folders():
    d = folder("folders")
    os.makedirs(os.path.join(d, "locked"))
    outcomes = []
    # A whole day of frames: only a check before the first frame ends these at once.
    long_run = ["--seed", "1", "--frames", "4294967295"]
    for args, line in [
        (["--raw", "r.raw", "--trace", "no/t.jsonl"], "cannot write no/t.jsonl: No such file or directory"),
        (["--trace", "t.jsonl", "--video", "no/v.mp4"], "cannot write no/v.mp4: No such file or directory"),
        (["--trace", "t.jsonl", "--raw", "locked"], "cannot write locked: Is a directory"),
    ]:
        start = time.monotonic()
        outcome = run(long_run + args, d)
        assert time.monotonic() - start < 5, f"{args}: the bad path was found only after {time.monotonic() - start:.1f} s"
        outcomes.append((outcome, 1, line, ["locked"]))
    # A folder the user may not write in: as root, the run is the user nobody's.
    os.chmod(d, 0o755)
    os.chmod(os.path.join(d, "locked"), 0o555)
    if os.geteuid() == 0:
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", RECORD]
        process = subprocess.run(as_nobody + long_run + ["--trace", "locked/t.jsonl"], cwd=d, stderr=subprocess.PIPE,
                                 timeout=30)
        outcome = Outcome(process.returncode, process.stderr.decode(), files_in(d))
    else:
        outcome = run(long_run + ["--trace", "locked/t.jsonl"], d)
    outcomes.append((outcome, 1, "cannot write locked/t.jsonl: Permission denied", ["locked"]))
    return outcomes


def longest_file_names():
    d = folder("long-names")
    name_max = os.pathconf(d, "PC_NAME_MAX")
    raw = "r" * (name_max - 4) + ".raw"
    video = "v" * (name_max - 4) + ".gif"
    outcome = run(["--seed", "1", "--frames", "2", "--raw", raw, "--video", video], d)
    if outcome.status == 0:
        assert os.path.getsize(os.path.join(d, raw)) == 2 * FRAME_BYTES
    return [(outcome, 0, None, sorted([raw, video]))]


def dev_full():
    d = folder("dev-full")
    outcomes = []
    for args in [
        ["--raw", "r.raw", "--trace", "/dev/full"],  # during the run
        ["--raw", "r.raw", "--video", "v.webm", "--text-page", "/dev/full"],  # after it
        ["--trace", "t.jsonl", "--png", "/dev/full", "--at", "3"],
    ]:
        outcome = run(["--seed", "1", "--escape-at", "1", "--frames", "60"] + args, d)
        outcomes.append((outcome, 1, "cannot write /dev/full: No space left on device", []))
    for what in ("help", "version"):
        with open("/dev/full", "wb") as full:
            outcome = run(["--" + what], d, stdout=full)
        outcomes.append((outcome, 1, f"cannot write the {what}: No space left on device", []))
    return outcomes


def full_file_system():
    small = small_file_system("full", size="1m")
    if small is None:
        print("record_faults: cannot mount a small tmpfs here: the full file system cases are skipped",
              file=sys.stderr)
        return []
    outside = folder("full-outside")
    outcomes = []
    for args, line in [
        (["--raw", f"{small}/r.raw", "--trace", "t.jsonl"], f"cannot write {small}/r.raw: No space left on device"),
        (["--trace", f"{small}/t.jsonl", "--raw", "/dev/null"],
         f"cannot write {small}/t.jsonl: No space left on device"),
        # ffmpeg's own line, which gives the reason too.
        (["--raw", "r.raw", "--video", f"{small}/v.mp4"],
         re.compile(f"ffmpeg failed to write {small}/v.mp4: .*No space left on device")),
        (["--trace", "t.jsonl", "--video", f"{small}/v.gif"],
         re.compile(f"ffmpeg failed to write {small}/v.gif: .*No space left on device")),
    ]:
        outcome = run(["--seed", "1", "--frames", "5000"] + args, outside)
        outcome.files += [f"(full) {name}" for name in files_in(small)]
        outcomes.append((outcome, 1, line, []))
    return outcomes


def failing_and_killed_ffmpeg():
    outcomes = []
    d = folder("ffmpeg-fails")
    env = stand_in_ffmpeg(d, "head -c 100000 >/dev/null\necho 'encoder: out of ink' >&2\nexit 1")
    outcome = run(["--seed", "1", "--frames", "500", "--raw", "r.raw", "--video", "v.mp4"], d, env=env)
    outcomes.append((outcome, 1, "ffmpeg failed to write v.mp4: encoder: out of ink", ["bin"]))
    # One that reads everything, then fails at the end.
    d = folder("ffmpeg-fails-late")
    env = stand_in_ffmpeg(d, "cat >/dev/null\nexit 3")
    outcome = run(["--seed", "1", "--frames", "50", "--trace", "t.jsonl", "--video", "v.apng"], d, env=env)
    outcomes.append((outcome, 1, "ffmpeg failed to write v.apng (exit status 3)", ["bin"]))
    # One that reports an error and still exits 0, as ffmpeg does when it
    # cannot write a file's trailer.
    d = folder("ffmpeg-fails-with-status-0")
    env = stand_in_ffmpeg(d, "cat >/dev/null\necho 'muxer: cannot write the trailer' >&2\nexit 0")
    outcome = run(["--seed", "1", "--frames", "50", "--trace", "t.jsonl", "--video", "v.mp4"], d, env=env)
    outcomes.append((outcome, 1, "ffmpeg failed to write v.mp4: muxer: cannot write the trailer", ["bin"]))
    d = folder("ffmpeg-missing")
    outcome = run(["--seed", "1", "--frames", "50", "--raw", "r.raw", "--video", "v.mp4"], d,
                  env={"PATH": os.path.join(d, "nowhere")})
    outcomes.append((outcome, 1, "cannot run ffmpeg to write video (No such file or directory); "
                                 "it is in Debian's ffmpeg package", []))
    d = folder("ffmpeg-killed")
    outcome = run(["--seed", "1", "--frames", "100000", "--raw", "r.raw", "--video", "v.mp4"], d,
                  during=kill_ffmpeg_when_started)
    outcomes.append((outcome, 1, "ffmpeg failed to write v.mp4 (killed by SIGKILL)", []))
    return outcomes


def signals():
    outcomes = []
    for sig, name in [(signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP"), (signal.SIGINT, "SIGINT")]:
        d = folder(f"signal-{name}")
        outcome = run(["--seed", "1", "--frames", "100000", "--raw", "r.raw", "--trace", "t.jsonl",
                       "--video", "v.mp4", "--ansi", "e.ans"], d, during=send_when_started(sig, d))
        outcomes.append((outcome, 128 + sig, f"stopped by {name}", []))
    # SIGKILL, which nothing can catch: the temporary files stay (hidden,
    # and never under an output's name), but ffmpeg must not go on writing.
    d = folder("signal-SIGKILL")
    outcome = run(["--seed", "1", "--frames", "100000", "--raw", "r.raw", "--video", "v.mp4"], d,
                  during=send_when_started(signal.SIGKILL, d))
    outcomes.append((outcome, -9, None, TEMPORARY_FILES))
    # During the video's end screen, which at this length takes a minute or more.
    d = folder("signal-during-the-end-screen")
    def during_end_screen(process):
        wait_until(started(d), "the run to start")
        time.sleep(1.5)
        process.send_signal(signal.SIGTERM)
    start = time.monotonic()
    outcome = run(["--seed", "1", "--escape-at", "1", "--video", "v.mp4", "--scale", "3", "--end-seconds", "600"], d,
                  during=during_end_screen)
    assert time.monotonic() - start < 10, f"SIGTERM during the end screen took {time.monotonic() - start:.1f} s"
    outcomes.append((outcome, 143, "stopped by SIGTERM", []))
    # While ffmpeg finishes, and it takes its time.
    d = folder("signal-while-ffmpeg-finishes")
    env = stand_in_ffmpeg(d, "cat >/dev/null\nexec sleep 60")
    def during(process):
        def waiting():
            for child in children_of(process.pid):
                try:
                    with open(f"/proc/{child}/cmdline", "rb") as f:
                        if f.read().startswith(b"sleep"):
                            return True
                except OSError:
                    pass
            return False
        wait_until(waiting, "the stand-in to wait")
        process.send_signal(signal.SIGTERM)
    start = time.monotonic()
    outcome = run(["--seed", "1", "--frames", "20", "--raw", "r.raw", "--video", "v.gif"], d, env=env, during=during)
    assert time.monotonic() - start < 30, "the stop waited for ffmpeg"
    outcomes.append((outcome, 143, "stopped by SIGTERM", ["bin"]))
    # While a write is blocked on a pipe nobody reads.
    d = folder("signal-while-blocked")
    fifo = os.path.join(d, "pipe")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        outcome = run(["--seed", "1", "--frames", "1000", "--raw", fifo, "--trace", "t.jsonl"], d,
                      during=send_when_started(signal.SIGTERM, d))
    finally:
        os.close(reader)
    outcomes.append((outcome, 143, "stopped by SIGTERM", ["pipe"]))
    return outcomes


def standard_output_to_a_file():
    """Standard output sent to a file is written in place, as a device is
    (/proc/self/fd/1 rather than /dev/stdout: a faulty program replaces the
    link it renames over, and /proc refuses that)."""
    d = folder("stdout-to-a-file")
    with open(os.path.join(d, "out.raw"), "wb") as out:
        outcome = run(["--seed", "1", "--frames", "3", "--raw", "/proc/self/fd/1", "--trace", "t.jsonl"], d,
                      stdout=out)
    if outcome.status == 0:
        assert os.path.getsize(os.path.join(d, "out.raw")) == 3 * FRAME_BYTES
    outcomes = [(outcome, 0, None, ["out.raw", "t.jsonl"])]
    # The other output renamed over that file would take the frames away.
    d = folder("stdout-to-another-output")
    with open(os.path.join(d, "out.raw"), "wb") as out:
        outcome = run(["--seed", "1", "--frames", "3", "--raw", "/dev/stdout", "--trace", "out.raw"], d, stdout=out)
    outcomes.append((outcome, 2, "--raw and --trace both name out.raw", ["out.raw"]))
    return outcomes


def plain_files_in_dev():
    """A plain file in a folder under /dev (/dev/shm) is a file like any
    other: made when it is new, replaced whole when it is longer."""
    if not os.path.isdir("/dev/shm"):
        print("record_faults: no /dev/shm here: its case is skipped", file=sys.stderr)
        return []
    d = folder("dev-shm")
    new, longer = f"/dev/shm/intro-record-faults-{os.getpid()}.jsonl", f"/dev/shm/intro-record-faults-{os.getpid()}.raw"
    with open(longer, "wb") as f:
        f.write(b"\xff" * (10 * FRAME_BYTES))
    try:
        outcome = run(["--seed", "1", "--frames", "3", "--trace", new, "--raw", longer], d)
        if outcome.status == 0:
            assert os.path.getsize(longer) == 3 * FRAME_BYTES, f"{longer}: {os.path.getsize(longer)} bytes"
            assert open(new).readline().startswith("{"), f"{new}: no header line"
    finally:
        for path in (new, longer):
            if os.path.exists(path):
                os.unlink(path)
    return [(outcome, 0, None, [])]


def names_like_ffmpeg_protocols():
    """A folder whose name ffmpeg would read as a protocol still gets the video."""
    d = folder("protocol-names")
    outcomes = []
    made = []
    for name in ["pipe:1", "file:"]:
        os.makedirs(os.path.join(d, name))
        made.append(name)
        outcome = run(["--seed", "1", "--frames", "20", "--end-seconds", "0", "--video", f"{name}/v.webm"], d)
        video = os.path.join(d, name, "v.webm")
        if outcome.status == 0:
            assert os.path.getsize(video) > 1000, f"{name}/v.webm: {os.path.getsize(video)} bytes"
        outcomes.append((outcome, 0, None, list(made)))
    return outcomes


def failed_rename_puts_back():
    """A rename that fails at the end (the video's name taken by a folder
    during the run) takes back the outputs renamed before it, and the files
    they replaced are there again as they were."""
    d = folder("failed-rename")
    with open(os.path.join(d, "t.jsonl"), "w") as f:
        f.write("the file of an earlier run\n")
    def during(process):
        wait_until(started(d), "the run to start")
        os.makedirs(os.path.join(d, "v.mp4", "inside"))
    outcome = run(["--seed", "1", "--frames", "300", "--end-seconds", "0", "--trace", "t.jsonl", "--video", "v.mp4"],
                  d, during=during)
    if outcome.status == 1:
        kept = open(os.path.join(d, "t.jsonl")).read()
        assert kept == "the file of an earlier run\n", f"t.jsonl now holds {kept[:40]!r}"
    return [(outcome, 1, "cannot write v.mp4: Is a directory", ["t.jsonl", "v.mp4"])]


def reader_quits():
    outcomes = []
    d = folder("reader-quits")
    process = subprocess.Popen([RECORD, "--seed", "1", "--frames", "100000", "--raw", "/dev/stdout", "--trace",
                                "t.jsonl"], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.read(1000)
    process.stdout.close()
    _, err = process.communicate(timeout=60)
    outcomes.append((Outcome(process.returncode, err.decode(), files_in(d)), 1,
                     "cannot write /dev/stdout: Broken pipe", []))
    d = folder("fifo-reader-quits")
    fifo = os.path.join(d, "pipe")
    os.mkfifo(fifo)
    def during(process):
        with open(fifo, "rb") as f:
            f.read(FRAME_BYTES)
    outcome = run(["--seed", "1", "--frames", "100000", "--raw", fifo, "--video", "v.gif"], d, during=during)
    outcomes.append((outcome, 1, f"cannot write {fifo}: Broken pipe", ["pipe"]))
    return outcomes


def ctrl_c_in_a_terminal():
    """Ctrl+C typed in a real terminal, during a run whose length is near
    2^32 frames: the progress line counts them right, and is wiped. The
    terminal's SIGINT reaches ffmpeg too, which must not turn the stop into
    an ffmpeg failure."""
    if shutil.which("tmux") is None:
        raise AssertionError("tmux is needed (scripts/packages/record.txt)")
    d = folder("ctrl-c")
    session = f"intro-record-faults-{os.getpid()}"
    # Only the run works in its folder, not the shell that waits after it.
    command = (f"(cd {d} && exec {RECORD} --seed 1 --escape-at 4294967295 --trace t.jsonl --video v.mp4); "
               f"echo $? > {WORK}/ctrl-c.status; sleep 60")
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "5", command], check=True)
    try:
        def pane():
            return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True,
                                  text=True).stdout
        wait_until(lambda: "intro-record: frame" in pane(), "the progress line")
        progress = [line for line in pane().splitlines() if "intro-record: frame" in line][0]
        # Escape before frame 2^32 - 1, then 142 frames more and the video's 5 s end screen.
        assert " of 4294967787," in progress, progress
        subprocess.run(["tmux", "send-keys", "-t", session, "C-c"], check=True)
        status_file = os.path.join(WORK, "ctrl-c.status")
        wait_until(lambda: os.path.exists(status_file) and open(status_file).read().strip(), "the run to end")
        status = int(open(status_file).read())
        shown = [line.rstrip() for line in pane().splitlines() if line.strip()]
        outcome = Outcome(status, "\n".join(shown) + "\n", files_in(d))
        # By their folder only: the tmux server names it on its command line.
        outcome.left = [command_of(pid) for pid in processes_in(d, named=False)]
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)
    return [(outcome, 130, "stopped by SIGINT", [])]


CASES = [same_path_twice, missing_and_unwritable_folders, longest_file_names, dev_full, full_file_system,
         failing_and_killed_ffmpeg, signals, standard_output_to_a_file, plain_files_in_dev, names_like_ffmpeg_protocols,
         failed_rename_puts_back, reader_quits, ctrl_c_in_a_terminal]


def verdict(outcome, status, line, files):
    """What is wrong with the outcome ("; " between its faults), or None."""
    problems = []
    lines = outcome.stderr.splitlines()
    if outcome.status != status:
        problems.append(f"status {outcome.status}, not {status}")
    if line is None:
        if lines:
            problems.append(f"stderr is not empty: {lines[0]!r}")
    elif not lines:
        problems.append("no line on stderr")
    else:
        first = lines[0]
        if isinstance(line, re.Pattern):
            if not first.startswith("intro-record: ") or not line.fullmatch(first[len("intro-record: "):]):
                problems.append(f"line {first!r} does not match {line.pattern!r}")
        elif first != "intro-record: " + line:
            problems.append(f"line {first!r}, not {'intro-record: ' + line!r}")
        rest = lines[1:]
        if status == 2:
            if not rest or not rest[0].startswith(USAGE):
                problems.append("no usage after the line")
        elif rest:
            problems.append(f"more than one line: {rest[0]!r}")
    if outcome.left:
        problems.append(f"{len(outcome.left)} children still running: {outcome.left}")
    if isinstance(files, re.Pattern):
        if not all(files.fullmatch(name) for name in outcome.files):
            problems.append(f"files {outcome.files}, not only temporary ones")
    elif outcome.files != sorted(files):
        problems.append(f"files {outcome.files}, not {sorted(files)}")
    return "; ".join(problems) or None


def main():
    global RECORD
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    table = "--table" in sys.argv[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    RECORD = os.path.abspath(args[0])
    failed = 0
    try:
        for case in CASES:
            try:
                results = case()
            except (AssertionError, OSError, subprocess.SubprocessError) as error:
                if not table:
                    raise
                print(f"{case.__name__}: FAIL {error}")
                failed += 1
                continue
            for number, (outcome, status, line, files) in enumerate(results, 1):
                problem = verdict(outcome, status, line, files)
                first = (outcome.stderr.splitlines() or [""])[0]
                if table:
                    print(f"{case.__name__} {number}: status {outcome.status}; {first!r}; files {outcome.files}"
                          + (f"; FAIL {problem}" if problem else "; ok"))
                elif problem:
                    raise AssertionError(f"{case.__name__} {number}: {problem}\nstderr: {outcome.stderr}")
                failed += problem is not None
    finally:
        for path in reversed(MOUNTS):
            # Lazily when still busy (a faulty program's orphan writing there).
            if subprocess.run(["umount", path], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", path])
        shutil.rmtree(WORK, ignore_errors=True)
    if failed:
        sys.exit(f"record_faults: {failed} failed")
    print("record_faults: every fault ends with its status, its one line and all or none of the files",
          file=sys.stderr)


if __name__ == "__main__":
    main()
