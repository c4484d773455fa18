#!/usr/bin/env bash
# Builds the Windows programs and packs them for users:
#
#   scripts/windows/zip.sh     prints the path of the zip it made
#
# build-windows/intro-VERSION-windows-x86_64.zip holds intro.exe,
# intro-crunch.exe (both stripped of their debugging information) and
# README.txt in Windows line endings.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sdl2=$(scripts/windows/sdl2.sh)
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDL2_DIR="$sdl2" >/dev/null
cmake --build build-windows --parallel "$(nproc)" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
zip=$root/build-windows/intro-${version:-0}-windows-x86_64.zip
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-strip -o "$stage/intro.exe" build-windows/platform/desktop/intro.exe
x86_64-w64-mingw32-strip -o "$stage/intro-crunch.exe" build-windows/tools/intro-crunch.exe
sed 's/$/\r/' scripts/windows/README.txt >"$stage/README.txt"
rm -f "$zip"
(cd "$stage" && zip -q -X -9 "$zip" intro.exe intro-crunch.exe README.txt)
echo "$zip"
