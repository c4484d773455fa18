#!/usr/bin/env bash
# Prepares the Wine prefix named by WINEPREFIX for the tests, once: Wine's
# first process there sets it up, and it must already see the X server in
# DISPLAY. Without a window manager Wine's X11 driver would wait 2 s on
# every window's destruction for one; unmanaged windows do not.
set -euo pipefail
: "${WINEPREFIX:?}" "${DISPLAY:?}"
if [ ! -e "$WINEPREFIX/.intro-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  WINEARCH=win64 wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver --wait
  touch "$WINEPREFIX/.intro-ready"
fi
