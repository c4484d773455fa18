#!/usr/bin/env bash
# The desktop intro's options and keys with a real X server (its own Xvfb)
# and a window manager: usage and bad options, each fit mode pixel by pixel,
# the full screen and Alt+Enter, the screensaver in a foreign window, on the
# root window and under Debian's XScreenSaver. The sanitized build draws
# through SDL's software renderer, as in 30-desktop.sh. About 55 s on two
# cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
tests=platform/desktop/tests
python3 "$tests/options_e2e.py" build/platform/desktop/intro build/platform/headless/intro-record
sanitized_desktop SDL_RENDER_DRIVER=software \
  python3 "$tests/options_e2e.py" build-sanitize/platform/desktop/intro build-sanitize/platform/headless/intro-record --sanitized
