#!/usr/bin/env bash
# The desktop intro's options and keys with a real X server (its own Xvfb):
# usage and bad options.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 platform/desktop/tests/options_e2e.py build/platform/desktop/intro build/platform/headless/intro-record
