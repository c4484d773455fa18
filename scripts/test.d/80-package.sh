#!/usr/bin/env bash
# The intro installed: cmake --install (manual pages, desktop entry,
# metainfo, icons, each checked by its own validator) and the Debian package
# (lintian, hardening-check, dpkg -i, intro from PATH under Xvfb, man
# intro, dpkg --purge), made from a tree of its own built with Debian's
# hardening (scripts/build-package.sh build-package). Installing needs
# root; elsewhere the step says so and fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "80-package: dpkg -i needs root" >&2
  exit 1
fi
scripts/build-package.sh build-package -DINTRO_TESTS=OFF
python3 packaging/tests/package_e2e.py build-package
