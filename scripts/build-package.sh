#!/usr/bin/env bash
# Configures and builds the tree the Debian package is made from, with the
# distribution's hardening: dpkg-buildflags with every hardening feature
# (fortified functions, a stack protector, position-independent programs,
# read-only relocations bound at start). scripts/build-package.sh DIR
# [cmake options...], then `cd DIR && cpack -G DEB`. Only this tree takes
# the flags; the other builds, whose frames and timings are measured, keep
# the project's own. They are given on the command line, not through the
# environment, so that they reach a tree configured before, and not the web
# page's build inside it, for which they mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake has no flags of the preprocessor's own: they go with the compiler's.
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@"
