#!/usr/bin/env bash
# The web page in a real browser: brings build/platform/web/intro.html up to
# date with emscripten, installs playwright-core from the lock file, and runs
# the browser tests in Chromium, headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
command -v emcc >/dev/null || { echo "40-web: emcc not found; scripts/deps.sh installs emscripten" >&2; exit 1; }
cmake --build build --target intro-web --parallel "$(nproc)"
cd platform/web
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
INTRO_BUILD_DIR="$root/build" node --test tests/
