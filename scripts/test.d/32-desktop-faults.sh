#!/usr/bin/env bash
# Fault injection for the desktop intro (platform/desktop/tests/desktop_faults.py):
# each stop signal, Ctrl+\, Ctrl+Z and fg, stdin from /dev/null, an X server
# killed, frozen or silent, a Wayland compositor killed, nohup, and the
# drivers that show nothing, each in tmux on its own Xvfb, with the plain
# and the sanitized build, the sanitized one also through SDL's software
# renderer (as in 30-desktop.sh). About two minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
tests=platform/desktop/tests
python3 "$tests/desktop_faults.py" build/platform/desktop/intro build/platform/headless/intro-record
sanitized_desktop SDL_RENDER_DRIVER=software \
  python3 "$tests/desktop_faults.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
sanitized_desktop \
  python3 "$tests/desktop_faults.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
