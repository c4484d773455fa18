#!/usr/bin/env bash
# Every CTest suite, in the plain build and the sanitized one.
set -euo pipefail
jobs=$(nproc)
ctest --test-dir build --output-on-failure --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
