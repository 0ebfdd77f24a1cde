#!/usr/bin/env bash
# Checks of the built module binary that need no host.
#   check_module.sh exports <Ondivale.so>   exactly GetPluginFactory, ModuleEntry and ModuleExit
#   check_module.sh ctors <Ondivale.so>     no global constructors beyond the toolchain's own
set -euo pipefail
mode=$1 so=$2
case $mode in
  exports)
    got=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
    want="GetPluginFactory ModuleEntry ModuleExit "
    if [ "$got" != "$want" ]; then
      echo "exported: $got"; echo "expected: $want"; exit 1
    fi
    echo "exports: $got";;
  ctors)
    # .init_array holds one pointer per constructor function; the toolchain contributes one
    # (frame_dummy). Any more means a translation unit has a dynamic initialiser.
    hex=$(readelf -W -S "$so" | sed 's/^ *\[ *[0-9]*\]//' | awk '$1 == ".init_array" {print $5}')
    size=$((16#${hex:-0}))
    if [ "$size" -gt 8 ]; then
      echo ".init_array holds $((size / 8)) constructors; dynamic initialisers in:"
      objdump -d -j .text "$so" | grep -o '<_GLOBAL__sub_I_[^>]*>' | sort -u || true
      exit 1
    fi
    echo ".init_array: $((size / 8)) entry";;
  *) echo "unknown check $mode"; exit 2;;
esac
