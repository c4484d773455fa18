#!/usr/bin/env bash
# Builds every fuzz target in build-fuzz, a clang build tree of their own,
# and prints their names (without the fuzz_ prefix) on one line.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(uncrunch drawing transform run screen_forms screen_readers caller_input proxy_header)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINTRO_FUZZ=ON -DINTRO_TESTS=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}" >&2
echo "${targets[@]}"
