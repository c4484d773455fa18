#!/usr/bin/env bash
# intro-serve on loopback: Debian's telnet in tmux (the picture, a window
# resize, Escape, the end screen, the close), the limits, SIGTERM, inetd
# and socket activation; then a load test of 60 callers at once of every
# kind (fast in code page 437, 256 colours, sixel and kitty; slow, stalled,
# hanging up, hostile), and 24 of them against
# the sanitized build; and intro-serve-load's quick run, 20 callers of its
# every kind for 3 seconds, each checked for what its kind should get, and
# a burst of 120 good callers on one event loop, none of them refused.
# Between them the fault suite: a log nobody reads, 0, 1 and 2 closed, a
# memory limit, a stop longer than the idle cutoff, bad activated sockets,
# SIGHUP, a resize storm, resets and refusals; and Debian's haproxy in front
# of two instances with --proxy-protocol, and the PROXY header's faults.
# Then crowds of intro-serve-load's callers: SIGTERM with a thousand of every
# kind in (the end screen to each that reads, the service gone within 10 s),
# SIGTERM with calls waiting to be taken (each its line, none reset), and
# sixel callers past one loop's capacity (the rest refused with the full
# intro's line, the callers in at 70 frames a second).
# About 150 seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
tests=platform/serve/tests
python3 "$tests/serve_e2e.py" build/platform/serve/intro-serve build/platform/headless/intro-record
python3 "$tests/serve_faults.py" build/platform/serve/intro-serve
python3 "$tests/serve_proxy.py" build/platform/serve/intro-serve
python3 "$tests/serve_crowd.py" build/platform/serve/intro-serve build/bench/intro-serve-load
python3 "$tests/serve_load.py" build/platform/serve/intro-serve --callers 60
bench/serve-load.sh --seconds 3 --never-reading 2 \
  --with "--check --sixel 2 --truecolor 2 --stalled 2 --silent 2 --hostile 2" 8
# A burst of calls past what one loop admits before any caller has played:
# the rest wait while the first show their cost, and none is refused.
bench/serve-load.sh --seconds 3 --serve "--workers 1" --with --check 120
sanitized \
  python3 "$tests/serve_e2e.py" build-sanitize/platform/serve/intro-serve build-sanitize/platform/headless/intro-record --sanitized
sanitized python3 "$tests/serve_proxy.py" build-sanitize/platform/serve/intro-serve --sanitized
sanitized python3 "$tests/serve_load.py" build-sanitize/platform/serve/intro-serve --callers 24 --graphics 1 --sanitized
