#!/usr/bin/env python3
"""Mutation check: does a test fail when one constant or comparison of the code is changed?

Copies the working tree (tracked and untracked files, uncommitted edits included, ignored files
left out) into a scratch folder, builds it once, runs the suite to make sure it passes, then for
each mutant below replaces one piece of text in one file, rebuilds, runs the tests (stopping at the
first failure), and puts the file back. A mutant that no test notices is a survivor: either a test
is missing for behaviour that matters, or the behaviour does not matter.

Not part of CI. The exit status is 1 when a mutant survived or could not be applied, else 0.

  scripts/mutants.py                 # every mutant
  scripts/mutants.py --only gate     # the mutants whose name contains "gate"
  scripts/mutants.py --list          # names only
  scripts/mutants.py --keep          # keep the scratch folder (printed) for a later --scratch
"""

import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


@dataclasses.dataclass
class Mutant:
    name: str
    path: str  # relative to the tree's root
    old: str  # must occur exactly once in the file
    new: str
    labels: str = ""  # ctest -L regex; empty runs the whole suite


# Changes that cannot alter behaviour (a >= that becomes > where the two sides are never exactly
# equal in practice, say) are left out: they would only ever survive.
MUTANTS = [
    # Gain fit and response limit.
    Mutant("fit: ridge share x10", "engine/gain_fit.cpp", "kRidgeShare = 0.001;", "kRidgeShare = 0.01;", "engine"),
    Mutant("fit: range from 50 Hz", "engine/gain_fit.cpp", "kFitLow = 40.0;", "kFitLow = 50.0;", "engine"),
    Mutant("fit: usable share 0.5", "engine/gain_fit.cpp", "kUsableNyquistShare = 0.45;",
           "kUsableNyquistShare = 0.5;", "engine"),
    Mutant("limit: three passes", "engine/gain_fit.cpp", "kLimitPasses = 4;", "kLimitPasses = 3;", "engine"),
    # Correction engine.
    Mutant("engine: level peak falls 2 dB/s", "engine/correction_engine.cpp", "kPeakFallDbPerSecond = 1.0;",
           "kPeakFallDbPerSecond = 2.0;", "engine|audio"),
    Mutant("engine: refit window 30 dB", "engine/correction_engine.cpp", "kRefitWindowDb = 20.0;",
           "kRefitWindowDb = 30.0;", "engine|audio"),
    Mutant("engine: trust threshold 0.4", "engine/correction_engine.cpp", "kTrustThreshold = 0.5;",
           "kTrustThreshold = 0.4;", "engine|audio"),
    Mutant("engine: hold 7 s", "engine/correction_engine.cpp", "kHoldSeconds = 8.0;", "kHoldSeconds = 7.0;",
           "engine|audio|worker"),
    Mutant("engine: minimum glide 0.5 s", "engine/correction_engine.cpp", "kMinGlideTau = 0.25;",
           "kMinGlideTau = 0.5;", "engine|audio"),
    Mutant("engine: glide a fifth of the speed", "engine/correction_engine.cpp", "settings.speedSeconds * 0.25",
           "settings.speedSeconds * 0.2", "engine|audio"),
    Mutant("engine: confidence rises twice as fast", "engine/correction_engine.cpp",
           "confidence[b] + hopSeconds", "confidence[b] + 2.0 * hopSeconds", "engine|audio"),
    Mutant("engine: a band at half confidence not held", "engine/correction_engine.cpp",
           "held[b] = confidence[b] <= kTrustThreshold", "held[b] = confidence[b] < kTrustThreshold", "engine|audio"),
    Mutant("engine: the tilt trusts a band at half confidence", "engine/correction_engine.cpp",
           "if (confidence[b] > kTrustThreshold) ++confident;", "if (confidence[b] >= kTrustThreshold) ++confident;",
           "engine|audio"),
    # Spectrum analysis and readouts.
    Mutant("analysis: peak hold falls 0.5 dB/s", "engine/spectrum_analysis.cpp", "kPeakFallDbPerSecond = 0.25;",
           "kPeakFallDbPerSecond = 0.5;", "engine"),
    Mutant("analysis: slow smoother 8 s", "engine/spectrum_analysis.cpp", "kSlowTau = 10.0;", "kSlowTau = 8.0;",
           "engine|plugin|editor"),
    Mutant("analysis: fast smoother 0.25 s", "engine/spectrum_analysis.cpp", "kFastTau = 0.3;", "kFastTau = 0.25;",
           "engine|plugin|editor"),
    Mutant("analysis: band smoother 0.2 s", "engine/spectrum_analysis.cpp", "kBandTau = 0.15;", "kBandTau = 0.2;",
           "engine"),
    Mutant("analysis: largest audio sample 1000", "engine/spectrum_analysis.cpp", "kLargestAudioSample = 100.0f;",
           "kLargestAudioSample = 1000.0f;", "engine|module"),
    Mutant("readouts: slope scale 0.5", "engine/readouts.cpp", "kSlopeScale = 0.4;", "kSlopeScale = 0.5;", "engine"),
    Mutant("readouts: offset scale 3", "engine/readouts.cpp", "kOffsetScale = 2.0;", "kOffsetScale = 3.0;",
           "engine"),
    Mutant("readouts: prior weight gone at 30 dB below the top", "engine/readouts.cpp",
           "Clamp01((25.0 - (top - mean[b])) / 10.0)", "Clamp01((30.0 - (top - mean[b])) / 10.0)", "engine"),
    Mutant("readouts: weight gone at 30 dB below the centre", "engine/readouts.cpp",
           "Clamp01((r.bandOffset[b] + 25.0) / 10.0)", "Clamp01((r.bandOffset[b] + 30.0) / 10.0)", "engine"),
    Mutant("readouts: activity full within 5 dB of the peak", "engine/readouts.cpp",
           "Clamp01((20.0 - (peak - level)) / 10.0)", "Clamp01((20.0 - (peak - level)) / 15.0)", "engine"),
    Mutant("analysis: silence below -90 dBFS", "engine/spectrum_analysis.cpp", "kSilentMeanSquare = 1e-10;",
           "kSilentMeanSquare = 1e-9;", "engine|learning"),
    Mutant("learner: gate at the 80th percentile", "engine/learner.cpp", "(9 * sorted.size()) / 10",
           "(8 * sorted.size()) / 10", "engine|learning"),
    Mutant("loudness: quiet below -41 LUFS", "engine/loudness_meter.h", "quietThreshold = -40.0;",
           "quietThreshold = -41.0;", "engine|audio"),
    # Audio path.
    Mutant("gate: enters below -35 LUFS", "plugin/audio_path.cpp", "kGateEnterLufs = -45.0;",
           "kGateEnterLufs = -35.0;", "audio"),
    Mutant("gate: leaves at -44 LUFS", "plugin/audio_path.cpp", "kGateLeaveLufs = -43.0;",
           "kGateLeaveLufs = -44.0;", "audio"),
    Mutant("crossfade 30 ms", "plugin/audio_path.cpp", "kCrossfadeSeconds = 0.02;", "kCrossfadeSeconds = 0.03;",
           "audio"),
    # Worker.
    Mutant("worker: engine not told the input is quiet", "plugin/worker.cpp",
           "    engine.quiet = plugin.inputQuiet.load(std::memory_order_relaxed);\n", "", "worker"),
    Mutant("worker: engine not told the output's quiet time", "plugin/worker.cpp",
           "engine.HoldAndRelease(plugin.meterReadings.quietSeconds.load(std::memory_order_relaxed));",
           "engine.HoldAndRelease(0.0);", "worker"),
    Mutant("worker: zeros after 0.15 s", "plugin/correction_worker.h", "kZeroAfterSeconds = 0.1;",
           "kZeroAfterSeconds = 0.15;", "worker"),
    Mutant("frozen: clamp at 20 dB", "plugin/worker.cpp", "kFrozenMaxDb = 24.0;", "kFrozenMaxDb = 20.0;",
           "audio|plugin|editor"),
    # Editor.
    Mutant("handles: no clamp to half the handle above", "editor/spectrum_control.cpp",
           "if (h <= 1) f = std::min", "if (h < 1) f = std::min", "editor"),
    Mutant("layout: knobs 8 px lower", "editor/layout.cpp", "IRECT(x - 16, 310, x + 16, 342)",
           "IRECT(x - 16, 318, x + 16, 350)", "editor"),
    Mutant("layout: update pill 6 px right", "editor/layout.cpp", "IRECT(364, 41, 524, 65)",
           "IRECT(370, 41, 530, 65)", "editor"),
    # Update check.
    Mutant("update check: a newer version is no change", "updates/update_check.cpp",
           "(found.version != available.version || found.url != available.url)", "(found.url != available.url)",
           "updates"),
]


