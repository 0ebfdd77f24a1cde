#!/usr/bin/env bash
# A real host runs the plug-in: Ardour 7's headless Lua interpreter makes a session, inserts
# Ondivale on a track, sets "Low Crossover" to 300 Hz, rolls the transport, saves the session and
# loads it again; the reloaded plug-in must hold the value (the state went through the host's
# project file).
#   ardour_session.sh <Ondivale.vst3> <scratch folder>
set -euo pipefail
bundle=$(realpath "$1") scratch=$2 here=$(cd "$(dirname "$0")" && pwd)
if ! command -v ardour7-lua >/dev/null || [ ! -x /usr/lib/ardour7/ardour-vst3-scanner ]; then
  echo "ardour7-lua not found: install the Debian package 'ardour'"; exit 1
fi
rm -rf "$scratch"; mkdir -p "$scratch/home/.vst3"
cp -R "$bundle" "$scratch/home/.vst3/"
# Ardour takes a cache entry as current only when it is newer than the module, at one-second
# resolution: date the fresh copy back so that the scan right after it counts.
find "$scratch/home/.vst3/Ondivale.vst3" -exec touch -d "@$(( $(date +%s) - 120 ))" {} +
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
# The scanner fills the plug-in cache that the session's plug-in manager reads.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Ondivale.vst3" </dev/null >/dev/null
ONDIVALE_SESSION_DIR=$scratch/session timeout 180 ardour7-lua "$here/ardour_session.lua" </dev/null >"$scratch/log.txt" 2>&1 || true
cat "$scratch/log.txt"
grep -q '^parameters 19$' "$scratch/log.txt" || { echo "Ardour did not instantiate Ondivale with 19 parameters"; exit 1; }
grep -q '^reloaded Ondivale 300' "$scratch/log.txt" || { echo "the reloaded session lost the plug-in or its value"; exit 1; }
echo "Ardour ran Ondivale and restored it from its session"
