#!/usr/bin/env bash
# The command-line host against the built bundle: listing, rendering (the defaults pass audio
# through bit-exactly, so a second pass reproduces the first file), state files, and failures
# that exit non-zero with a reason.
#   host_tool_test.sh <ondivale-host> <Ondivale.vst3> <scratch folder>
set -uo pipefail
host=$1 bundle=$2 dir=$3
rm -rf "$dir"; mkdir -p "$dir"
# The plug-in's update check must stay on this machine and out of the real home folder.
export TESSIVAR_UPDATES_URL=http://127.0.0.1:9/ XDG_DATA_HOME=$dir/data
fails=0
check() { # check <description> <command...>
  local what=$1; shift
  if "$@" >"$dir/out.txt" 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; cat "$dir/out.txt"; fails=$((fails + 1)); fi
}
refuses() { # refuses <description> <expected message part> <command...>
  local what=$1 msg=$2; shift 2
  if "$@" >"$dir/out.txt" 2>&1; then echo "FAILED (exit 0): $what"; fails=$((fails + 1));
  elif ! grep -q -- "$msg" "$dir/out.txt"; then echo "FAILED (message): $what"; cat "$dir/out.txt"; fails=$((fails + 1));
  else echo "ok: $what"; fi
}

check "lists the class and 19 parameters" bash -c "'$host' '$bundle' --list > '$dir/list.txt' && grep -q 'Parameters: 19' '$dir/list.txt' && grep -q 'F2AEE70D00DE4F4E5473767254734F64' '$dir/list.txt' && grep -q '\"Frozen Hi-Mid\"' '$dir/list.txt'"
check "renders the test signal" "$host" "$bundle" --generate 1.5 --channels 1 --sample-rate 44100 --output "$dir/a.wav"
check "renders it again with random blocks and 64-bit samples, offline" "$host" "$bundle" --input "$dir/a.wav" --output "$dir/b.wav" --random-blocks 1:4096 --seed 7 --offline --precision 64
check "renders the 64-bit file again in 32-bit blocks of 1" "$host" "$bundle" --input "$dir/b.wav" --output "$dir/c.wav" --block 1 --quiet
check "the passes left the audio unchanged" cmp "$dir/a.wav" "$dir/c.wav"
check "reads and writes files whose names are outside ASCII" bash -c "cp '$dir/a.wav' '$dir/Café ♪.wav' && \
  '$host' '$bundle' --input '$dir/Café ♪.wav' --output '$dir/Résultat ♪.wav' --quiet && cmp '$dir/a.wav' '$dir/Résultat ♪.wav'"
check "sets parameters by name and index and saves the state" "$host" "$bundle" --set "Correct=1" --set 2=300 --set-normalised "Correct Speed=1" --save-state "$dir/state.bin"
check "the restored state holds the values" bash -c "'$host' '$bundle' --load-state '$dir/state.bin' --list | grep -E '\"Low Crossover\" +value 300 ' && '$host' '$bundle' --load-state '$dir/state.bin' --list | grep -E '\"Correct Speed\" +value 60 '"
refuses "an unknown parameter" "no parameter named" "$host" "$bundle" --set "Loudness=3"
refuses "a missing bundle" "cannot load" "$host" "$dir/none.vst3"
refuses "an unreadable input" "cannot read" "$host" "$bundle" --input "$dir/none.wav"
refuses "a bad state file" "refused the state" bash -c "printf 'xy' > '$dir/bad.bin'; '$host' '$bundle' --load-state '$dir/bad.bin'"
refuses "a bad option value" "--precision takes 32 or 64" "$host" "$bundle" --precision 16
# What the set-up command shows: the dark built-in signal rendered offline with Correct on. The
# correction must have moved (some gain of 1 dB or more, none beyond the Frozen range), the
# output's tilt must lie nearer the flat target than the input's, and both loudness readings
# must be real ones at the signal's level. (Windows programs end their lines with CR LF.)
check "the correction summary of the built-in signal" bash -c "'$host' '$bundle' --generate 20 --set Correct=1 --offline \
  --show-correction --output '$dir/corrected.wav' | tr -d '\\r' > '$dir/summary.txt'"
check "the summary's gains, tilts and loudness are sane" awk '
  /^Input: .* tilt [-+0-9.]+ dB\/octave, loudness [-0-9.]+ LUFS$/ { inTilt = $(NF-4) + 0; inLufs = $(NF-1) + 0; seen++ }
  /^Output: .* tilt [-+0-9.]+ dB\/octave, loudness [-0-9.]+ LUFS$/ { outTilt = $(NF-4) + 0; outLufs = $(NF-1) + 0; seen++ }
  /^Correction settled on: Tilt [-+0-9.]+ dB, Low [-+0-9.]+ dB, Lo-Mid [-+0-9.]+ dB, Hi-Mid [-+0-9.]+ dB, High [-+0-9.]+ dB$/ {
    for (i = 5; i <= NF; i += 3) { g = $i + 0; if (g > 24 || g < -24) bad = 1; if (g >= 1 || g <= -1) moved = 1 }
    seen++
  }
  function abs(x) { return x < 0 ? -x : x }
  END {
    printf "input tilt %s, output tilt %s, input %s LUFS, output %s LUFS\n", inTilt, outTilt, inLufs, outLufs
    exit !(seen == 3 && !bad && moved && inTilt <= -0.5 && abs(outTilt) < abs(inTilt) - 0.5 &&
           inLufs > -40 && inLufs < -10 && outLufs > -40 && outLufs < -10)
  }' "$dir/summary.txt"
check "the correction summary says when Correct is off" bash -c "'$host' '$bundle' --generate 1 --show-correction \
  --output '$dir/off.wav' | grep -q '^Correction: off'"
refuses "a correction summary without a render" "needs something to render" "$host" "$bundle" --show-correction
check "help names every option" bash -c "'$host' --help | grep -q -- '--random-blocks' && '$host' --help | grep -q -- '--save-state'"
echo "$fails failure(s)"
[ "$fails" -eq 0 ]
