#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: cmake/install-deps.sh [extra packages...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  juce-modules-source juce-tools
  libfftw3-dev libjack-jackd2-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
  libfreetype-dev libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libgtest-dev libbenchmark-dev
  xvfb xdotool x11-utils jackd2 jack-tools
  pipewire wireplumber pipewire-jack dbus-daemon libpipewire-0.3-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The tests unpack PipeWire's ALSA plugin into the build tree with `apt-get
# download` (tests/CMakeLists.txt), which needs the package lists.
lists_missing=false
apt-cache show pipewire-alsa > /dev/null 2>&1 || lists_missing=true
[ ${#missing[@]} -eq 0 ] && [ "$lists_missing" = false ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
