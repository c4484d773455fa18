#!/usr/bin/env bash
# Builds SDL2 as a static library for 64-bit Windows from Debian's own
# source package, once: the result is kept outside the repository, keyed by
# its version, and reused while that version is unchanged, so that a clean
# clone finds it and a machine without it builds it again.
#
#   scripts/windows/sdl2.sh      prints the folder of SDL2's CMake package
#
# INTRO_WINDOWS_CACHE (default /var/cache/intro-windows) holds the builds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=2.26.5
cache=${INTRO_WINDOWS_CACHE:-/var/cache/intro-windows}
prefix=$cache/SDL2-$version-x86_64-w64-mingw32
package=$prefix/lib/cmake/SDL2

if [ -e "$prefix/.complete" ]; then
  echo "$package"
  exit 0
fi

mkdir -p "$cache"
# One build at a time; whoever waited finds the finished one.
exec 8>"$cache/.lock"
flock 8
if [ -e "$prefix/.complete" ]; then
  echo "$package"
  exit 0
fi
echo "sdl2: building SDL2 $version for Windows in $prefix (once)" >&2
work=$(mktemp -d "$cache/.build-XXXXXX")
chmod 755 "$work"  # apt fetches as its own user
trap 'rm -rf "$work"' EXIT

# The system's Debian entries as deb-src, in a sources file and a lists
# folder of this build's own: the system's package lists stay as they are.
mkdir -p "$work/lists/partial"
: >"$work/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f" >>"$work/sources.list"
done
: >"$work/sources.d.sources"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas, separated by blank lines; only those of Debian itself.
  awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian-archive-keyring|URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
    "$f" >>"$work/sources.d.sources"
done
mkdir -p "$work/parts"
[ -s "$work/sources.d.sources" ] && cp "$work/sources.d.sources" "$work/parts/debian.sources"
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
apt-get "${apt_options[@]}" update -qq
(cd "$work" && apt-get "${apt_options[@]}" source -qq libsdl2 >"$work/source.log" 2>&1) || {
  tail -n 20 "$work/source.log" >&2
  echo "sdl2: apt-get source libsdl2 failed" >&2
  exit 1
}
source_dir=$(find "$work" -maxdepth 1 -type d -name "libsdl2-$version*" | head -n 1)
[ -n "$source_dir" ] || {
  echo "sdl2: Debian's libsdl2 source is not version $version: $(cd "$work" && ls -d libsdl2-* 2>/dev/null)" >&2
  exit 1
}

# Only what the intro uses: video, events and the renderers; no sound,
# joysticks or sensors, which would only add to the program.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/install" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_INSTALL_DOCS=ON \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
  -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF >"$work/configure.log" 2>&1 || {
  tail -n 30 "$work/configure.log" >&2
  echo "sdl2: configuring SDL2 failed" >&2
  exit 1
}
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log" >&2
  echo "sdl2: building SDL2 failed" >&2
  exit 1
}
cmake --install "$work/build" >/dev/null
touch "$work/install/.complete"
# Moved into place whole, so an interrupted build leaves nothing half-made.
rm -rf "$prefix"
mv "$work/install" "$prefix"
echo "$package"
