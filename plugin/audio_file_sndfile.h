// Reference files decoded with libsndfile, which recognises WAV, RIFX, RF64, W64, AIFF, AIFC,
// FLAC and MP3 from their content and reads every sample format as floats at full scale 1.0.
#pragma once

#include <memory>
#include <string>

#include "engine/audio_file_reader.h"

namespace ondivale {

// Opens the file at a UTF-8 path for reading; null when it is no regular file (a pipe, a device
// or a folder is refused without waiting on it) or libsndfile cannot decode it.
std::unique_ptr<dsp::AudioFileReader> OpenAudioFile(const std::string& utf8Path);

}  // namespace ondivale
