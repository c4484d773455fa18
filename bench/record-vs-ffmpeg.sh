#!/usr/bin/env bash
# intro-record beside ffmpeg alone: the wall and processor time of a
# recording, and of ffmpeg given the very same arguments and the very same
# input bytes from a file, in pairs taken in turn, and their ratios.
#
# usage: bench/record-vs-ffmpeg.sh [RECORD] [PAIRS] [-- RECORD-ARGS...]
#   RECORD       intro-record (default build/platform/headless/intro-record)
#   PAIRS        how many pairs (default 7)
#   RECORD-ARGS  the recording (default --seed 1 --frames 1287 --scale 3
#                --aspect --video v.mp4; the video's name picks the format)
#
# The peer's input is what intro-record sends: one run with a stand-in
# ffmpeg first on PATH that keeps its arguments and its standard input. The
# input is kept in a temporary folder (TMPDIR): 1.7 GB for the default run,
# read from the page cache afterwards. Both write their video there.
set -euo pipefail
cd "$(dirname "$0")/.."
record=$(realpath "${1:-build/platform/headless/intro-record}")
pairs=${2:-7}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--seed 1 --frames 1287 --scale 3 --aspect --video v.mp4)
ffmpeg=$(command -v ffmpeg) || { echo "record-vs-ffmpeg: no ffmpeg (Debian's ffmpeg package)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The capture: ffmpeg's arguments one a line, then its input.
mkdir "$work/bin"
cat >"$work/bin/ffmpeg" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/arguments"
exec cat >"$work/input"
EOF
chmod +x "$work/bin/ffmpeg"
(cd "$work" && PATH="$work/bin:$PATH" "$record" "${args[@]}" 2>/dev/null) || true
[ -s "$work/arguments" ] && [ -s "$work/input" ] ||
  { echo "record-vs-ffmpeg: intro-record fed ffmpeg nothing with ${args[*]}" >&2; exit 1; }
# The same arguments, but the peer's own output file (ffmpeg's last
# argument), of the format of intro-record's --video.
video=
for i in "${!args[@]}"; do [ "${args[$i]}" = --video ] && video=${args[$((i + 1))]}; done
extension=${video##*.}
mapfile -t peer <"$work/arguments"
peer[${#peer[@]} - 1]="file:$work/peer.$extension"
echo "record-vs-ffmpeg: $(stat -c %s "$work/input") bytes of input; ffmpeg ${peer[*]}" >&2

TIMEFORMAT='%R %U %S'
timed() {  # timed COMMAND...: "wall cpu" of the command and its children
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || { echo "record-vs-ffmpeg: $* failed" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}
wall_ratios=()
cpu_ratios=()
printf '%-5s %16s %16s %12s\n' pair "record wall cpu" "ffmpeg wall cpu" "wall/cpu" >&2
for pair in $(seq 1 "$pairs"); do
  read -r rw rc < <(cd "$work" && timed "$record" "${args[@]}")
  read -r fw fc < <(timed "$ffmpeg" "${peer[@]}" <"$work/input")
  wall=$(awk -v a="$rw" -v b="$fw" 'BEGIN { printf "%.3f", a / b }')
  cpu=$(awk -v a="$rc" -v b="$fc" 'BEGIN { printf "%.3f", a / b }')
  wall_ratios+=("$wall")
  cpu_ratios+=("$cpu")
  printf '%-5s %7s %8s %7s %8s %6s %5s\n' "$pair" "$rw" "$rc" "$fw" "$fc" "$wall" "$cpu" >&2
done
summary() {  # summary VALUES...: median and range
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.3f (%.3f to %.3f)", m, v[1], v[NR] }'
}
# WebM files carry a random id, and intro-record sets GIF's and APNG's
# frame delays after ffmpeg: those are compared by their decoded frames.
frames() { "$ffmpeg" -v error -i "$1" -fps_mode passthrough -f rawvideo - | sha256sum; }
if cmp -s "$work/$video" "$work/peer.$extension"; then same="the two videos are byte for byte the same"
elif [ "$(frames "$work/$video")" = "$(frames "$work/peer.$extension")" ]; then same="the two videos' frames are the same"
else same="the two videos' frames differ"; fi
echo "record-vs-ffmpeg: $pairs pairs; wall ratio $(summary "${wall_ratios[@]}"); cpu ratio $(summary "${cpu_ratios[@]}"); $same"
