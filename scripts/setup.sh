#!/usr/bin/env bash
# The main set-up command: installs the Debian packages that building and running need and this
# machine lacks (scripts/packages-build.txt; the test command installs the rest), builds the
# plug-in in Release without tests and benchmarks, installs Ondivale.vst3 into ~/.vst3 and renders
# a built-in test signal (or the audio file given) through the installed bundle with the
# command-line host: offline, with Correct on, printing the gains the correction settled on and
# the tilt and loudness of input and output.
#
#   ./scripts/setup.sh [input.wav]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-}
if [ -n "$input" ] && [ ! -f "$input" ]; then
  echo "setup: no such file: $input" >&2
  exit 1
fi

"$root/scripts/install-deps.sh" build

build=$root/build/setup
echo "Building Ondivale (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDIVALE_TESTS=OFF -DONDIVALE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Ondivale ondivale-host

# Install by copying next to the target and renaming over it, so a host never sees half a bundle.
dest=$HOME/.vst3
mkdir -p "$dest"
staging=$(mktemp -d "$dest/.Ondivale.vst3.XXXXXX")
cp -R "$build/Ondivale.vst3/." "$staging/"
rm -rf "$dest/Ondivale.vst3"
mv "$staging" "$dest/Ondivale.vst3"
echo "Installed $dest/Ondivale.vst3"

host=$build/tools/ondivale-host/ondivale-host
correct=(--set "Correct=1" --offline --show-correction)
if [ -n "$input" ]; then
  base=$(basename "$input")
  output=$(dirname "$input")/${base%.*}-ondivale.wav
  "$host" "$dest/Ondivale.vst3" --input "$input" --output "$output" "${correct[@]}"
else
  # Long enough for the correction to settle at its default speed.
  output=$build/test-signal-ondivale.wav
  "$host" "$dest/Ondivale.vst3" --generate 20 --output "$output" "${correct[@]}"
fi
