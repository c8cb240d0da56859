#!/bin/sh
# Runs one test inside a network namespace of its own: loopback up and a veth pair lanA (10.77.0.1)
# and lanB (10.77.0.2), so two LAN endpoints can reach each other on private addresses while no packet
# leaves the namespace. Exits 77 (skipped) where namespaces or links cannot be made.
set -u
if [ "${ORVANE_IN_NETNS:-}" != 1 ]; then
    export ORVANE_IN_NETNS=1
    if unshare -n true 2>/dev/null; then
        exec unshare -n sh "$0" "$@"
    fi
    if unshare -rn true 2>/dev/null; then
        exec unshare -rn sh "$0" "$@"
    fi
    echo "in-netns: network namespaces are not available here" >&2
    exit 77
fi
if ! { ip link set lo up &&
    ip link add lanA type veth peer name lanB &&
    ip addr add 10.77.0.1/24 dev lanA &&
    ip addr add 10.77.0.2/24 dev lanB &&
    ip link set lanA up &&
    ip link set lanB up; } 2>/dev/null; then
    echo "in-netns: the links of the test namespace could not be made" >&2
    exit 77
fi
exec "$@"
