#!/usr/bin/env bash
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, with its check of
# floating-point values cast to integers they do not fit (not in its default set).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$ONDIVALE_ROOT/build/asan
configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDIVALE_WERROR=ON \
  -DONDIVALE_SANITIZE=address,undefined,float-cast-overflow -DONDIVALE_BENCH=OFF
cmake --build "$dir" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest asan-ubsan "$dir" -LE nosan
