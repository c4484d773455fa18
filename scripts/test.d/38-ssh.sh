#!/usr/bin/env bash
# Callers over SSH: the package's example for OpenSSH's sshd
# (packaging/ssh/sshd-intro.conf) in a private sshd on loopback with a
# temporary user, called with Debian's ssh under a pseudo-terminal
# (packaging/tests/ssh_e2e.py). Needs root, for the user and sshd;
# elsewhere the step says so and fails. About 10 seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "38-ssh: a user of its own and sshd need root" >&2
  exit 1
fi
python3 packaging/tests/ssh_e2e.py build/platform/desktop/intro build/platform/headless/intro-record
