#!/usr/bin/env bash
# The SHA-256 of every byte the terminal platform sends in each picture mode,
# one line a run, as bench/terminal.sha256 holds them: the frames through
# each mode's fit and encoder, a resize, the way out of the picture (on
# Escape or after a hang-up) and the end screen; bench/frames-check.sh
# compares them. Sizes: cells, then the text area in pixels where the
# terminal would report it; a second size is the one it is resized to.
#
#   bench/terminal-digests.sh [TOOL]   TOOL: build/bench/intro-terminal-bytes by default
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/bench/intro-terminal-bytes}

# name and intro-terminal-bytes arguments of each run
cases=(
  "sixel-2x           sixel 80x24+800x480 100x30+1000x600"
  "sixel-no-pixels    sixel 80x24"
  "sixel-1x-hang-up   sixel 40x11+320x220 --hang-up"
  "kitty              kitty 100x30+1000x600 80x24"
  "kitty-hang-up      kitty 80x24 --hang-up"
  "truecolor          truecolor 80x24+800x480"
  "truecolor-largest  truecolor 400x120+3200x2400 120x40"
  "256                256 80x24 132x43"
  "256-hang-up        256 64x20 --hang-up"
  "16                 16 80x24"
  "16-odd-cells       16 33x9+264x162 200x60"
  "16-one-cell        16 1x1"
  "cp437              cp437 80x25"
  "cp437-wide         cp437 132x50 40x12"
  "cp437-hang-up      cp437 80x25 --hang-up"
)

for c in "${cases[@]}"; do
  read -r name args <<<"$c"
  # shellcheck disable=SC2086
  digest=$("$tool" $args | sha256sum | cut -c1-64)
  echo "$name $digest"
done
