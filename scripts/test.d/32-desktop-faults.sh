#!/usr/bin/env bash
# Fault injection for the desktop intro (platform/desktop/tests/desktop_faults.py):
# each stop signal, Ctrl+\, Ctrl+Z and fg, stdin from /dev/null, an X server
# killed, frozen or silent, a Wayland compositor killed, nohup, and the
# drivers that show nothing, each in tmux on its own Xvfb, with the plain
# and the sanitized build, the sanitized one also through SDL's software
# renderer (as in 30-desktop.sh). About two minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
tests=platform/desktop/tests
python3 "$tests/desktop_faults.py" build/platform/desktop/intro build/platform/headless/intro-record
SDL_RENDER_DRIVER=software \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/$tests/lsan.supp:print_suppressions=0 \
  python3 "$tests/desktop_faults.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/$tests/lsan.supp:print_suppressions=0 \
  python3 "$tests/desktop_faults.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
