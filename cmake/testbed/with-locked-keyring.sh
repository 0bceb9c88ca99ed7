#!/bin/sh
# Runs a test where the Secret Service never answers by itself: the keyring
# is locked and its password prompt opens on a virtual screen that nobody
# watches. This is the situation in which an unbounded wait would freeze the
# agent. The test plays the owner through answer-keyring-prompt.sh.
#
# When that script could not get the owner's answer through (the prompt
# never showed, or did not take the keys), a failing test says nothing about
# the agent: it runs again in a fresh session, three times at most. A test
# that fails after the owner did answer fails at once.
set -eu

# GTK's accessibility bridge would start a second bus and its registry
# before the prompt can show; nothing here listens to them.
NO_AT_BRIDGE=1
export NO_AT_BRIDGE

XPID=""
SESSION_DIR=""
end_session() {
    [ -z "$XPID" ] || kill "$XPID" 2>/dev/null || true
    [ -z "$SESSION_DIR" ] || rm -rf "$SESSION_DIR"
    XPID=""
    SESSION_DIR=""
}
trap end_session EXIT

# One fresh session: its own HOME (so its own keyring), X screen and bus.
run_in_session() {
    SESSION_DIR=$(mktemp -d)
    HOME="$SESSION_DIR/home"
    mkdir "$HOME"
    export HOME
    KEYRING_OWNER_FAILED="$SESSION_DIR/owner-failed"
    export KEYRING_OWNER_FAILED
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$SESSION_DIR/display" >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 100); do [ -s "$SESSION_DIR/display" ] && break; sleep 0.1; done
    if [ ! -s "$SESSION_DIR/display" ]; then
        echo "with-locked-keyring: the virtual screen did not start in 10 s" >&2
        : >"$KEYRING_OWNER_FAILED"
        return 1
    fi
    DISPLAY=":$(cat "$SESSION_DIR/display")"
    export DISPLAY
    dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null && "$0" && exec "$@"' \
        "$(dirname "$0")/await-secret-service.sh" "$@"
}

attempt=1
while :; do
    status=0
    run_in_session "$@" || status=$?
    bed_failed=no
    [ ! -e "$KEYRING_OWNER_FAILED" ] || bed_failed=yes
    end_session
    if [ "$status" -eq 0 ] || [ "$bed_failed" = no ] || [ "$attempt" -ge 3 ]; then
        exit "$status"
    fi
    attempt=$((attempt + 1))
    echo "with-locked-keyring: the owner's answer did not get through; attempt $attempt in a fresh session" >&2
done
