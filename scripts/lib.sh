# Helpers shared by the test stages. Sourced, not run.
: "${ONDIVALE_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
: "${ONDIVALE_COUNTS:=$ONDIVALE_ROOT/build/test-counts.txt}"
JOBS=${JOBS:-$(nproc)}

# configure <build dir> [cmake args...]
configure() {
  local dir=$1; shift
  cmake -S "$ONDIVALE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# run_ctest <stage name> <build dir> [ctest args...]
# Runs ctest and records "stage passed failed" for the summary.
run_ctest() {
  local stage=$1 dir=$2; shift 2
  local log="$dir/ctest-$stage.log"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@") 2>&1 | tee "$log" || true
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  elif grep -q 'No tests were found' "$log"; then
    failed=0; total=0
  else
    failed=1; total=1
  fi
  echo "$stage $((total - failed)) $failed" >> "$ONDIVALE_COUNTS"
  return 0
}
