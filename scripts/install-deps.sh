#!/usr/bin/env bash
# Installs the Debian packages Quillon builds, tests and runs with; packages
# already present are skipped.
set -euo pipefail

# fonts-liberation2 gives the tool window Arial's metrics (Liberation Sans).
# clang and its runtime (libFuzzer, sanitizers) build the fuzz targets.
# libxcb1-dev: the tool window's window-manager hints under X11. xvfb,
# openbox, x11-utils, xdotool and imagemagick: the test under a real window
# manager and its screenshots. gimp, libgimp2.0-dev and desktop-file-utils:
# the GIMP plug-in, its tests and the install test; libxxhash-dev hashes the
# layer a GIMP session's journal is kept for. libpng-dev: plain PNGs
# read row by row. libjpeg62-turbo-dev: a JPEG written back block by block.
# weston and qt6-wayland: the test on a Wayland compositor (weston's X11
# backend in Xvfb) and Qt's Wayland platform it runs Quillon on.
# qt6-base-private-dev: Qt's window-system interface, which the real tablet
# test hands its tablet events to.
# libexiv2-dev: the file tests read back the metadata a picture keeps. qemu-user: the exact tests of the blit, dab and
# compositing row loops on emulated processors with and without AVX2.
packages=(build-essential cmake ninja-build pkg-config
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev libxcb1-dev qt6-qpa-plugins libpng-dev
          libjpeg62-turbo-dev libdeflate-dev libexiv2-dev
          fonts-liberation2
          clang libclang-rt-14-dev
          xvfb openbox x11-utils xdotool imagemagick weston qt6-wayland qt6-base-private-dev
          gimp libgimp2.0-dev libxxhash-dev desktop-file-utils
          qemu-user)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
