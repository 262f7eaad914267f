#!/usr/bin/env bash
# Installs what is needed, builds Quillon and runs it. For now this is the
# engine demo: it paints strokes in several brushes and modes into a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target quillon-demo
mkdir -p out
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ./build/quillon-demo "${1:-out/quillon-demo.png}"
