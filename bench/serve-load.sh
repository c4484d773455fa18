#!/usr/bin/env bash
# intro-serve under N good callers at once (bench/serve_load.cpp), each N a
# server of its own on a free loopback port with its limits raised: one row
# each of the server's CPU (of one core, over the client's run), its peak
# memory and memory per caller (peak less what it held before the callers,
# over every caller of any kind), and what the good callers saw: frames a second (median,
# least), Escape to the close (median, most) and how many closed, and the
# callers refused.
#
#   bench/serve-load.sh [--build DIR] [--seconds S] [--grace S] [--never-reading M] [--with 'ARGS']
#                       [--serve 'ARGS'] [--pin CPUS] [--clients K] N...
#
# --never-reading M puts M callers that never read beside each N; --with
# passes more of intro-serve-load's options, callers of other kinds or
# --check (the tests' quick run: a caller that did not get what its kind
# should fails it); --serve passes more options to intro-serve (--workers 4);
# --pin runs intro-serve on those processors only (taskset's list, 0-3).
# --clients K splits the callers over K load clients at once (one
# client's single loop keeps up with some 600 good callers): the medians
# are then the middle (the lower of two) of the clients' medians, the
# least and most over all.
# Each row takes about S (10) + N/1000 seconds, and the time the callers
# take to leave after Escape: 2 s, longer when the server falls behind
# (waited for up to --grace, 60 s).
# Exit status: 0 done, 1 a server or the client failed, 2 bad options.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
seconds=10
grace=60
never=0
with=()
serve_args=()
pin=()
clients=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --grace) grace=$2; shift 2 ;;
    --never-reading) never=$2; shift 2 ;;
    --with) read -ra with <<<"$2"; shift 2 ;;
    --serve) read -ra serve_args <<<"$2"; shift 2 ;;
    --pin) pin=(taskset -c "$2"); shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --*) echo "serve-load.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || {
  echo "usage: bench/serve-load.sh [--build DIR] [--seconds S] [--grace S] [--never-reading M] [--with 'ARGS'] [--serve 'ARGS'] [--pin CPUS] [--clients K] N..." >&2
  exit 2
}
serve=$build/platform/serve/intro-serve
load=$build/bench/intro-serve-load
for program in "$serve" "$load"; do
  [ -x "$program" ] || { echo "serve-load.sh: $program is not built" >&2; exit 1; }
done
# Two descriptors a caller on the two sides, and some to spare.
ulimit -n "$(ulimit -Hn)"
tick=$(getconf CLK_TCK)
[[ $clients =~ ^[1-9][0-9]*$ ]] || { echo "serve-load.sh: --clients takes a count from 1" >&2; exit 2; }
log=$(mktemp)
tables=$(mktemp -d)
trap 'rm -rf "$log" "$tables"' EXIT

status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

printf '%7s %7s %7s %8s %8s %11s %15s %7s %7s\n' callers +never cpu% rss_MiB KiB/call "frames/s" "esc->close ms" closed refused
printf '%7s %7s %7s %8s %8s %11s %15s %7s %7s\n' "" "" "" peak "" "med,min" "med,max" "" ""
for n in "$@"; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  most=$((n + never + 1000))
  [ "$most" -le 10000 ] || most=10000
  # The memory budget out of the way (64 GiB): what is measured is what
  # the callers hold.
  "${pin[@]}" "$serve" --listen "127.0.0.1:$port" --max-callers "$most" --max-per-address "$most" --max-memory 65536 \
    "${serve_args[@]}" 2>"$log" &
  pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "serve-load.sh: intro-serve did not start: $(tail -1 "$log")" >&2; exit 1; }
    sleep 0.05
  done
  sleep 0.2  # the probe's own call logged and gone
  base=$(status_kib "$pid" VmRSS)
  cpu_before=$(cpu_ticks "$pid")
  started=$(date +%s.%N)
  # Each client its share, the first the rest of a division, each at its
  # share of the connection rate.
  loads=()
  for k in $(seq 0 $((clients - 1))); do
    good=$((n / clients + (k == 0 ? n % clients : 0)))
    silent=$((never / clients + (k == 0 ? never % clients : 0)))
    "$load" "127.0.0.1:$port" --csv --good "$good" --never-reading "$silent" --seconds "$seconds" \
      --grace "$grace" --rate $((1000 / clients)) "${with[@]}" >"$tables/$k" &
    loads+=($!)
  done
  failed=false
  for l in "${loads[@]}"; do wait "$l" || failed=true; done
  if $failed; then
    kill "$pid"
    echo "serve-load.sh: intro-serve-load failed with $n callers" >&2
    exit 1
  fi
  ended=$(date +%s.%N)
  cpu_after=$(cpu_ticks "$pid")
  peak=$(status_kib "$pid" VmHWM)
  kill -TERM "$pid"
  wait "$pid" || { echo "serve-load.sh: intro-serve ended with status $? ($n callers)" >&2; exit 1; }
  # kind,callers,refused,failed,closed_early,mode,mode_right,ended,fps_med,fps_min,esc_med,esc_max,...
  # The clients' good rows as one: counts summed, medians of medians,
  # the least and most over all.
  rows=$(awk -F, '$1 == "good"' "$tables"/*)
  column() { cut -d, -f"$1" <<<"$rows" | sort -g; }
  median() { awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  good="good,,,,,,,$(column 8 | awk '{ s += $1 } END { print s }'),$(column 9 | median),$(column 10 | head -1)"
  good+=",$(column 11 | median),$(column 12 | tail -1)"
  read -r callers refused < <(awk -F, '$1 == "all" { c += $2; r += $3 } END { print c, r }' "$tables"/*)
  awk -F, -v n="$n" -v never="$never" -v callers="$callers" -v ticks=$((cpu_after - cpu_before)) -v tick="$tick" \
    -v wall="$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" -v base="$base" -v peak="$peak" -v refused="$refused" \
    '{ printf "%7d %7d %7.1f %8.1f %8.1f %11s %15s %7d %7d\n", n, never, 100 * ticks / tick / wall, peak / 1024,
         (peak - base) / callers, sprintf("%.1f,%.1f", $9, $10), sprintf("%d,%d", $11, $12), $8, refused }' \
    <<<"$good"
done
