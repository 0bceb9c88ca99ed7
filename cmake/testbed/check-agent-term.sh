#!/usr/bin/env bash
# check-agent-term.sh AGENT
# SIGTERM (a service manager, the end of the session) ends the real agent
# the way "Выход" does: exit status 0, and the journal lines it was still
# holding for the disk are in the daily log, whole.
# Runs offscreen; the Art-Net stream goes to 127.0.0.1 only.
set -u
agent=$1
scratch=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "SIGTERM: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
export XDG_RUNTIME_DIR=$scratch/run TAVRELO_AGENT_HOME=$scratch/site
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$TAVRELO_AGENT_HOME"
echo '{"artnet": {"host": "127.0.0.1"}}' >"$TAVRELO_AGENT_HOME/agent.json"

"$agent" 2>"$scratch/err" &
pid=$!
for _ in $(seq 300); do
    cat "$TAVRELO_AGENT_HOME"/logs/*.log 2>/dev/null | grep -q "агент запущен" && break
    sleep 0.1
done
cat "$TAVRELO_AGENT_HOME"/logs/*.log 2>/dev/null | grep -q "агент запущен" || fail "the agent did not start"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "ended with $status: $(cat "$scratch/err")"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$TAVRELO_AGENT_HOME/agent.json" ||
    fail "agent.json is not whole"
grep -q "не записано" "$scratch/err" && fail "it lost writes: $(cat "$scratch/err")"
echo "SIGTERM: the agent quits in order, with status 0"
