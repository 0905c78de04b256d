#!/usr/bin/env bash
# korvant-ctl needs neither the desktop's libraries nor a display nor a Qt platform plugin.
# Usage: ctl_no_desktop.sh PATH-TO-KORVANT-CTL
set -euo pipefail
ctl="$1"
command -v ldd >/dev/null || { echo "ldd is missing (package libc-bin)"; exit 1; }
libs=$(ldd "$ctl")
grep -q 'libQt6Core' <<<"$libs" || { echo "ldd lists no QtCore, so it says nothing:"; echo "$libs"; exit 1; }
desktop=$(grep -Ei 'libQt6(Widgets|Gui|Charts|UiTools|OpenGL|OpenGLWidgets|Test)\.' <<<"$libs" || true)
if [ -n "$desktop" ]; then
  echo "korvant-ctl links libraries of the desktop:"
  echo "$desktop"
  exit 1
fi

# No display, no platform plugin named: the commands still run.
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ctl" "$@"; }
info=$(bare info --demo --json)
grep -q '"firmware": "KORVANT LS-3 V3.21 (simulated)"' <<<"$info" || { echo "info: $info"; exit 1; }
lines=$(bare watch --demo --count 3 | wc -l)
[ "$lines" -eq 3 ] || { echo "watch printed $lines lines, not 3"; exit 1; }
echo "korvant-ctl: QtCore and SerialPort only, runs without a display"
