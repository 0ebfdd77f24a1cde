#!/usr/bin/env bash
# run_under_xvfb.sh <wine-run.sh> <program.exe> [args...]
# Runs a Windows program that opens windows: a private Xvfb (on a free display number it picks
# itself) and a fresh Wine prefix of its own, whose server and desktop belong to that display; all
# three end with the run (so nothing the program saved is there for the next one). The screen has
# 144 DPI for windows that are DPI aware.
set -euo pipefail
runner=$1; shift
dir=$(cd "$(dirname "$1")" && pwd)
export WINEPREFIX=$dir/wineprefix-xvfb
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
numberfile=$(mktemp)
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$numberfile" 2>/dev/null &
xpid=$!
cleanup() {
  timeout 30 env WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  kill "$xpid" 2>/dev/null || true
  rm -rf "$numberfile" "$WINEPREFIX" "$WINEPREFIX.lock"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$numberfile" ] && break
  sleep 0.1
done
number=$(tr -dc 0-9 <"$numberfile")
[ -n "$number" ] || { echo "run_under_xvfb.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
# A screen of 144 DPI: DPI-aware windows see a scale of 1.5, the others 1 as before.
export ONDIVALE_WINE_DPI=${ONDIVALE_WINE_DPI:-144}
"$runner" "$@"
