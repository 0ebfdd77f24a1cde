#!/usr/bin/env bash
# The main set-up command: installs the Debian packages this machine lacks, builds the plug-in in
# Release, installs Ondivale.vst3 into ~/.vst3 and renders a short built-in test signal (or the
# audio file given) through the installed bundle with the command-line host.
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
if [ -n "$input" ]; then
  base=$(basename "$input")
  output=$(dirname "$input")/${base%.*}-ondivale.wav
  "$host" "$dest/Ondivale.vst3" --input "$input" --output "$output"
else
  output=$build/test-signal-ondivale.wav
  "$host" "$dest/Ondivale.vst3" --generate 5 --output "$output"
fi
