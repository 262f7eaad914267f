#!/usr/bin/env bash
# Copies the built GIMP plug-in into the user's own GIMP 2.10 plug-in folder,
# for those who don't install Quillon system-wide.
#   bash scripts/install-gimp-plugin.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
plugin="$build/gimp-plug-ins/quillon-gimp/quillon-gimp"
if [ ! -x "$plugin" ]; then
  echo "no $plugin: build it first with: cmake --build $build --target quillon-gimp" >&2
  exit 1
fi
dest="${GIMP2_DIRECTORY:-${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10}/plug-ins/quillon-gimp"
mkdir -p "$dest"
install -m 755 "$plugin" "$dest/quillon-gimp"
echo "Installed $dest/quillon-gimp: restart GIMP and find it under Filters > Artistic > Quillon paint..."
