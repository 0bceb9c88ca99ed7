#!/bin/sh
# Runs a test in a network namespace of its own with only the loopback up,
# and multicast routed to it: sACN's groups (239.255.x.y) then reach the
# sockets of this namespace and nothing beyond it.
set -eu
exec unshare --net sh -c 'ip link set lo up && ip link set lo multicast on &&
    ip route add 224.0.0.0/4 dev lo src 127.0.0.1 && exec "$@"' sh "$@"
