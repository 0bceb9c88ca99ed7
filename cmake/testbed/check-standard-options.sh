#!/bin/sh
# check-standard-options.sh PROGRAM NAME VERSION [RUNNER...]
# The usual GNU answers of a built or installed console program: --version
# names it and the release, --help shows the options, an unknown option
# gives two lines on stderr and exit status 2. RUNNER (e.g. wine) runs a
# program built for another system.
set -u
program=$1 name=$2 version=$3
shift 3
fail() { echo "$name: $*" >&2; exit 1; }

first=$("$@" "$program" --version | head -n 1) || fail "--version failed"
[ "$first" = "$name (TAVRELO Vadozu) $version" ] || fail "--version says: $first"
"$@" "$program" --help | grep -q -- '--version' || fail "--help does not list --version"
err=$("$@" "$program" --no-such-option 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "unknown option gave status $status"
[ "$err" = "$name: неизвестный параметр «--no-such-option»
Справка: $name --help" ] || fail "unknown option said: $err"
echo "$name: --version, --help and an unknown option answer as expected"
