#!/usr/bin/env bash
# The proof against bad input and long runs: every fuzz target for a bounded
# time from its seed corpus, the 10-million-frame soak, and the test suite
# once under valgrind's memcheck. Runs after the plain and sanitized builds.
# Each fuzz target has its own time (below), about five minutes in all;
# FUZZ_SECONDS sets one time for every target instead.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Seconds per target, by how much each has left to find: the decoder and the
# readers run thousands of inputs a second and reach all they can within
# half a minute, the drawing, the logo and whole runs go on finding more.
declare -A seconds=([uncrunch]=30 [drawing]=60 [transform]=60 [run]=60 [screen_forms]=45 [screen_readers]=30 [caller_input]=30 [proxy_header]=20)
read -ra targets <<<"$(fuzz/build.sh)"

# New inputs go to a scratch corpus; the seed corpus in fuzz/corpus is only
# read (fuzz/grow-corpus.sh adds to it). Inputs that run faster are chosen
# more often, so the whole runs' long inputs do not crowd out the rest.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  time=${FUZZ_SECONDS:-${seconds[$target]:-60}}
  mkdir -p "$work/$target"
  if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$time" -timeout=30 -print_final_stats=1 \
      -entropic_scale_per_exec_time=1 -artifact_prefix="build-fuzz/crash-$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log" >&2
    echo "fuzz_$target found a fault; its input is in build-fuzz/crash-$target-*" >&2
    exit 1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
  echo "fuzz_$target: $executions executions in $time s ($rate a second), no fault" >&2
done

build/soak/intro-soak

valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --quiet build/tests/intro_tests --gtest_brief=1
echo "memcheck: the test suite ran with no errors and no leaks" >&2
