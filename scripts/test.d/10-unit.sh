#!/usr/bin/env bash
# Every CTest suite, in the plain build and the sanitized one.
set -euo pipefail
source "$(dirname "$0")/sanitizers.bash"
jobs=$(nproc)
ctest --test-dir build --output-on-failure --parallel "$jobs"
sanitized ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
