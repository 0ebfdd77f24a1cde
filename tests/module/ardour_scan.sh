#!/usr/bin/env bash
# Ardour 7's VST3 scanner must list the plug-in. The scanner exits 0 even when it fails, so the
# check reads the cache file it writes under $XDG_CACHE_HOME/ardour7/vst/.
#   ardour_scan.sh <Ondivale.vst3> <scratch folder>
set -euo pipefail
bundle=$(realpath "$1") scratch=$2
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
  echo "$scanner not found: install the Debian package 'ardour'"; exit 1
fi
rm -rf "$scratch"; mkdir -p "$scratch"
XDG_CACHE_HOME=$scratch XDG_DATA_HOME=$scratch HOME=$scratch TESSIVAR_UPDATES_URL=http://127.0.0.1:9/ LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -v -f "$bundle" </dev/null
shopt -s nullglob
caches=("$scratch"/ardour7/vst/*.v3i)
if [ ${#caches[@]} -eq 0 ]; then echo "the scanner wrote no cache file"; exit 1; fi
if ! grep -q 'name="Ondivale"' "${caches[@]}"; then echo "the cache does not list Ondivale:"; cat "${caches[@]}"; exit 1; fi
grep -q 'uid="F2AEE70D00DE4F4E5473767254734F64"' "${caches[@]}" || { echo "unexpected class id"; cat "${caches[@]}"; exit 1; }
grep -q 'category="Fx|Analyzer|Mastering"' "${caches[@]}" || { echo "unexpected category"; cat "${caches[@]}"; exit 1; }
echo "Ardour lists Ondivale"
