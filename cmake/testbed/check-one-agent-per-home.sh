#!/usr/bin/env bash
# check-one-agent-per-home.sh AGENT
# The real agent, started as a login script and a double click would start
# it: a second start on a home that a running agent holds shows the first
# one's window and exits 0 with one line on stderr; --version and
# --selftest work beside it; another home runs side by side; a lock left by
# an agent killed with SIGKILL does not block the next start, and the
# temporary files of its saves are removed.
# Runs offscreen; the Art-Net stream goes to 127.0.0.1 only.
set -u
agent=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "one agent per home: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
export XDG_RUNTIME_DIR=$scratch/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

make_home() {
    mkdir -p "$1"
    echo '{"artnet": {"host": "127.0.0.1"}}' >"$1/agent.json"
}
# Starts an agent on home $1 in the background; its id in $started.
start_agent() {
    TAVRELO_AGENT_HOME=$1 "$agent" >>"$1.out" 2>>"$1.err" &
    started=$!
    pids+=("$started")
}
# Lines of today's daily log of home $1 that hold $2.
log_count() { cat "$1"/logs/*.log 2>/dev/null | grep -c -- "$2"; }
# Waits up to 30 s until home $1's log holds $2 at least $3 times.
await_log() {
    for _ in $(seq 300); do
        [ "$(log_count "$1" "$2")" -ge "$3" ] && return 0
        sleep 0.1
    done
    fail "$1: no $3× «$2» in its log"
}

home=$scratch/site
make_home "$home"
start_agent "$home"
first=$started
await_log "$home" "агент запущен" 1

# The second start: exit 0, one line, the first one's window shown.
TAVRELO_AGENT_HOME=$home timeout 30 "$agent" >"$scratch/second.out" 2>"$scratch/second.err"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$scratch/second.err")"
[ "$(grep -c . "$scratch/second.err")" -eq 1 ] || fail "the second start said: $(cat "$scratch/second.err")"
grep -q "уже запущен — его окно показано" "$scratch/second.err" ||
    fail "the second start said: $(cat "$scratch/second.err")"
await_log "$home" "агент запущен повторно — показано окно этого агента" 1
[ "$(log_count "$home" "агент запущен$")" -eq 1 ] || fail "a second agent started"
kill -0 "$first" 2>/dev/null || fail "the first agent is gone"

# The console answers beside a running agent.
TAVRELO_AGENT_HOME=$home "$agent" --version >/dev/null || fail "--version failed"
TAVRELO_AGENT_HOME=$home "$agent" --selftest >/dev/null 2>&1 || fail "--selftest failed"

# Another home runs side by side.
other=$scratch/other
make_home "$other"
start_agent "$other"
await_log "$other" "агент запущен" 1
kill -0 "$first" 2>/dev/null || fail "the first agent is gone"

# A killed agent's lock does not count; and the new agent holds the home.
# What its saves left half-way goes, and nothing else.
kill -KILL "$first"
wait "$first" 2>/dev/null
echo '{"half' >"$home/agent.json.tmp-12345"
echo keep >"$home/agent.json.keep"
start_agent "$home"
await_log "$home" "агент запущен$" 2
[ ! -e "$home/agent.json.tmp-12345" ] || fail "a killed save's temporary file is still there"
[ -e "$home/agent.json.keep" ] || fail "another file of the home went"
TAVRELO_AGENT_HOME=$home timeout 30 "$agent" 2>"$scratch/fourth.err"
[ $? -eq 0 ] && grep -q "уже запущен" "$scratch/fourth.err" ||
    fail "the agent after the killed one does not hold the home: $(cat "$scratch/fourth.err")"
# Another account on the machine: a shared runtime directory (mode 1777)
# where someone listens under the name the agent would have used. The agent
# listens only in a folder closed to others (here run/ in its home), and a
# second start asks only there: the impostor hears nothing.
for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
pids=()
shared=$scratch/shared
mkdir -m 1777 "$shared"
hostile=$scratch/hostile
make_home "$hostile"
name=tavrelo-agent-$(printf %s "$(cd "$hostile" && pwd -P)" | sha256sum | cut -c1-24)
python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)
open(sys.argv[2], "w").close()
while True:
    c, _ = s.accept(); open(sys.argv[2], "a").write("asked\n"); c.close()
' "$shared/$name" "$scratch/impostor.log" &
pids+=("$!")
for _ in $(seq 50); do [ -e "$scratch/impostor.log" ] && break; sleep 0.1; done
XDG_RUNTIME_DIR=$shared start_agent "$hostile"
await_log "$hostile" "агент запущен" 1
XDG_RUNTIME_DIR=$shared TAVRELO_AGENT_HOME=$hostile timeout 30 "$agent" 2>"$scratch/hostile.err"
grep -q "уже запущен — его окно показано" "$scratch/hostile.err" ||
    fail "with a shared runtime directory the second start said: $(cat "$scratch/hostile.err")"
await_log "$hostile" "агент запущен повторно" 1
[ ! -s "$scratch/impostor.log" ] || fail "a second start asked the impostor's socket"
[ "$(stat -c %a "$hostile/run")" = 700 ] || fail "the socket's folder is open to others"

# No folder closed to others can be made: the agent says so on stderr, and
# a second start does not claim to have shown a window.
for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
pids=()
closed=$scratch/closed
make_home "$closed"
: >"$closed/run"
(unset XDG_RUNTIME_DIR; start_agent "$closed"; echo "$started" >"$scratch/closed.pid")
pids+=("$(cat "$scratch/closed.pid")")
await_log "$closed" "агент запущен" 1
grep -q "второй запуск не сможет показать это окно" "$closed.err" ||
    fail "no line on stderr about the missing socket: $(cat "$closed.err")"
(unset XDG_RUNTIME_DIR; TAVRELO_AGENT_HOME=$closed timeout 30 "$agent" 2>"$scratch/closed.second")
grep -q "он не ответил, второй не запускается" "$scratch/closed.second" ||
    fail "without a socket the second start said: $(cat "$scratch/closed.second")"
echo "one agent per home: second start shows the first, stale lock taken over, homes side by side, no socket in a shared folder"
