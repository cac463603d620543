#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quayline need.
# Skips apt entirely when everything is already installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins qcoro-qt6-dev
    libgl-dev libglx-dev libvulkan-dev libxkbcommon-dev libxcb1-dev
    libmicrohttpd-dev libsqlite3-dev libssl-dev pkgconf
    libcurl4-openssl-dev nlohmann-json3-dev libpq-dev postgresql
    libbenchmark-dev wrk
    minisign libarchive-tools
    xvfb xauth xcompmgr x11-utils dbus dbus-x11 fonts-dejavu-core
    clang-format
    clang libclang-rt-14-dev xxd
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    dpkg-dev desktop-file-utils appstream lintian man-db libxml2-utils file systemd procps
    # The KDE Plasma widget: its package tool (install test) and its viewer (widget test).
    kpackagetool5 plasma-sdk plasma-desktop imagemagick
    # The GNOME Shell extension: a headless shell for its test, gjs for its logic tables.
    gnome-shell gjs gir1.2-gdkpixbuf-2.0 libglib2.0-bin
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
