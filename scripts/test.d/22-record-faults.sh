#!/usr/bin/env bash
# intro-record under faults, end to end, in the plain build and the sanitized
# one: full files and file systems, bad paths, a failing or killed ffmpeg,
# each stop signal, Ctrl+C in a terminal, a reader that quits. Each must end
# with its status, its one line and all or none of the outputs, with no child
# left running. About 10 seconds a build on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
faults=platform/headless/tests/record_faults.py
python3 "$faults" "${INTRO_RECORD:-build/platform/headless/intro-record}"
if [ -z "${INTRO_RECORD:-}" ]; then
  sanitized python3 "$faults" build-sanitize/platform/headless/intro-record
fi
