#!/bin/sh
# Runs a test in a PID namespace of its own, with its own /proc: whatever
# the test starts ends with it, daemons that detach themselves included
# (an OLA client's olad, a keyring, a bus), also when CTest kills the test
# at its time-out. The namespace's first process is a shell that waits for
# the test; it dies with this wrapper (--kill-child), and the kernel then
# ends every other process of the namespace.
#
# Where no namespace can be made (an ordinary user running CTest outside
# scripts/test.sh), the test runs as it is.
set -eu
if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --kill-child --mount-proc sh -c '"$@"; exit $?' sh "$@"
fi
exec "$@"
