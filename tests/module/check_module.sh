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
    # .init_array holds one pointer per constructor function. The toolchain contributes its own
    # (frame_dummy, and libgcc's CPU-feature probe __cpu_indicator_init when code dispatches on
    # the processor's features); any other entry means a translation unit has a dynamic
    # initialiser.
    read -r addr size < <(readelf -W -S "$so" | sed 's/^ *\[ *[0-9]*\]//' | awk '$1 == ".init_array" {print $3, $5}')
    count=$(( 16#${size:-0} / 8 ))
    # Read once: awk leaving a pipe early would hand nm a SIGPIPE, which pipefail reports.
    relocs=$(readelf -W -r "$so")
    syms=$(nm "$so")
    others=()
    for ((i = 0; i < count; i++)); do
      slot=$(printf '%x' $(( 16#$addr + 8 * i )))
      target=$(awk -v s="$slot" '{ o = $1; sub(/^0+/, "", o) } o == s { print $4 }' <<<"$relocs")
      name=$(awk -v t="${target}" '{ a = $1; sub(/^0+/, "", a) } a == t { print $3; exit }' <<<"$syms")
      case $name in
        frame_dummy|__cpu_indicator_init) ;;
        *) others+=("${name:-0x$target}");;
      esac
    done
    if [ "${#others[@]}" -gt 0 ]; then
      echo ".init_array holds $count constructors; dynamic initialisers: ${others[*]}"
      objdump -d -j .text "$so" | grep -o '<_GLOBAL__sub_I_[^>]*>' | sort -u || true
      exit 1
    fi
    echo ".init_array: $count entries, all the toolchain's";;
  *) echo "unknown check $mode"; exit 2;;
esac
