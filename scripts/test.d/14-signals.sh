#!/usr/bin/env bash
# Every program's signals, plain and sanitized builds: --help and --version
# to a reader that is gone give status 1 and one line, not a death by
# SIGPIPE; a stop signal during a run gives each program's documented
# ending, and a signal ignored from the start stays so where the program
# keeps it. About two seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 platform/host/tests/signals_e2e.py build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  python3 platform/host/tests/signals_e2e.py build-sanitize
