#!/usr/bin/env bash
# The intro inside a terminal: tmux frames compared cell by cell with
# intro-record's, Escape, the end screen and the terminal's settings; fake
# terminals on a pty for each detection outcome, slow links, random keys,
# Ctrl+C, suspension and signals; a door over a socket with DOOR32.SYS and
# hang-ups; xterm as a VT340, mlterm and kitty under Xvfb, their screenshots
# against the frames; pterm, xterm on white and mlterm against the text page
# (pterm in code page 437 also calling intro-serve through telnet). The sanitized build runs the fake terminals and the door too.
# About 2.5 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
tests=platform/terminal/tests
python3 "$tests/terminal_e2e.py" build/platform/desktop/intro build/platform/headless/intro-record
sanitized \
  python3 "$tests/terminal_e2e.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
