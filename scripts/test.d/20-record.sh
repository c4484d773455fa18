#!/usr/bin/env bash
# intro-record's progress line in a real terminal (tmux): shown while a run
# longer than a second goes on, wiped at its end, and absent when stderr is
# not a terminal.
set -euo pipefail
cd "$(dirname "$0")/../.."
record="${INTRO_RECORD:-$PWD/build/platform/headless/intro-record}"
work=$(mktemp -d)
session="intro-record-progress-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

# One message cycle as a 960x720 H.264 video: a few seconds.
run="$record --seed 1 --frames 1287 --video $work/cycle.mp4 --scale 3 --aspect"
tmux new-session -d -s "$session" -x 120 -y 5 "$run; echo \$? > $work/status; sleep 60"
seen=""
for _ in $(seq 1 600); do
  [ -e "$work/status" ] && break
  # 1287 frames and the 5 s end screen at 70 a second.
  line=$(tmux capture-pane -p -t "$session" | grep -E 'intro-record: frame [0-9]+ of 1637, [0-9]+ frames a second, [0-9]+ s left' || true)
  [ -n "$line" ] && seen="$line"
  sleep 0.1
done
for _ in $(seq 1 600); do [ -e "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status")" = 0 ] || { echo "20-record: the run in tmux failed" >&2; exit 1; }
[ -n "$seen" ] || { echo "20-record: no progress line in the terminal" >&2; exit 1; }
if tmux capture-pane -p -t "$session" | grep -q 'intro-record: frame'; then
  echo "20-record: the progress line was not wiped at the end" >&2
  exit 1
fi
echo "20-record: progress seen: $seen" >&2

# The same run with stderr in a file says nothing.
$run 2>"$work/stderr"
[ ! -s "$work/stderr" ] || { echo "20-record: progress written to a file: $(head -c 200 "$work/stderr")" >&2; exit 1; }
