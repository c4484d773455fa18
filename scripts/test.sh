#!/usr/bin/env bash
# Builds everything twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test step in scripts/test.d
# in order. Stops at the first failure.
set -euo pipefail
# The tests send signals and expect the programs to act on them. A shell
# that starts a command in the background without job control hands it
# SIGINT and SIGQUIT ignored, and an ignored signal stays ignored across
# exec (the programs rightly keep it so, as under nohup): start again with
# every signal at its default.
if [ -z "${INTRO_TEST_SIGNALS_DEFAULT:-}" ]; then
  INTRO_TEST_SIGNALS_DEFAULT=1 exec env --default-signal "$0" "$@"
fi
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_SANITIZE=ON
for step in scripts/test.d/*.sh; do
  echo "== $step" >&2
  bash "$step"
done
