#!/usr/bin/env bash
# The Windows build, made here with mingw-w64 against a static SDL2 built
# from Debian's source package (scripts/windows/sdl2.sh, cached outside the
# repository), and tested under Wine on its own Xvfb: the unit tests through
# CTest, every frame and intro-crunch.exe against the Linux build's, and
# the programs of the users' zip end to end.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# The build and the users' zip, whose programs are the ones tested end to end.
# It unpacks into one folder named as the zip is.
zip=$(scripts/windows/zip.sh)
unzipped=$(mktemp -d)
trap 'rm -rf "$unzipped"' EXIT
unzip -q "$zip" -d "$unzipped"
folder=$(basename "$zip" .zip)
[ "$(cd "$unzipped" && ls)" = "$folder" ] ||
  { echo "70-windows: the zip's top level is $(cd "$unzipped" && ls | tr '\n' ' '), not one folder $folder" >&2; exit 1; }
unpacked=$unzipped/$folder
[ "$(cd "$unpacked" && LC_ALL=C ls)" = "$(printf 'README.txt\nend_screen_picture.inc\nintro-crunch.exe\nintro.exe')" ] ||
  { echo "70-windows: the zip holds $(cd "$unpacked" && ls | tr '\n' ' ')" >&2; exit 1; }
if grep -q -v $'\r$' "$unpacked/README.txt"; then
  echo "70-windows: README.txt has a line without Windows' line ending" >&2
  exit 1
fi

# Wine's own X server, started before the prefix's first Wine process;
# large enough for the window at 200 % scaling.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$display_file" "$unzipped"' EXIT
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "70-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
scripts/windows/wine-prefix.sh

ctest --test-dir build-windows --output-on-failure --parallel "$(nproc)"
python3 tests/windows_tools_test.py "$root/build-windows" "$root/build" "$root"
python3 platform/desktop/tests/windows_e2e.py "$unpacked/intro.exe" \
  x86_64-w64-mingw32-objdump "$root/build/platform/desktop/intro" "$root/build/platform/headless/intro-record" \
  "$root/build/tools/intro-icon"
