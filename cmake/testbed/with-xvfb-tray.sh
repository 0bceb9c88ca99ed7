#!/bin/sh
# Runs a GUI test on a virtual X screen with a system tray host (trayer), so
# that QSystemTrayIcon::isSystemTrayAvailable() is true.
set -eu
XDIR=$(mktemp -d)
TPID=""
trap '[ -n "$TPID" ] && kill "$TPID" 2>/dev/null; kill "$XPID" 2>/dev/null || true; rm -rf "$XDIR"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$XDIR/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 300); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
[ -s "$XDIR/display" ] || { echo "with-xvfb-tray: the virtual screen did not start in 30 s" >&2; exit 1; }
DISPLAY=":$(cat "$XDIR/display")"
export DISPLAY
unset QT_QPA_PLATFORM
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &
TPID=$!
# The test waits for the tray host's selection itself (a test that needs it
# says so when it never comes).
"$@"
