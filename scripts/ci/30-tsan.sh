#!/usr/bin/env bash
# Threaded tests (label "threads") under ThreadSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$ONDIVALE_ROOT/build/tsan
configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDIVALE_SANITIZE=thread -DONDIVALE_BENCH=OFF
cmake --build "$dir" -j "$JOBS" --target ondivale_threads_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan "$dir" -L threads
