#!/usr/bin/env bash
# Builds the intro and plays it headless with a fixed seed: a screenshot of
# frame 100, the raw frames of a run with Escape at frame 300, and the end
# screen's text page, all in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
mkdir -p out
build/platform/headless/intro-record --seed 7 --escape-at 300 \
  --png out/frame100.png --at 100 --raw out/run.raw --trace out/run.jsonl \
  --text-page out/endscreen.bin
echo "wrote out/frame100.png, out/run.raw, out/run.jsonl and out/endscreen.bin"
