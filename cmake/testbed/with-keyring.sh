#!/bin/sh
# Runs a test against a real Secret Service: a private D-Bus session with a
# fresh, unlocked gnome-keyring (its login keyring in a throw-away HOME).
# DISPLAY is dropped so that no prompt can ever open on a real screen.
set -eu
HOME=$(mktemp -d)
export HOME
unset DISPLAY WAYLAND_DISPLAY
trap 'rm -rf "$HOME"' EXIT
await=$(dirname "$0")/await-secret-service.sh
dbus-run-session -- sh -c 'printf testpw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$0" && exec "$@"' "$await" "$@"
