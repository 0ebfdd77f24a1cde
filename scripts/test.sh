#!/usr/bin/env bash
# The test command: installs what is missing, builds every configuration and runs the
# whole suite, then prints the pass and fail counts. Exits non-zero on any failure.
set -uo pipefail
export ONDIVALE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ONDIVALE_ROOT"
"$ONDIVALE_ROOT/scripts/install-deps.sh" build test || { echo "could not install the packages"; exit 1; }
mkdir -p build
export ONDIVALE_COUNTS=$ONDIVALE_ROOT/build/test-counts.txt
: > "$ONDIVALE_COUNTS"
status=0
for stage in "$ONDIVALE_ROOT"/scripts/ci/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== $name"
  if ! bash "$stage"; then
    echo "stage $name failed"
    echo "$name-stage 0 1" >> "$ONDIVALE_COUNTS"
    status=1
  fi
done
echo
echo "=== Summary"
passed=0; failed=0
while read -r stage p f; do
  printf '%-24s %6d passed %4d failed\n' "$stage" "$p" "$f"
  passed=$((passed + p)); failed=$((failed + f))
done < "$ONDIVALE_COUNTS"
echo "Total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
