#!/usr/bin/env bash
# The desktop intro with a real X server (its own Xvfb on a free display)
# and a real terminal (tmux): the window, the pacing, the close button, the
# signals, no display, and the end screen left in the terminal. Both builds
# show the frame through the window's own pixels (memory shared with the X
# server), as on any machine without a graphics processor; the sanitized
# build is run once more through SDL's renderer, so that both ways to the
# screen run under the sanitizers. (The renderer is the software one: an
# OpenGL one would load Mesa, whose leaks LeakSanitizer cannot name once it
# is unloaded.)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
tests=platform/desktop/tests
python3 "$tests/desktop_e2e.py" build/platform/desktop/intro build/platform/headless/intro-record
sanitized_desktop SDL_RENDER_DRIVER=software \
  python3 "$tests/desktop_e2e.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
sanitized_desktop \
  python3 "$tests/desktop_e2e.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
