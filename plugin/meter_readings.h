// What the audio thread publishes from its meters for the editor and the correction worker.
#pragma once

#include <atomic>

#include "engine/decibels.h"

namespace ondivale {

// -150 means no reading for the four loudness and peak values.
struct MeterReadings {
  // The rate the meters, the filter bank, the crossfade and the offline engine were last
  // prepared for. Written by OnReset only, while no block is processed.
  double preparedRate = 48000.0;
  std::atomic<bool> editorOpen{false};
  std::atomic<float> shortTermLufs{static_cast<float>(dsp::kNoReadingDb)};   // LUFS, last 3 s
  std::atomic<float> truePeakRecent{static_cast<float>(dsp::kNoReadingDb)};  // dBTP, last 30 blocks of 0.1 s
  std::atomic<float> integratedLufs{static_cast<float>(dsp::kNoReadingDb)};  // LUFS since the last reset
  std::atomic<float> integratedSeconds{0.0f};  // duration that counts for the integrated value
  std::atomic<float> truePeakHold{static_cast<float>(dsp::kNoReadingDb)};  // dBTP, highest since the last reset
  std::atomic<bool> resetRequest{false};  // set by the loudness panel, taken by the next block
  std::atomic<float> quietSeconds{0.0f};  // output below -40 LUFS momentary, 0.1 s steps
};

}  // namespace ondivale
