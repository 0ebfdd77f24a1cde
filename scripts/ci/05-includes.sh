#!/usr/bin/env bash
# One-way libraries: every #include against the README's architecture table (a second or so).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
if python3 "$ONDIVALE_ROOT/scripts/check-includes.py" "$ONDIVALE_ROOT"; then
  echo "includes 1 0" >> "$ONDIVALE_COUNTS"
else
  echo "includes 0 1" >> "$ONDIVALE_COUNTS"
fi
