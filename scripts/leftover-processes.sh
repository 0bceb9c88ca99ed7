#!/usr/bin/env bash
# leftover-processes.sh MARK
# The processes still running with TAVRELO_TEST_RUN=MARK in their
# environment: what a test run started and did not end. Each is named on
# stderr by its id, command line and network namespace, then ended (they
# are the run's own), and the script fails. A process still on its way out
# when the run ends is given a few seconds first.
set -uo pipefail
mark=$1

marked() {
    local dir pid
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [ "$pid" = "$$" ] && continue
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "TAVRELO_TEST_RUN=$mark"; then
            echo "$pid"
        fi
    done
}

left=$(marked)
for _ in $(seq 50); do
    [ -z "$left" ] && exit 0
    sleep 0.1
    left=$(marked)
done
[ -z "$left" ] && exit 0
for pid in $left; do
    command=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)
    netns=$(readlink "/proc/$pid/ns/net" 2>/dev/null)
    echo "test: left behind by the tests: pid $pid ($command) in network namespace $netns" >&2
done
kill -TERM $left 2>/dev/null
sleep 1
kill -KILL $left 2>/dev/null
echo "test: the tests left $(echo "$left" | wc -w) process(es) running; each test must end what it starts" >&2
exit 1
