#!/usr/bin/env python3
"""The manual pages the build wrote and the programs' --help agree: every
option the usage names has its entry in the page's OPTIONS and every entry
there is an option the usage names (aliases aside), each "N to M" range of an
option's usage lines is in its manual entry, and the page's EXIT STATUS
lists the statuses the usage's exit paragraph names.

usage: man_matches_help.py BUILD_DIR
"""
import os
import re
import subprocess
import sys

PROGRAMS = {
    "intro": ("platform/desktop/intro", "intro.6"),
    "intro-record": ("platform/headless/intro-record", "intro-record.1"),
    "intro-serve": ("platform/serve/intro-serve", "intro-serve.1"),
    "intro-crunch": ("tools/intro-crunch", "intro-crunch.1"),
}
OPTION = re.compile(r"(?<![\w-])(--?[a-z][\w-]*)")
RANGE = re.compile(r"(\d+) to (\d+)")


def flat(text):
    return " ".join(text.split())


def usage_entries(usage):
    """Option name -> its usage lines, for every entry of the usage."""
    entries, names = {}, []
    for line in usage.splitlines():
        if line.startswith("  -"):
            left = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            names = [n for n in OPTION.findall(left[0]) if n.startswith("-")]
            for name in names:
                entries[name] = line
        elif line.startswith("   ") and names:
            for name in names:
                entries[name] += " " + line
        else:
            names = []
    return {name: flat(text) for name, text in entries.items()}


def unroff(text):
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("\\(mu", "x").replace("\\e", "\\")
    return text.replace("\\&", "")


def section(page, name):
    match = re.search(r"^\.SH %s\n(.*?)(?=^\.SH )" % name, page, re.S | re.M)
    assert match, "no %s section" % name
    return match.group(1)


def manual_entries(page):
    """Each .TP entry of OPTIONS: its names (first the main one) and text."""
    entries = []
    for block in section(page, "OPTIONS").split(".TP\n")[1:]:
        tag, _, body = block.partition("\n")
        names = OPTION.findall(unroff(tag))
        entries.append((names, flat(unroff(body.split("\n.PP")[0]))))
    return entries


def check(program, build):
    binary, page_name = PROGRAMS[program]
    usage = subprocess.run([os.path.join(build, binary), "--help"], capture_output=True, text=True, check=True).stdout
    with open(os.path.join(build, "packaging", page_name), encoding="utf-8") as f:
        page = f.read()
    in_usage = usage_entries(usage)
    in_manual = manual_entries(page)
    manual_names = {name for names, _ in in_manual for name in names}
    failures = []
    for name in in_usage:
        if name not in manual_names:
            failures.append("%s is in the usage but not in %s" % (name, page_name))
    for names, _ in in_manual:
        if names[0] not in in_usage:
            failures.append("%s is in %s but not in the usage" % (names[0], page_name))
    for name, lines in in_usage.items():
        text = next((body for names, body in in_manual if name in names), "")
        for least, most in RANGE.findall(lines):
            if "%s to %s" % (least, most) not in text:
                failures.append("%s takes %s to %s in the usage, not so in %s" % (name, least, most, page_name))
    exit_paragraph = flat(usage[usage.index("Exit status:"):])
    for status in re.findall(r"^\.B (\d+)$", section(page, "EXIT STATUS"), re.M):
        if not re.search(r"(?<![\w+])%s(?![\w])" % status, exit_paragraph):
            failures.append("%s lists exit status %s, the usage does not" % (page_name, status))
    return failures


def main():
    build = sys.argv[1]
    failures = [line for program in PROGRAMS for line in check(program, build)]
    for line in failures:
        print(line, file=sys.stderr)
    if failures:
        return 1
    print("%d manual pages match their programs' --help" % len(PROGRAMS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
