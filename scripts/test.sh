#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite:
# once as built, the engine's tests again built with clang, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (windows and player
# included), then a bounded fuzz run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_REQUIRE_WM_TEST=ON -DQUILLON_REQUIRE_WAYLAND_TEST=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The engine's loops run at the processor's level, and their tests at every
# level the machine has: the levels' tests once more on an emulated
# processor without AVX2 and one with AVX2 but not AVX-512, for machines
# that have more.
if [ "$(uname -m)" = x86_64 ]; then
  for cpu in Westmere Haswell; do
    qemu-x86_64 -cpu "$cpu" build/tests/engine_tests --gtest_filter='Levels/*:CpuLevel.*'
  done
fi

# The engine alone, built with clang: its loops build and give the same
# results with either compiler.
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_GUI=OFF \
  -DQUILLON_BENCH=OFF
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_GUI=ON -DQUILLON_BENCH=OFF
cmake --build build-asan -j "$jobs"
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

bash scripts/fuzz.sh
