#!/usr/bin/env bash
# The Windows build's tests under Wine, in one Wine prefix made for this run,
# then the serial port check from outside: hpcs330pro.exe on COM7 (the
# device emulator's pseudo-terminal) in a folder with a Cyrillic name must
# store the very bytes the Linux command stores, and lightcalc.exe must read
# them. Needs build-test/ (the Linux commands and the emulator) and
# build-windows/ (scripts/build-windows.sh). Run it in a network namespace
# of its own, as scripts/test.sh does: the Art-Net tests send, to 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build-test
windows=$root/build-windows
for f in "$linux/hpcs330pro/hpcs330pro" "$linux/tools/lightcalc/lightcalc" \
    "$linux/tools/hpcs_emulator/hpcs-emulator" "$windows/hpcs330pro/hpcs330pro.exe"; do
    [ -x "$f" ] || { echo "test-windows: missing $f (build both trees first)" >&2; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# One prefix for every test: its first start is the slow part (~12 s).
wineboot -i > /dev/null 2>&1
ctest --test-dir "$windows" --output-on-failure -j2
# What Wine cannot show is skipped by the test itself, and said here.
grep -h '^\[  SKIPPED \] [A-Za-z0-9_.]*$' "$windows/Testing/Temporary/LastTest.log" | sort -u |
    sed 's/^/test-windows: /' || true

# The same emulated device measured by both commands, on two runs of it:
# measure_with DIR COMMAND... runs COMMAND in DIR with the emulator's
# pseudo-terminal in TAVRELO_TEST_PTY, which Wine also knows as COM7.
export ASAN_OPTIONS=detect_leaks=0
measure_with() {
    local dir=$1
    shift
    local status=0
    (cd "$dir" && "$root/cmake/testbed/with-wine-com-port.sh" \
        "$linux/tools/hpcs_emulator/hpcs-emulator" COM7 "$@") > "$dir/out.txt" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { cat "$dir/out.txt" >&2; return "$status"; }
}
site="$work/Пользователь/Лаборатория"
mkdir -p "$site/data" "$work/linux"
cp "$windows/hpcs330pro/hpcs330pro.exe" "$windows/tools/lightcalc/lightcalc.exe" "$site/"
cp "$root/lightcalc/data/cies026.csv" "$site/data/"
cp "$linux/hpcs330pro/hpcs330pro" "$linux/tools/lightcalc/lightcalc" "$work/linux/"
measure_with "$site" wine ./hpcs330pro.exe COM7
measure_with "$work/linux" sh -c 'exec ./hpcs330pro "$TAVRELO_TEST_PTY"'
for f in spectrum.csv measurement.json frame.bin; do
    cmp "$site/hpcs_measurement/$f" "$work/linux/hpcs_measurement/$f"
done
grep -q 'сохранено: .*\\Пользователь\\Лаборатория\\hpcs_measurement\\ ' "$site/out.txt" ||
    { echo "test-windows: the saved folder is not named right:" >&2; cat "$site/out.txt" >&2; exit 1; }
echo "test-windows: hpcs330pro.exe on COM7 stored the Linux command's bytes"

# lightcalc on both sides: the same text but for the last digit of a few
# figures (the C libraries' pow and cbrt differ in their last bit).
# The TM-27 document's creation time is when each command ran: left out.
for option in --csv --tm27 --quick; do
    (cd "$site" && wine ./lightcalc.exe hpcs_measurement/measurement.json $option) |
        grep -v '<DocumentCreationDate>' > "$work/w.txt"
    (cd "$work/linux" && ./lightcalc hpcs_measurement/measurement.json $option) |
        grep -v '<DocumentCreationDate>' > "$work/l.txt"
    cmp "$work/w.txt" "$work/l.txt" || { diff "$work/w.txt" "$work/l.txt" | head >&2; exit 1; }
done
(cd "$site" && wine ./lightcalc.exe hpcs_measurement/measurement.json) > "$work/w.json"
(cd "$work/linux" && ./lightcalc hpcs_measurement/measurement.json) > "$work/l.json"
python3 "$root/scripts/compare-records.py" "$work/w.json" "$work/l.json"
echo "test-windows: lightcalc.exe read the file as the Linux command does"

# tavrelo-series.exe: a short sweep with the simulated device (ArtDmx to
# 127.0.0.1 only), its folder and report written under a Cyrillic name as
# on Linux.
cp "$windows/series/cli/tavrelo-series.exe" "$site/"
printf '%s' '{"kind": "sweep", "name": "Проба", "artnet": {"host": "127.0.0.1", "universe": 1},
  "channels": [{"address": 1}], "levels": [0.5, 1], "scans": 2}' >"$site/plan.json"
(cd "$site" && wine ./tavrelo-series.exe plan.json --port sim --out серии) >"$work/series.out" 2>&1 ||
    { cat "$work/series.out" >&2; exit 1; }
python3 - "$site"/серии/ser-* <<'PY' || { cat "$work/series.out" >&2; exit 1; }
import json, os, sys
folder = sys.argv[1]
r = json.load(open(os.path.join(folder, "series.json"), encoding="utf-8"))
assert r["status"] == "готово" and r["name"] == "Проба", r["status"]
assert len(r["steps"]) == 2 and r["steps"][1]["relative_illuminance"] == 1.0
assert open(os.path.join(folder, "report.pdf"), "rb").read(5) == b"%PDF-"
PY
echo "test-windows: tavrelo-series.exe ran a sweep with the simulated device"
