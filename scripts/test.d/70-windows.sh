#!/usr/bin/env bash
# The Windows build, made here with mingw-w64 against a static SDL2 built
# from Debian's source package (scripts/windows/sdl2.sh, cached outside the
# repository), and tested under Wine on its own Xvfb: the unit tests through
# CTest, every frame and intro-crunch.exe against the Linux build's, and
# intro.exe end to end.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sdl2=$(scripts/windows/sdl2.sh)
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDL2_DIR="$sdl2" >/dev/null
cmake --build build-windows --parallel "$(nproc)"

# Wine's own X server, started before the prefix's first Wine process.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "70-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
scripts/windows/wine-prefix.sh

ctest --test-dir build-windows --output-on-failure --parallel "$(nproc)"
python3 tests/windows_tools_test.py "$root/build-windows" "$root/build" "$root"
python3 platform/desktop/tests/windows_e2e.py "$root/build-windows/platform/desktop/intro.exe" \
  x86_64-w64-mingw32-objdump "$root/build/platform/desktop/intro" "$root/build/platform/headless/intro-record"