def run(cmd, cwd, log=None, timeout=None):
    """Runs cmd; returns (exit status, output)."""
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"$ {' '.join(cmd)}\n{proc.stdout}\n")
    return proc.returncode, proc.stdout


def copy_tree(root, scratch):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=root,
                         stdout=subprocess.PIPE, check=True).stdout
    for rel in out.decode("utf-8").split("\0"):
        if not rel:
            continue
        src = os.path.join(root, rel)
        if not os.path.lexists(src):  # deleted in the working tree
            continue
        dst = os.path.join(scratch, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst, follow_symlinks=False)


def first_failure(ctest_output):
    m = re.search(r"The following tests FAILED:\s*\n\s*\d+\s*-\s*(\S+)", ctest_output)
    return m.group(1) if m else "(see the log)"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", default="", help="run the mutants whose name contains this text")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    ap.add_argument("--scratch", help="reuse this scratch folder (made by an earlier --keep)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    ap.add_argument("--jobs", type=int, default=8)
    args = ap.parse_args()

    chosen = [m for m in MUTANTS if args.only in m.name]
    if args.list:
        for m in chosen:
            print(f"{m.name}  ({m.path})")
        return 0

    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()
    scratch = args.scratch or tempfile.mkdtemp(prefix="ondivale-mutants-")
    if not args.scratch:
        copy_tree(root, scratch)
    build = os.path.join(scratch, "build", "mutants")
    log = os.path.join(scratch, "mutants.log")
    print(f"scratch copy: {scratch} (log: {log})", flush=True)

    try:
        rc, _ = run(["cmake", "-S", ".", "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], scratch, log)
        if rc != 0:
            print("configure failed; see the log")
            return 2
        build_cmd = ["cmake", "--build", build, "-j", str(args.jobs)]
        test_cmd = ["ctest", "--test-dir", build, "-j", str(args.jobs), "--stop-on-failure", "--timeout", "300"]
        print("building and testing the unchanged copy ...", flush=True)
        if run(build_cmd, scratch, log)[0] != 0 or run(test_cmd, scratch, log)[0] != 0:
            print("the unchanged copy does not build or pass its tests; see the log")
            return 2

        results = []
        for m in chosen:
            path = os.path.join(scratch, m.path)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            if original.count(m.old) != 1:
                results.append((m, "NOT APPLIED", f"the text occurs {original.count(m.old)} times"))
                print(f"{m.name}: not applied", flush=True)
                continue
            started = time.monotonic()
            try:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original.replace(m.old, m.new))
                if run(build_cmd, scratch, log)[0] != 0:
                    verdict, detail = "killed", "by the build"
                else:
                    labels = ["-L", m.labels] if m.labels else []
                    rc, out = run(test_cmd + labels, scratch, log)
                    verdict, detail = ("killed", first_failure(out)) if rc != 0 else ("SURVIVED", "")
            finally:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)
            results.append((m, verdict, detail))
            print(f"{m.name}: {verdict} {detail} ({time.monotonic() - started:.0f} s)", flush=True)

        print("\nsummary")
        width = max(len(m.name) for m, _, _ in results) if results else 0
        for m, verdict, detail in results:
            print(f"  {m.name:<{width}}  {verdict:<11} {detail}")
        bad = [r for r in results if r[1] != "killed"]
        print(f"{len(results) - len(bad)} of {len(results)} killed")
        return 1 if bad else 0
    finally:
        if not args.keep and not args.scratch:
            shutil.rmtree(scratch, ignore_errors=True)
        elif args.keep:
            print(f"kept {scratch}")


if __name__ == "__main__":
    sys.exit(main())
