#!/usr/bin/env bash
# The Windows x64 build: cross-compiled with mingw-w64 and its suite run under Wine. The editor's
# frame benchmark is built too (not run: speed is measured by hand).
# A fresh Wine prefix for every run, and the Wine server stopped at the end whatever happens.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$ONDIVALE_ROOT/build/windows
export WINEPREFIX=$dir/wineprefix
export ONDIVALE_WINE_TIMEOUT=${ONDIVALE_WINE_TIMEOUT:-240}
stop_wine() { WINEPREFIX=$WINEPREFIX timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

"$ONDIVALE_ROOT/scripts/build-mingw-deps.sh"
configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$ONDIVALE_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DONDIVALE_WERROR=ON -DONDIVALE_BENCH=ON \
  -DONDIVALE_NATIVE_BUILD="$ONDIVALE_ROOT/build/release"
cmake --build "$dir" -j "$JOBS"
stop_wine
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
run_ctest windows "$dir" --timeout "$((ONDIVALE_WINE_TIMEOUT + 30))"
