#!/usr/bin/env bash
# Builds the Windows programs and packs them for users:
#
#   scripts/windows/zip.sh     prints the path of the zip it made
#
# build-windows/intro-VERSION-windows-x86_64.zip holds one folder,
# intro-VERSION-windows-x86_64/, with intro.exe, intro-crunch.exe (both
# stripped of their debugging information), README.txt in Windows line
# endings and end_screen_picture.inc, the end screen's source that
# README.txt's examples convert.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sdl2=$(scripts/windows/sdl2.sh)
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDL2_DIR="$sdl2" >/dev/null
cmake --build build-windows --parallel "$(nproc)" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
name=intro-${version:-0}-windows-x86_64
zip=$root/build-windows/$name.zip
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/intro.exe" build-windows/platform/desktop/intro.exe
x86_64-w64-mingw32-strip -o "$stage/$name/intro-crunch.exe" build-windows/tools/intro-crunch.exe
sed 's/$/\r/' scripts/windows/README.txt >"$stage/$name/README.txt"
cp endscreen/end_screen_picture.inc "$stage/$name/"
rm -f "$zip"
(cd "$stage" && zip -q -X -9 -r "$zip" "$name")
echo "$zip"
