#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and nothing when
# everything is there already. Safe to run again; non-interactive.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qtkeychain-qt6-dev
    libmosquitto-dev mosquitto mosquitto-clients
    libcurl4-openssl-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    tshark xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools trayer xdotool ola
    openssl python3 iproute2 util-linux fonts-dejavu-core fonts-noto-color-emoji ghostscript
    help2man lintian appstream desktop-file-utils dpkg-dev
)

# A caller may name more packages it needs (the screenshot script does).
PACKAGES+=("$@")

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
# tshark asks whether non-root users may capture; answer for it.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
