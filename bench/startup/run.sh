#!/usr/bin/env bash
# Start-up figures: "--selftest" wall time and the main window shown after
# process start. Builds a release tree first. Usage: bench/startup/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-20}
# BUILD_DIR=... reuses an existing optimised, non-sanitised tree.
BUILD_DIR=${BUILD_DIR:-build-release}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target tavrelo-agent bench_startup_window >/dev/null
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
# The window's Art-Net stream goes to this machine only, never to the
# default broadcast address.
echo '{"artnet": {"host": "127.0.0.1"}}' > "$HOME_DIR/agent.json"

times=()
for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    env -u DISPLAY TAVRELO_AGENT_HOME="$HOME_DIR" "$BUILD_DIR"/agent/app/tavrelo-agent --selftest
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "--selftest over $RUNS runs: median $(( sorted[RUNS / 2] / 1000 )) ms, max $(( sorted[RUNS - 1] / 1000 )) ms (goal < 300 ms)"

# The window on a real X server when one can be had, else offscreen.
run_window() { TAVRELO_AGENT_HOME="$HOME_DIR" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$BUILD_DIR"/bench/startup/bench_startup_window; }
if command -v Xvfb >/dev/null && [ -z "${DISPLAY:-}" ]; then
    XDIR=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$XDIR/display" >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 50); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$XDIR/display")"
    for _ in 1 2 3 4 5; do run_window; done
    kill "$XPID"
    rm -rf "$XDIR"
else
    for _ in 1 2 3 4 5; do QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} run_window; done
fi
echo "(goal: main window shown within 1 s of start)"
