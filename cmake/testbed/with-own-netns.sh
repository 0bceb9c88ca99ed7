#!/bin/sh
# Runs a test in a network namespace of its own with only the loopback up:
# for a test whose peer must be the only other program on the Art-Net port
# (the kernel hands a unicast datagram to one of the sockets bound to it).
set -eu
exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
