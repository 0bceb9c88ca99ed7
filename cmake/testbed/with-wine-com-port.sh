#!/bin/sh
# with-wine-com-port.sh EMULATOR COMn PROGRAM [ARGS...]
# Runs PROGRAM (a Windows test, through wine) with the device emulator
# (a program of the Linux build) on a pseudo-terminal that Wine maps to COMn
# through $WINEPREFIX/dosdevices/comn. PROGRAM finds the port's name in
# TAVRELO_TEST_COM_PORT and the pseudo-terminal's path in TAVRELO_TEST_PTY.
# The emulator ends with the test.
set -eu
emulator=$1 port=$2
shift 2
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
[ -x "$emulator" ] || { echo "no device emulator at $emulator" >&2; exit 1; }
work=$(mktemp -d)
fifo=$work/stdin
mkfifo "$fifo"
# The emulator serves until its standard input ends: the fifo, held open
# by this script until the test is over.
"$emulator" < "$fifo" > "$work/pty" 2> "$work/emulator.log" &
emulator_pid=$!
exec 3> "$fifo"
cleanup() {
    exec 3>&-
    wait "$emulator_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/$link"
    rm -rf "$work"
}
link=$(echo "$port" | tr 'A-Z' 'a-z')
trap cleanup EXIT
for _ in $(seq 50); do
    [ -s "$work/pty" ] && break
    sleep 0.1
done
pty=$(head -n 1 "$work/pty")
[ -c "$pty" ] || { echo "the emulator gave no pseudo-terminal" >&2; cat "$work/emulator.log" >&2; exit 1; }
ln -sf "$pty" "$WINEPREFIX/dosdevices/$link"
status=0
TAVRELO_TEST_COM_PORT=$port TAVRELO_TEST_PTY=$pty "$@" || status=$?
exit "$status"
