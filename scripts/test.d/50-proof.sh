#!/usr/bin/env bash
# The proof against bad input and long runs: every fuzz target for a bounded
# time from its seed corpus, the 10-million-frame soak, and the test suite
# once under valgrind's memcheck. Runs after the plain and sanitized builds.
# FUZZ_SECONDS sets the time of each fuzz target (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz_seconds=${FUZZ_SECONDS:-60}

# The fuzz targets need clang: a build tree of their own.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINTRO_FUZZ=ON -DINTRO_TESTS=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target fuzz_uncrunch fuzz_drawing fuzz_transform fuzz_run

# New inputs go to a scratch corpus; the seed corpus in fuzz/corpus is only read.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in uncrunch drawing transform run; do
  mkdir -p "$work/$target"
  if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crash-$target-" "$work/$target" "fuzz/corpus/$target" \
      >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log" >&2
    echo "fuzz_$target found a fault; its input is in build-fuzz/crash-$target-*" >&2
    exit 1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "fuzz_$target: $executions executions in $fuzz_seconds s, no fault" >&2
done

build/soak/intro-soak

valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --quiet build/tests/intro_tests --gtest_brief=1
echo "memcheck: the test suite ran with no errors and no leaks" >&2
