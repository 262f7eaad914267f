#!/usr/bin/env bash
# Installs the Debian packages Quillon builds, tests and runs with; packages
# already present are skipped.
set -euo pipefail

# fonts-liberation2 gives the tool window Arial's metrics (Liberation Sans).
packages=(build-essential cmake ninja-build pkg-config
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev
          fonts-liberation2
          gimp libgimp2.0-dev desktop-file-utils xvfb xdotool)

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
