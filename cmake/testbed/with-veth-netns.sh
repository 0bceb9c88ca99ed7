#!/bin/sh
# Runs a test in a network namespace of its own with the loopback up and a
# pair of virtual Ethernet interfaces joined only to each other, multicast
# routed to the first (10.231.0.1/24): for a peer that will not work on the
# loopback (OLA's E1.31 plugin looks for another interface). Nothing sent
# there can leave the namespace.
set -eu
exec unshare --net sh -c 'ip link set lo up &&
    ip link add tav-a type veth peer name tav-b &&
    ip addr add 10.231.0.1/24 dev tav-a && ip link set tav-a up && ip link set tav-b up &&
    ip route add 224.0.0.0/4 dev tav-a src 10.231.0.1 && exec "$@"' sh "$@"
