#!/usr/bin/env bash
# Starts Quiltwick on a project under a private X server and accessibility bus,
# as a screen reader meets it, and reads its accessibility tree
# (scripts/accessibility_tree.py): every control named, the rows read.
# Usage: scripts/accessibility-tree.sh PROGRAM PROJECT.quiltwick
# Needs xvfb, dbus, at-spi2-core and python3-pyatspi (the test setup installs them).
set -euo pipefail
program=$1
project=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "${xserver:-}" ] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
# The project is opened from a copy: the window locks and may write beside it.
cp "$project" "$work/"
copy="$work/$(basename "$project")"

Xvfb -displayfd 3 -screen 0 1400x1000x24 3>"$work/display" >/dev/null 2>&1 &
xserver=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$1" "$2" >"$3/app.log" 2>&1 &
  app=$!
  /usr/bin/python3 "$4/accessibility_tree.py" 60
  status=$?
  kill $app 2>/dev/null; wait $app 2>/dev/null
  exit $status' _ "$program" "$copy" "$work" "$here" 2>&1 | grep -v "^dbus-daemon\|SpiRegistry daemon"
exit "${PIPESTATUS[0]}"
