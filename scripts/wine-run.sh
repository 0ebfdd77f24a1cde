#!/usr/bin/env bash
# wine-run.sh <program.exe> [args...]
# Runs one cross-built Windows program under Wine; ctest calls it as the cross-compiling
# emulator. So that a run can never hang or depend on the user's own Wine set-up:
#  - each build tree gets its own prefix (<build>/wineprefix, next to CMakeCache.txt) unless
#    WINEPREFIX is set; it is made on first use, by one caller while parallel ones wait;
#  - Wine's crash dialog is off, so a crashing program fails instead of waiting for a click;
#  - Wine's debug channels are quiet (WINEDEBUG=-all);
#  - every program gets the same hard time limit (ONDIVALE_WINE_TIMEOUT seconds, default 300);
#  - a new prefix takes ONDIVALE_WINE_DPI, when set, as its screen's DPI.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: wine-run.sh <program.exe> [args...]" >&2; exit 2; }

if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" != / ] || { echo "wine-run.sh: $1 is not inside a build tree; set WINEPREFIX" >&2; exit 2; }
  WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX
export WINEDEBUG=-all
# Wine turns file names and arguments between Unix bytes and UTF-16 with the locale's character
# set: make it UTF-8 whatever the caller's locale, so names outside ASCII survive.
export LC_ALL=C.UTF-8
# The Mono and Gecko installers would otherwise ask (in a dialog) to be downloaded.
export WINEDLLOVERRIDES="mscoree,mshtml="
limit=${ONDIVALE_WINE_TIMEOUT:-300}

mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.ondivale-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout -k 10 180 wineboot --init </dev/null >/dev/null 2>&1
  timeout -k 10 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  # The screen's DPI for windows that are DPI aware (others always see 96), when asked for.
  if [ -n "${ONDIVALE_WINE_DPI:-}" ]; then
    timeout -k 10 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ONDIVALE_WINE_DPI" /f \
      </dev/null >/dev/null 2>&1
  fi
  # Let the registry reach the disk before other runs start from this prefix.
  timeout -k 10 60 wineserver -w || true
  touch "$WINEPREFIX/.ondivale-ready"
fi
# The Wine server and Wine's background services (started by the first program of a session)
# outlive that program. Started from a test, they would hold its output pipes open, and ctest
# would see that test end only when the last one does. So when no server runs, start one here,
# with its services, detached from our output (it stays 60 s after its last program).
if wineserver -p60 </dev/null >/dev/null 2>&1; then
  timeout -k 10 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

exec timeout -k 10 "$limit" wine "$@"
