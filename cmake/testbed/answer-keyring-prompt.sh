#!/bin/sh
# Answers the keyring's password prompt as its owner would, after a delay:
#   answer-keyring-prompt.sh SECONDS create|unlock PASSWORD
# "create" fills both fields of the new-keyring prompt, "unlock" the one of
# the unlock prompt. Runs inside with-locked-keyring.sh, whose virtual
# screen shows only that prompt, so the keys reach it without a window
# manager.
set -eu
sleep "$1"
# The prompter may still be starting on a busy machine: wait for its window,
# and for its entry to take the keys.
timeout 30 xdotool search --sync --onlyvisible --class gcr-prompter >/dev/null
sleep 0.5
xdotool type --delay 20 "$3"
if [ "$2" = create ]; then
    xdotool key Tab
    xdotool type --delay 20 "$3"
fi
xdotool key Return
