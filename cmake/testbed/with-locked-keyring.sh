#!/bin/sh
# Runs a test where the Secret Service never answers: the keyring is locked
# and its password prompt opens on a virtual screen that nobody watches.
# This is the situation in which an unbounded wait would freeze the agent.
set -eu
HOME=$(mktemp -d)
export HOME
XDIR=$(mktemp -d)
trap 'kill "$XPID" 2>/dev/null || true; rm -rf "$HOME" "$XDIR"' EXIT
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$XDIR/display" >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 50); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$XDIR/display")"
export DISPLAY
dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null && exec "$@"' sh "$@"
