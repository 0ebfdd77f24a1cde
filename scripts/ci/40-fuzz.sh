#!/usr/bin/env bash
# libFuzzer targets (label "fuzz") under AddressSanitizer and UndefinedBehaviorSanitizer,
# each for a bounded time; any finding fails its test.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$ONDIVALE_ROOT/build/fuzz
# Warnings as errors are the gcc stages' job; clang's warning set differs and must not stop fuzzing.
CC=clang-14 CXX=clang++-14 configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDIVALE_WERROR=OFF \
  -DONDIVALE_FUZZ=ON -DONDIVALE_SANITIZE=address,undefined -DONDIVALE_TESTS=OFF -DONDIVALE_BENCH=OFF \
  -DONDIVALE_FUZZ_SECONDS="${ONDIVALE_FUZZ_SECONDS:-30}"
cmake --build "$dir" -j "$JOBS" --target ondivale_fuzzers
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest fuzz "$dir" -L fuzz
