#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and fuzzes each for a
# bounded time (QUILLON_FUZZ_SECONDS, default 60), after replaying its seeds
# and fuzz/regressions/TARGET/. Fails on any finding; the input that found it
# is kept in build-fuzz/findings/TARGET/ (copy it into fuzz/regressions/TARGET/
# once fixed, so every later run replays it).
#   bash scripts/fuzz.sh [TARGET...]    targets: session picture theme
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QUILLON_FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(session picture theme)
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF
cmake --build "$build" -j 2 --target quillon-fuzz-seeds "${targets[@]/#/fuzz_}"

"$build/fuzz/quillon-fuzz-seeds" "$build/seeds/picture" >/dev/null

export QT_QPA_PLATFORM=offscreen
# Quillon refuses, from the header alone, a picture whose opening would take
# more than the user's cap. Fuzzed with a cap of 1 GB and a memory limit of
# 3 GB (the picture is opened as the image and again as the paper), a
# picture that gets past the reckoning and takes far more than it said, a
# decompression bomb, exceeds the limit and is a finding.
unset QT_IMAGEIO_MAXALLOC
export QUILLON_MEMORY_LIMIT=1024
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

status=0
for t in "${targets[@]}"; do
  case $t in
    session) seeds=(fuzz/seeds/session); maxlen=4096; extra=(-dict=fuzz/session.dict)
             mkdir -p "$build/corpus/session"; cp examples/*.qsc "$build/corpus/session/" ;;
    # Debian's Qt decoders are not instrumented: keep every picture seed to
    # mutate from, though it adds no coverage of ours.
    picture) seeds=("$build/seeds/picture"); maxlen=65536; extra=(-keep_seed=1 -cross_over_uniform_dist=1) ;;
    theme)   seeds=(fuzz/seeds/theme); maxlen=4096; extra=(-dict=fuzz/theme.dict) ;;
    *) echo "fuzz.sh: no target '$t' (session, picture, theme)" >&2; exit 2 ;;
  esac
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  echo "== fuzz_$t: ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$maxlen" -timeout=20 \
       -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" "${extra[@]}" \
       "$build/corpus/$t" "${seeds[@]}" "fuzz/regressions/$t" 2>"$build/fuzz-$t.log"; then
    tail -n 60 "$build/fuzz-$t.log" >&2
    echo "FAILED: fuzz_$t found a problem; its input is in $build/findings/$t/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$t.log" || true
  fi
done
exit $status
