#!/usr/bin/env bash
# Real clients, each on an Xvfb of its own and all at once: xterm plain and
# as a VT340, kitty, mlterm, PuTTY over SSH (a private sshd with a temporary
# user) and over telnet (intro-serve; once more closing its window as the
# call ends, as PuTTY does by default), screen (in xterm named xterm and
# xterm-256color), tmux and luit inside xterm;
# the picture against intro-record's frames, the end screen cell by cell
# against its text page, stty -g before and after; one table, a row a
# client (platform/terminal/tests/clients_e2e.py). Rows marked expected to
# fail print XFAIL with the reason. Needs root, for the SSH row's user and
# sshd; elsewhere the step says so and fails. About 50 seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "39-clients: the SSH row's user and sshd need root" >&2
  exit 1
fi
python3 platform/terminal/tests/clients_e2e.py build/platform/desktop/intro \
  build/platform/headless/intro-record build/platform/serve/intro-serve
