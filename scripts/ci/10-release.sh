#!/usr/bin/env bash
# Release build with warnings as errors, then the whole suite.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$ONDIVALE_ROOT/build/release
configure "$dir" -DCMAKE_BUILD_TYPE=Release -DONDIVALE_WERROR=ON
cmake --build "$dir" -j "$JOBS"
run_ctest release "$dir"
