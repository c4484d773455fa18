#!/usr/bin/env bash
# Builds everything twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test step in scripts/test.d
# in order. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_SANITIZE=ON
for step in scripts/test.d/*.sh; do
  echo "== $step" >&2
  bash "$step"
done
