#!/bin/bash
# Installs every Debian package that the build, the tests and the demo need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail
PACKAGES=(
  build-essential pkg-config cmake ninja-build ccache git lld
  libgtest-dev libgmock-dev googletest
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxrender-dev
  libsoup-3.0-dev glib-networking
  libpaho-mqtt-dev mosquitto mosquitto-clients
  nlohmann-json3-dev libssl-dev openssl
  librsvg2-dev libgdk-pixbuf-2.0-dev webp-pixbuf-loader libexif-dev
  libqrencode-dev libpcre2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # plugins-bad: the AV1 decoder and the MPEG-2 program and transport stream demuxers
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gtk3 gstreamer1.0-gl
  xvfb xauth x11-utils imagemagick ffmpeg zbar-tools
  libxtst-dev openbox
  clang libclang-rt-14-dev
  procps psmisc curl
  chromium python3
  mpv
  espeak-ng sox
  sway grim wlr-randr
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
