#!/usr/bin/env bash
# Builds the Debian package of the agent, hpcs330pro, lightcalc and tavrelo-series from the
# release build; prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >&2
cmake --build build-release --target tavrelo-agent hpcs330pro_command lightcalc_command \
    tavrelo_series_command package_docs >&2
rm -f build-release/tavrelo-agent_*.deb
(cd build-release && cpack -G DEB >&2)
ls "$PWD"/build-release/tavrelo-agent_*.deb
