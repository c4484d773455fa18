#!/usr/bin/env bash
# Makes docs/intro.webp, the README's picture: seed 7 with Escape before frame 160 (the
# first line of the advert, then the way out) and two seconds of the end screen, at 960x720
# so that the end screen's letters are legible. intro-record writes it as lossless APNG and
# ffmpeg turns that into a lossless animated WebP, which keeps the palette's exact colours
# at about a fifth of a GIF's size.
# Usage: docs/make-picture.sh [INTRO-RECORD]   (default build/platform/headless/intro-record)
set -euo pipefail
cd "$(dirname "$0")/.."
record=${1:-build/platform/headless/intro-record}
[ -x "$record" ] || { echo "make-picture: no intro-record at $record (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "make-picture: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$record" --seed 7 --escape-at 160 --scale 3 --aspect --end-seconds 2 --video "$scratch/intro.apng"
ffmpeg -hide_banner -loglevel error -y -i "$scratch/intro.apng" \
  -c:v libwebp_anim -lossless 1 -compression_level 6 -loop 0 "$scratch/intro.webp"
mv "$scratch/intro.webp" docs/intro.webp
echo "docs/intro.webp: $(stat -c %s docs/intro.webp) bytes"
