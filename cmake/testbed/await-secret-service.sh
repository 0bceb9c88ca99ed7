#!/bin/sh
# Waits until the Secret Service owns its name on the session bus (at most
# 10 s). gnome-keyring-daemon --unlock/--start returns before it does (seen
# in one start of three here); a test that asked the service first would
# have the bus start a second keyring daemon by activation.
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'; then
        exit 0
    fi
    sleep 0.1
done
echo "the Secret Service did not take its name on the bus within 10 s" >&2
exit 1
