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
# A few earlier measurements for the history: LED-like spectra, a blue
# peak and a phosphor hump, warmer by the hour.
mkdir -p "$home/measurements"
/usr/bin/python3 - "$home/measurements" <<'PY'
import json, math, sys
for i, (blue, hump, ratio) in enumerate([(450, 600, 1.1), (452, 610, 1.6), (448, 590, 0.8), (455, 620, 2.0)]):
    nm = [380.0 + k for k in range(621)]
    vals = [round(0.6 * math.exp(-((x - blue) / 11.0) ** 2) + ratio * 0.5 * math.exp(-((x - hump) / 60.0) ** 2), 6) for x in nm]
    peak = nm[vals.index(max(vals))]
    record = {"measured_at": "2026-12-15T1%d:20:00" % i,
              "metrics": {"peak_nm": peak, "cct": [5100, 3900, 6300, 3100][i], "ra": [82.4, 85.1, 78.9, 88.0][i]},
              "wavelength_nm": nm, "values": vals}
    with open("%s/spec-20261215-1%d2000.json" % (sys.argv[1], i), "w") as f:
        f.write(json.dumps(record, ensure_ascii=False))
PY
TAVRELO_AGENT_HOME="$home" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    "$agent" -qwindowgeometry 1180x800+0+0 >"$work/agent.log" 2>&1 &
pids+=($!)

/usr/bin/python3 "$(dirname "$0")/screenshots_tour.py" "$out"
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
