#!/usr/bin/env bash
# Builds the package, installs it on this machine, runs the agent's
# self-test and the two commands from their installed paths, and removes it
# again, checking that nothing of it is left. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
fail() { echo "test-package: $*" >&2; exit 1; }

deb=$(scripts/package.sh | tail -n 1)
echo "test-package: $deb"
# What a Debian maintainer runs first: no error and no warning.
findings=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    { echo "$findings" >&2; fail "lintian found errors or warnings"; }
echo "test-package: lintian: no error, no warning"
upstream_version=$(dpkg-deb --field "$deb" Version)
upstream_version=${upstream_version%-*}
dpkg-deb --field "$deb" Depends | grep -q "libqt6widgets6" || fail "Depends lacks the Qt libraries"
dpkg-deb --field "$deb" Depends | grep -q "gnome-keyring" || fail "Depends lacks a Secret Service"
if dpkg-query -W -f='${Status}' tavrelo-agent 2>/dev/null | grep -q "install ok installed"; then
    fail "tavrelo-agent is installed already; remove it first"
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
trap '$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavrelo-agent >/dev/null 2>&1 || true' EXIT

scratch=$(mktemp -d)
trap '$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavrelo-agent >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
for f in /usr/bin/tavrelo-agent /usr/bin/hpcs330pro /usr/bin/lightcalc /usr/bin/tavrelo-series \
         /usr/share/applications/tavrelo-agent.desktop \
         /usr/lib/systemd/user/tavrelo-agent.service \
         /usr/share/icons/hicolor/256x256/apps/tavrelo-agent.png \
         /usr/share/tavrelo-agent/icon.png /usr/share/tavrelo/lightcalc/data/cies026.csv \
         /usr/share/doc/tavrelo-agent/guide.md /usr/share/doc/tavrelo-agent/img/1-status.png \
         /usr/share/doc/tavrelo-agent/changelog.Debian.gz /usr/share/doc/tavrelo-agent/copyright \
         /usr/share/metainfo/ru.tavrelo.agent.metainfo.xml \
         /usr/share/man/man1/tavrelo-agent.1.gz /usr/share/man/man1/hpcs330pro.1.gz \
         /usr/share/man/man1/lightcalc.1.gz /usr/share/man/man1/tavrelo-series.1.gz; do
    [ -f "$f" ] || fail "$f is missing"
done
exec_line=$(grep '^Exec=' /usr/share/applications/tavrelo-agent.desktop | cut -d= -f2)
unit=/usr/lib/systemd/user/tavrelo-agent.service
[ "$(sed -n 's/^ExecStart=//p' "$unit")" = /usr/bin/tavrelo-agent ] || fail "the user unit runs something else"
grep -qx 'Restart=on-failure' "$unit" || fail "the user unit does not come back after a crash"
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" || fail "systemd does not accept the user unit"
fi
[ "$(command -v "$exec_line")" = /usr/bin/tavrelo-agent ] || fail "the menu entry runs $exec_line"
desktop-file-validate /usr/share/applications/tavrelo-agent.desktop ||
    fail "desktop-file-validate refused the menu entry"
# --no-net: the screenshots' addresses are not fetched from here.
appstreamcli validate --no-net --pedantic /usr/share/metainfo/ru.tavrelo.agent.metainfo.xml ||
    fail "appstreamcli refused the AppStream data"
# The manual pages as lintian reads them: no warning from groff, and the
# options of --help in them.
for program in tavrelo-agent hpcs330pro lightcalc tavrelo-series; do
    page=/usr/share/man/man1/$program.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "groff warns about $program(1): $warnings"
    zcat "$page" | grep -q -- '\\-\\-version' || fail "$program(1) lacks the options of --help"
done

# The self-test without a display, in a home of its own.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TAVRELO_AGENT_HOME="$scratch/home" \
    "$exec_line" --selftest || fail "the installed agent's self-test failed"
for program in tavrelo-agent hpcs330pro lightcalc tavrelo-series; do
    cmake/testbed/check-standard-options.sh "/usr/bin/$program" "$program" "$upstream_version"
done
# lightcalc gives the calculation record of a flat spectrum.
printf 'nm,v\n' >"$scratch/flat.csv"
for nm in $(seq 380 1000); do printf '%s,1\n' "$nm" >>"$scratch/flat.csv"; done
(cd "$scratch" && /usr/bin/lightcalc flat.csv) | grep -q '"cct"' ||
    fail "lightcalc gave no calculation record"
# tavrelo-series: a short sweep with the simulated device, in a network
# namespace of its own (it sends ArtDmx, to 127.0.0.1).
printf '%s' '{"kind": "sweep", "artnet": {"host": "127.0.0.1", "universe": 1},
  "channels": [{"address": 1}], "levels": [0.5, 1]}' >"$scratch/plan.json"
unshare --net sh -c 'ip link set lo up && exec /usr/bin/tavrelo-series "$1" --port sim --out "$2"' \
    sh "$scratch/plan.json" "$scratch/series" >/dev/null 2>"$scratch/series.err" ||
    fail "tavrelo-series failed: $(cat "$scratch/series.err")"
ls "$scratch"/series/ser-*/report.pdf >/dev/null || fail "tavrelo-series left no report"
# hpcs330pro installed with the system writes nothing beside itself.
(cd "$scratch" && /usr/bin/hpcs330pro /dev/tavrelo-no-such-port >/dev/null 2>&1) &&
    fail "hpcs330pro measured on a port that does not exist"
[ ! -e /usr/bin/hpcs_measurement ] || fail "hpcs330pro wrote into /usr/bin"

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavrelo-agent >/dev/null
for f in /usr/bin/tavrelo-agent /usr/bin/hpcs330pro /usr/bin/lightcalc /usr/bin/tavrelo-series \
         /usr/share/tavrelo-agent /usr/share/tavrelo /usr/share/doc/tavrelo-agent \
         /usr/lib/systemd/user/tavrelo-agent.service; do
    [ ! -e "$f" ] || fail "$f is left after removal"
done
echo "test-package: installed, tried and removed cleanly"
