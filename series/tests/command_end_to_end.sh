#!/usr/bin/env bash
# command_end_to_end.sh TAVRELO_SERIES HPCS_EMULATOR
# The console command as a lab runs it: a sweep against the device emulator
# looking at a luminaire that follows the command's own ArtDmx on the
# loopback; Ctrl-C in the middle of one; a stability run that does not
# settle in time; a plan that is refused. Every result read back from the
# files. Needs a network namespace of its own or any free loopback port.
set -u
series=$1
emulator=$2
scratch=$(mktemp -d)
emulator_pid=
cleanup() {
    [ -z "$emulator_pid" ] || { kill "$emulator_pid" 2>/dev/null; wait "$emulator_pid" 2>/dev/null; }
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "tavrelo-series: $*" >&2; exit 1; }
export ASAN_OPTIONS=detect_leaks=0
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

mkfifo "$scratch/stdin"
"$emulator" --luminaire "127.0.0.1:$port:3:1:2" <"$scratch/stdin" >"$scratch/pty" 2>"$scratch/emulator.log" &
emulator_pid=$!
exec 3>"$scratch/stdin"
for _ in $(seq 100); do [ -s "$scratch/pty" ] && break; sleep 0.1; done
pty=$(head -n 1 "$scratch/pty")
[ -c "$pty" ] || fail "the emulator gave no pseudo-terminal: $(cat "$scratch/emulator.log")"

plan() {  # plan FILE KIND-SPECIFIC-JSON
    printf '{"artnet": {"host": "127.0.0.1", "port": %s, "universe": 3}, %s}\n' "$port" "$2" >"$1"
}

# A sweep of the warm channel over three levels, two scans each.
plan "$scratch/sweep.json" '"kind": "sweep", "name": "Диммер", "channels": [{"address": 1}],
    "levels": [0.25, 0.5, 1.0], "settle_s": 0.5, "scans": 2'
"$series" "$scratch/sweep.json" --port "$pty" --out "$scratch/out" >"$scratch/sweep.out" 2>"$scratch/sweep.err"
status=$?
[ "$status" -eq 0 ] || fail "the sweep ended with $status: $(cat "$scratch/sweep.err")"
folder=$(cat "$scratch/sweep.out")
[ -d "$folder" ] || fail "no results folder: $(cat "$scratch/sweep.out")"
grep -q "серия: готово" "$scratch/sweep.err" || fail "no final line: $(cat "$scratch/sweep.err")"
python3 - "$folder" <<'PY' || fail "the sweep's results are wrong"
import json, os, sys
folder = sys.argv[1]
r = json.load(open(os.path.join(folder, "series.json")))
assert r["status"] == "готово", r["status"]
assert r["device"]["model"], r["device"]
steps = r["steps"]
assert [s["levels"] for s in steps] == [[0.25], [0.5], [1.0]], steps
lx = [s["mean"]["illuminance_lx"] for s in steps]
assert lx[0] < lx[1] < lx[2], lx
# The luminaire's law: light as level^2.2 (DMX values 64, 128, 255).
for s, v in zip(steps, (64, 128, 255)):
    want = (v / 255) ** 2.2
    assert abs(s["relative_illuminance"] - want) < 0.01 * want + 0.002, (s["relative_illuminance"], want)
    assert len(s["scans"]) == 2 and s["sd"]["illuminance_lx"] is not None
    assert 2200 < s["mean"]["cct_k"] < 2800, s["mean"]["cct_k"]
    assert os.path.exists(os.path.join(folder, s["spectrum_file"]))
for name in ("series.csv", "report.pdf"):
    assert os.path.getsize(os.path.join(folder, name)) > 0, name
PY

# Ctrl-C in the middle: the step under way with its scans, the levels back,
# status "прервано", exit 130.
plan "$scratch/long.json" '"kind": "sweep", "channels": [{"address": 1}],
    "from": 0.1, "to": 1, "steps": 10, "settle_s": 1, "scans": 3'
"$series" "$scratch/long.json" --port "$pty" --out "$scratch/out" >"$scratch/long.out" 2>"$scratch/long.err" &
run=$!
for _ in $(seq 200); do
    grep -q "шаг 2 из 10" "$scratch/long.err" 2>/dev/null && break
    sleep 0.1
done
kill -INT "$run"
wait "$run"
status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C ended the sweep with $status: $(cat "$scratch/long.err")"
python3 - "$(cat "$scratch/long.out")" <<'PY' || fail "what was measured before Ctrl-C is not kept"
import json, os, sys
r = json.load(open(os.path.join(sys.argv[1], "series.json")))
assert r["status"] == "прервано", r["status"]
assert 1 <= len(r["steps"]) <= 3, len(r["steps"])
assert r["ended_at"] is not None
assert os.path.exists(os.path.join(sys.argv[1], "report.pdf"))
PY

# A stability run that cannot settle in six seconds: exit 3.
plan "$scratch/stable.json" '"kind": "stability", "channels": [{"address": 1}], "level": 1,
    "interval_s": 2, "window": 3, "tolerance_pct": 0.01, "max_minutes": 0.1'
"$series" "$scratch/stable.json" --port sim --out "$scratch/out" >/dev/null 2>"$scratch/stable.err"
status=$?
[ "$status" -eq 3 ] || fail "an unsettled stability run ended with $status: $(cat "$scratch/stable.err")"
grep -q "не стабилизировался за 0.1 мин" "$scratch/stable.err" || fail "$(cat "$scratch/stable.err")"

# A plan that is refused names the field; nothing is sent, no folder made.
before=$(ls "$scratch/out" | wc -l)
plan "$scratch/bad.json" '"kind": "sweep", "channels": [{"address": 600}], "levels": [1]'
"$series" "$scratch/bad.json" --port sim --out "$scratch/out" >/dev/null 2>"$scratch/bad.err"
status=$?
[ "$status" -eq 2 ] || fail "a refused plan ended with $status"
[ "$(cat "$scratch/bad.err")" = "план серии: channels[0].address: вне 1..512" ] ||
    fail "a refused plan said: $(cat "$scratch/bad.err")"
[ "$(ls "$scratch/out" | wc -l)" -eq "$before" ] || fail "a refused plan made a folder"
echo "tavrelo-series: a sweep against the emulator, Ctrl-C, an unsettled run and a refused plan"
