#!/usr/bin/env bash
# Builds the Qt-free libraries (Art-Net with Winsock) and the console commands (hpcs330pro.exe,
# lightcalc.exe, tavrelo-series.exe) and their tests for Windows x86-64 with Debian's mingw-w64,
# in build-windows/, installing the cross compiler and Wine when missing.
# The tests run under Wine: scripts/test-windows.sh.
#   TAVRELO_HOST_EMULATOR: the Linux build's hpcs-emulator, for the serial
#   port tests (default: the one in build-test/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 wine zip
emulator=${TAVRELO_HOST_EMULATOR:-$PWD/build-test/tools/hpcs_emulator/hpcs-emulator}
# The parts that need neither Qt nor the network libraries (libmosquitto,
# libcurl), which Debian does not build for Windows.
components="common;artnet;sacn;hpcs330pro;colorimetry;lightcalc;quick_metrics;spectrum_export;spectrum_io;series;agent/spectrometer_dev;tools/lightcalc"
cmake -S . -B build-windows -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAVRELO_WERROR=ON \
    -DTAVRELO_COMPONENTS="$components" -DTAVRELO_HOST_EMULATOR="$emulator"
cmake --build build-windows
