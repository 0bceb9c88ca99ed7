#!/usr/bin/env bash
# Remakes the user guide's pictures (docs/img/*.png) from the real agent:
# the release binary on a private X server (Xvfb) with a private session
# bus and accessibility bus, driven as a person would (pointer clicks found
# through the accessibility tree). The spectrometer is the simulated one,
# the Art-Net tester sends to 127.0.0.1, and everything runs in a network
# namespace of its own, so nothing can leave this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh python3-pyatspi gir1.2-atspi-2.0 at-spi2-core xdotool imagemagick
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --target tavrelo-agent
mkdir -p docs/img

UNSHARE=(unshare --net)
[ "$(id -u)" -eq 0 ] || UNSHARE=(unshare --net --map-root-user)
exec "${UNSHARE[@]}" bash -c 'ip link set lo up && exec scripts/screenshots-session.sh "$@"' \
    screenshots "$PWD/build-release/agent/app/tavrelo-agent" "$PWD/docs/img"
