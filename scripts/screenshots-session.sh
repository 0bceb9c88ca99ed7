#!/usr/bin/env bash
# screenshots-session.sh AGENT OUT_DIR — the private session that
# scripts/screenshots.sh starts inside its own network namespace.
set -euo pipefail
agent=$1 out=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A session bus on a file socket: an abstract one cannot be reached inside a
# network namespace. AT_SPI_BUS_ADDRESS must not reach the agent (Qt then
# never shows up on the accessibility bus).
unset AT_SPI_BUS_ADDRESS
dbus-daemon --session --address="unix:path=$work/bus" --fork --print-pid >"$work/dbus.pid"
pids+=("$(cat "$work/dbus.pid")")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
/usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
/usr/libexec/at-spi2-registryd >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# A fresh agent home: the tester aims at this machine, the service address
# is an example that nothing answers.
home="$work/home"
mkdir -p "$home"
cat >"$home/agent.json" <<'JSON'
{
  "service": {"address": "https://lab.example.invalid", "login": "lab", "pairing": "TAV-7K2M"},
  "artnet": {"host": "127.0.0.1"}
}
JSON
TAVRELO_AGENT_HOME="$home" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    "$agent" -qwindowgeometry 1180x800+0+0 >"$work/agent.log" 2>&1 &
pids+=($!)

/usr/bin/python3 "$(dirname "$0")/screenshots_tour.py" "$out"
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
