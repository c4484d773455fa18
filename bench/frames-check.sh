#!/usr/bin/env bash
# Checks that every frame, trace field and end screen is byte for byte what it
# was when bench/frames.sha256 was written: runs of several seeds, Escape at
# start-up, early, mid-line and never, and one run of 20,000 frames, each
# reduced to the SHA-256 of its trace, its raw frames and its text page; and
# every byte the terminal platform sends in each picture mode, as
# bench/terminal.sha256 holds it (bench/terminal-digests.sh), where the
# build has intro-terminal-bytes; and what intro-crunch writes from the
# built-in end screen in each form and back, as bench/crunch.sha256 holds it.
#
#   bench/frames-check.sh [RECORD]           compare (exit 0 same, 1 changed)
#   bench/frames-check.sh --write [RECORD]   record the digests anew
#
# RECORD is intro-record, build/platform/headless/intro-record by default;
# intro-terminal-bytes and intro-crunch are taken from the same build.
# Speed-ups are checked with it after every change; it takes about 15 s.
set -euo pipefail
cd "$(dirname "$0")/.."
write=false
if [ "${1:-}" = --write ]; then write=true; shift; fi
record=${1:-build/platform/headless/intro-record}
digests=bench/frames.sha256
terminal_digests=bench/terminal.sha256
build_dir=$(dirname "$(dirname "$(dirname "$record")")")
terminal_bytes=$build_dir/bench/intro-terminal-bytes
crunch=$build_dir/tools/intro-crunch
crunch_digests=bench/crunch.sha256

# name and intro-record options of each run
cases=(
  "seed1-esc0       --seed 1 --escape-at 0"
  "seed1-esc31      --seed 1 --escape-at 31"
  "seed7-esc2       --seed 7 --escape-at 2"
  "seed7-esc700     --seed 7 --escape-at 700"
  "seed42-esc1287   --seed 42 --escape-at 1287"
  "seed42-esc5000   --seed 42 --escape-at 5000"
  "seed0-never      --seed 0 --frames 3000"
  "seedmax-never    --seed 18446744073709551615 --frames 3000"
  "seed123456-esc97 --seed 123456789 --escape-at 97"
  "seed1000-long    --seed 1000 --frames 20000"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
digest() { sha256sum "$1" | cut -c1-64; }

for c in "${cases[@]}"; do
  read -r name args <<<"$c"
  # shellcheck disable=SC2086
  raw=$("$record" $args --trace "$work/trace" --text-page "$work/page" --raw /dev/stdout | sha256sum | cut -c1-64)
  echo "$name $(digest "$work/trace") $raw $(digest "$work/page")"
done >"$work/now"
terminal=false
if [ -x "$terminal_bytes" ]; then
  terminal=true
  bench/terminal-digests.sh "$terminal_bytes" >"$work/terminal"
else
  echo "frames-check: no $terminal_bytes, the terminal's bytes are not checked" >&2
fi

# intro-crunch: the built-in end screen's source into every form, with and
# without options, and each form read back.
crunch_cases=(
  "inc-ans      --date 20260101 endscreen/end_screen_picture.inc @/a.ans"
  "inc-bin      endscreen/end_screen_picture.inc @/a.bin"
  "inc-crunched endscreen/end_screen_picture.inc @/a.crunched"
  "inc-bare     --opening-attribute none --trailing-new-lines 0 endscreen/end_screen_picture.inc @/b.crunched"
  "ans-inc      @/a.ans @/back.inc"
  "bin-ans      --date 20260101 --title T --author A --group G @/a.bin @/c.ans"
  "crunched-bin @/a.crunched @/d.bin"
  "ans-crunched @/c.ans @/e.crunched"
)
crunch_outputs=false
if [ -x "$crunch" ]; then
  crunch_outputs=true
  for c in "${crunch_cases[@]}"; do
    read -r name args <<<"$c"
    # shellcheck disable=SC2086
    set -- ${args//@/$work}
    "$crunch" "$@"
    echo "$name $(digest "${!#}")"
  done >"$work/crunch"
else
  echo "frames-check: no $crunch, intro-crunch's outputs are not checked" >&2
fi

if $write; then
  cp "$work/now" "$digests"
  if $crunch_outputs; then
    cp "$work/crunch" "$crunch_digests"
    echo "frames-check: wrote $crunch_digests" >&2
  fi
  echo "frames-check: wrote $digests" >&2
  if $terminal; then
    cp "$work/terminal" "$terminal_digests"
    echo "frames-check: wrote $terminal_digests" >&2
  fi
  exit 0
fi
same=true
diff -u "$digests" "$work/now" >&2 || same=false
if $terminal; then diff -u "$terminal_digests" "$work/terminal" >&2 || same=false; fi
if $crunch_outputs; then diff -u "$crunch_digests" "$work/crunch" >&2 || same=false; fi
if $same; then
  echo "frames-check: every run is byte for byte the same" >&2
else
  echo "frames-check: frames changed (the lines above differ)" >&2
  exit 1
fi
