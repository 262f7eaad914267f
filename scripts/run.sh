#!/usr/bin/env bash
# Installs what is needed, builds Quillon and opens it. Without arguments it
# paints on a copy of the sample picture (out/sample.png), so the example
# stays as it is; any arguments are passed to quillon instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target quillon
if [ $# -eq 0 ]; then
  mkdir -p out
  [ -f out/sample.png ] || cp examples/sample.png out/sample.png
  set -- out/sample.png
fi
exec ./build/quillon "$@"
