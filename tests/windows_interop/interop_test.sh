#!/usr/bin/env bash
# The Linux and the Windows build of the same sources, side by side through their command-line
# hosts.
#   interop_test.sh <linux host> <linux bundle> <windows host> <windows bundle> <compare_bands> <scratch>
set -uo pipefail
lhost=$1 lbundle=$2 whost=$3 wbundle=$4 compare=$5 dir=$6
if [ ! -x "$lhost" ] || [ ! -d "$lbundle" ]; then
  echo "no Linux build at $lhost / $lbundle: skipped"
  exit 77
fi
rm -rf "$dir"; mkdir -p "$dir"
fails=0
check() { # check <description> <command...>
  local what=$1; shift
  if "$@" >"$dir/out.txt" 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; cat "$dir/out.txt"; fails=$((fails + 1)); fi
}
# The listing without the line that names the binary; Windows ends its lines with CR LF.
listing() { # listing <output file> <host> <bundle> [options...]
  local out=$1; shift
  "$@" --list >"$out.raw" 2>&1 && tr -d '\r' <"$out.raw" | grep -v '^Module: ' >"$out"
}

check "Linux lists its class" listing "$dir/list-linux.txt" "$lhost" "$lbundle"
check "Windows lists its class" listing "$dir/list-windows.txt" "$whost" "$wbundle"
check "both list the same factory, class, identifier and parameters" diff "$dir/list-linux.txt" "$dir/list-windows.txt"

check "a test signal" "$lhost" "$lbundle" --generate 12 --seed 5 --output "$dir/source.wav" --quiet
check "Linux passes it through" "$lhost" "$lbundle" --input "$dir/source.wav" --output "$dir/pass-linux.wav" \
  --random-blocks 1:2048 --seed 2 --quiet
check "Windows passes it through" "$whost" "$wbundle" --input "$dir/source.wav" --output "$dir/pass-windows.wav" \
  --random-blocks 1:2048 --seed 9 --quiet
check "both passthroughs are bit-exact" bash -c "cmp '$dir/source.wav' '$dir/pass-linux.wav' && cmp '$dir/source.wav' '$dir/pass-windows.wav'"

correct=(--set "Correct=1" --set-normalised "Correct Speed=0" --offline --block 512 --quiet)
check "Linux corrects it" "$lhost" "$lbundle" --input "$dir/source.wav" --output "$dir/corrected-linux.wav" "${correct[@]}"
check "Windows corrects it" "$whost" "$wbundle" --input "$dir/source.wav" --output "$dir/corrected-windows.wav" "${correct[@]}"
check "the correction changed the signal" "$compare" differ "$dir/source.wav" "$dir/corrected-linux.wav" 0.1
check "both corrections agree within 0.01 dB per band" "$compare" same "$dir/corrected-linux.wav" "$dir/corrected-windows.wav" 0.01

settings=(--set "Correct=1" --set "Low Crossover=300" --set-normalised "Correct Speed=1" --set "Frozen Lo-Mid=-2.5"
          --set "Loudness Target=-16")
check "Linux saves a state" "$lhost" "$lbundle" "${settings[@]}" --save-state "$dir/linux.state" --quiet
check "Windows saves the same settings" "$whost" "$wbundle" "${settings[@]}" --save-state "$dir/windows.state" --quiet
check "the two states are the same bytes" cmp "$dir/linux.state" "$dir/windows.state"
check "Linux restores its state" listing "$dir/restored-linux.txt" "$lhost" "$lbundle" --load-state "$dir/linux.state"
check "Windows restores the Linux state" listing "$dir/restored-windows.txt" "$whost" "$wbundle" --load-state "$dir/linux.state"
check "both restored the same values" diff "$dir/restored-linux.txt" "$dir/restored-windows.txt"
check "Linux restores the Windows state" listing "$dir/restored-back.txt" "$lhost" "$lbundle" --load-state "$dir/windows.state"
check "with the settings made on Windows" bash -c "grep -E '\"Low Crossover\" +value 300 ' '$dir/restored-back.txt' && \
  grep -E '\"Frozen Lo-Mid\" +value -2.5 ' '$dir/restored-back.txt' && grep -E '\"Correct\" +value 1 ' '$dir/restored-back.txt' && \
  ! diff -q '$dir/restored-back.txt' '$dir/list-linux.txt' >/dev/null"
echo "$fails failure(s)"
[ "$fails" -eq 0 ]
