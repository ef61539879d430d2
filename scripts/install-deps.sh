#!/usr/bin/env bash
# Installs the Debian 12 packages Quiltwick needs to build, run and test.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  libspdlog-dev nlohmann-json3-dev
  ffmpeg fonts-dejavu-core libfontconfig-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-pulseaudio
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(xvfb xauth xdotool imagemagick pulseaudio pulseaudio-utils g++-mingw-w64-x86-64 shared-mime-info
    dbus-daemon at-spi2-core python3-pyatspi
    dpkg-dev debhelper lintian appstream desktop-file-utils bash-completion)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
