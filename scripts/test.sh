#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest inside a
# fresh network namespace, so that no test can send a packet off this machine.
# Fails, naming them, when the tests left a process behind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# -O1 -g1: the sanitizers' usual level, with line tables for their reports;
# it compiles about a third faster than -O2 -g on this two-core machine.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DTAVRELO_SANITIZE=ON -DTAVRELO_WERROR=ON
cmake --build build-test

# Every process the tests start carries this mark in its environment, so
# that whatever one of them left running is found when they are over, in
# whichever network namespace it sits; see scripts/leftover-processes.sh.
mark="$$-$(date +%s%N)"
trap 'status=$?; scripts/leftover-processes.sh "$mark" || status=1; exit $status' EXIT
tests() { env TAVRELO_TEST_RUN="$mark" "$@"; }

UNSHARE=(unshare --net)
[ "$(id -u)" -eq 0 ] || UNSHARE=(unshare --net --map-root-user)
# Qt and fontconfig keep caches alive until exit; the leak checker reports
# those as leaks, so the GUI tests turn it off per test (see their CMake).
tests "${UNSHARE[@]}" sh -c 'ip link set lo up && exec ctest --test-dir build-test --output-on-failure -j2 "$@"' ctest "$@"

# The console commands and Qt-free libraries built for Windows and tested
# under Wine, the serial transport against the device emulator included.
scripts/build-windows.sh
tests "${UNSHARE[@]}" sh -c 'ip link set lo up && exec scripts/test-windows.sh'

# The Debian package, installed and removed again on this machine.
tests scripts/test-package.sh
