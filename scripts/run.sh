#!/usr/bin/env bash
# Builds the intro and plays it in a window (Escape leaves); its end screen
# is then left in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/platform/desktop/intro
