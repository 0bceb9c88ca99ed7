#!/bin/sh
# Answers the keyring's password prompt as its owner would, after a delay:
#   answer-keyring-prompt.sh SECONDS create|unlock PASSWORD
# "create" fills both fields of the new-keyring prompt, "unlock" the one of
# the unlock prompt. Runs inside with-locked-keyring.sh, whose virtual
# screen shows only that prompt, so the keys reach it without a window
# manager.
#
# Says on stderr what it saw, and succeeds only when the prompt took the
# answer and closed. When it could not, it leaves the file named by
# KEYRING_OWNER_FAILED, so that the wrapper can tell a failure of this test
# bed from one of the agent.
set -eu
started=$(date +%s.%N)
say() {
    printf 'keyring owner, %s s: %s\n' \
        "$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')" "$*" >&2
}
give_up() {
    say "$*"
    [ -z "${KEYRING_OWNER_FAILED:-}" ] || : >"$KEYRING_OWNER_FAILED"
    exit 1
}

sleep "$1"
# The prompter may still be starting on a busy machine: wait for its window.
window=$(timeout 30 xdotool search --sync --onlyvisible --class gcr-prompter 2>/dev/null | head -n 1)
[ -n "$window" ] || give_up "no $2 prompt showed within 30 s"
say "a prompt shows; answering it as the $2 prompt"
# The prompter grabs the keyboard once it is up; until then keys go to the
# window under the pointer, which starts below the prompt.
xdotool mousemove --window "$window" 20 20
# Its entry takes keys only once it has been drawn.
sleep 0.5
xdotool type --delay 20 "$3"
if [ "$2" = create ]; then
    xdotool key Tab
    xdotool type --delay 20 "$3"
fi
xdotool key Return

if timeout 10 sh -c \
    'while xdotool search --onlyvisible --class gcr-prompter >/dev/null 2>&1; do sleep 0.1; done'; then
    say "the prompt took the answer and closed"
    exit 0
fi
give_up "the prompt was still open 10 s after the answer"
