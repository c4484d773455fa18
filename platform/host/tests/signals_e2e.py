#!/usr/bin/env python3
"""Every program's signals, from the outside: --help and --version to a
reader that is gone fail as a write (status 1, one line, the same line as to
a full disk but for the reason) instead of dying of SIGPIPE; a stop signal
during a run gives the program's documented ending; a signal ignored from
the start where the program keeps it so.

Usage: signals_e2e.py BUILD_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

PROGRAMS = {
    "intro": "platform/desktop/intro",
    "intro-record": "platform/headless/intro-record",
    "intro-serve": "platform/serve/intro-serve",
    "intro-crunch": "tools/intro-crunch",
    "intro-icon": "tools/intro-icon",
}
TIMEOUT = 10

failures = []


def fault(message):
    failures.append(message)
    print("signals_e2e: " + message, file=sys.stderr)


def closed_pipe():
    """The write end of a pipe whose reader is gone, as `| true` leaves it once true has ended."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


def program_text_to_a_lost_reader(build):
    for name, path in PROGRAMS.items():
        for flag in ("--help", "--version"):
            case = f"{name} {flag}"
            with open("/dev/full", "wb") as full:
                to_full = subprocess.run([os.path.join(build, path), flag], stdout=full, stderr=subprocess.PIPE,
                                         timeout=TIMEOUT)
            pipe = closed_pipe()
            try:
                to_pipe = subprocess.run([os.path.join(build, path), flag], stdout=pipe, stderr=subprocess.PIPE,
                                         timeout=TIMEOUT)
            finally:
                os.close(pipe)
            # The program's own line for a write that fails, its reason aside.
            line = to_full.stderr.decode(errors="replace")
            if to_full.returncode != 1 or not line.startswith(f"{name}: cannot write the ") or \
                    not line.endswith(": No space left on device\n") or line.count("\n") != 1:
                fault(f"{case} to a full disk: status {to_full.returncode}, stderr {line!r}")
                continue
            expected = line.replace("No space left on device", "Broken pipe")
            got = to_pipe.stderr.decode(errors="replace")
            if to_pipe.returncode != 1 or got != expected:
                fault(f"{case} to a closed pipe: status {to_pipe.returncode}, stderr {got!r}, not 1 and {expected!r}")


def sleeping(pid):
    """Blocked in the kernel: on a pipe or a FIFO no one opens, the only wait of these runs."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"


def started(process, check):
    deadline = time.monotonic() + TIMEOUT
    while not check(process):
        if process.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def first_output(process):
    return len(os.read(process.stdout.fileno(), 4096)) > 0


def first_log_line(process):
    return b"listening on" in process.stderr.readline()


def blocked(process):
    return sleeping(process.pid)


def ignoring(signals):
    """Every stop signal at its default but those given, whatever this script was started with."""
    def start():
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
            signal.signal(number, signal.SIG_IGN if number in signals else signal.SIG_DFL)
    return start


def stop_signals(build, work):
    fifo = os.path.join(work, "nobody-writes.ans")
    os.mkfifo(fifo)
    icons = os.path.join(work, "icons")
    os.makedirs(os.path.join(icons, "16x16", "apps"))
    os.mkfifo(os.path.join(icons, "16x16", "apps", "intro.png"))  # written in place, no reader
    outputs = os.path.join(work, "out")
    os.mkdir(outputs)

    door = ["intro", "--door"]
    record = ["intro-record", "--seed", "1", "--frames", "100000000", "--raw", "/dev/stdout"]
    serve = ["intro-serve", "--listen", "127.0.0.1:0"]
    crunch = ["intro-crunch", fifo, os.path.join(outputs, "x.crunched")]
    icon = ["intro-icon", icons, "intro"]
    hup, intr, quit, term = signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM
    # (command, signals ignored from the start, sent, status, stderr's last line): 128 + the
    # signal that ended the run after its shut-down, 0 for the service, the signal itself
    # (a negative status) for the tools, which it ends at once.
    cases = [(door, [], [hup], 129, None), (door, [], [intr], 130, None), (door, [], [quit], 131, None),
             (door, [], [term, intr], 143, None), (door, [hup], [hup, intr], 130, None),
             (record, [], [hup], 129, "intro-record: stopped by SIGHUP"),
             (record, [], [intr, term], 130, "intro-record: stopped by SIGINT"),
             (record, [hup], [hup, term], 143, "intro-record: stopped by SIGTERM"),
             (serve, [], [term], 0, "intro-serve: stopped: 0 callers served"),
             (serve, [], [intr], 0, "intro-serve: stopped: 0 callers served"),
             (crunch, [], [intr], -intr, None), (crunch, [], [term], -term, None),
             (icon, [], [hup], -hup, None), (icon, [], [term], -term, None)]
    wait_for = {"intro": first_output, "intro-record": first_output, "intro-serve": first_log_line,
                "intro-crunch": blocked, "intro-icon": blocked}
    for command, ignored, sent, status, last_line in cases:
        name = command[0]
        case = f"{name}{' with ' + '/'.join(s.name for s in ignored) + ' ignored' if ignored else ''}, " + \
            " then ".join(s.name for s in sent)
        process = subprocess.Popen([os.path.join(build, PROGRAMS[name])] + command[1:], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=ignoring(ignored))
        try:
            if not started(process, wait_for[name]):
                fault(f"{case}: did not start (status {process.poll()})")
                process.kill()
                process.communicate()
                continue
            for number in sent:
                process.send_signal(number)
                time.sleep(0.05)
            _, err = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            fault(f"{case}: did not end")
            continue
        lines = err.decode(errors="replace").splitlines()
        if process.returncode != status:
            fault(f"{case}: status {process.returncode}, not {status}; stderr {lines[-3:]}")
        if last_line is not None and (not lines or lines[-1] != last_line):
            fault(f"{case}: stderr ends {lines[-1:]}, not {last_line!r}")
        if last_line is None and lines:
            fault(f"{case}: stderr {lines[:3]}")
        if os.listdir(outputs):
            fault(f"{case}: left {os.listdir(outputs)}")


def main():
    build = sys.argv[1]
    program_text_to_a_lost_reader(build)
    with tempfile.TemporaryDirectory() as work:
        stop_signals(build, work)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
