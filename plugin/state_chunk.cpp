// The plug-in's saved state: what the host stores in its project and a preset file holds.
// The byte layout lives in userfiles/state_chunk.h; this file gathers the plug-in's fields into it
// and applies what the reader found.
//
// Both operations run on whichever thread the host uses for its state calls (and on the UI thread
// for preset loads and saves). Everything they write that another thread owns is atomic or under
// its mutex: parameters, accent colour mode, display resolution, loudness view, restored editor
// size and the preset marks; the UI-thread preset baseline is only asked for.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "plugin/ondivale.h"
#include "userfiles/state_chunk.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

namespace {

// Round half away from zero to an int, saturating instead of overflowing.
int RoundToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int>(std::lround(v));
}

}  // namespace

// Each value constrained by its parameter and stored atomically (the audio thread reads them).
void Ondivale::StoreParameters(const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (iplug::IParam* param = GetParam(static_cast<int>(i))) param->Set(values[i]);
  }
}

bool Ondivale::SerializeState(iplug::IByteChunk& chunk) const {
  try {
    userfiles::StateChunkFields f;
    f.accentColourMode = accentColourMode.load();

    // With an editor: its design size at the draw scale (truncated); without one: the stored
    // window size back in design pixels of the editor's screen.
    if (iplug::igraphics::IGraphics* ui = GetUI()) {
      f.editorWidth = static_cast<std::int32_t>(static_cast<float>(ui->Width()) * ui->GetDrawScale());
      f.editorHeight = static_cast<std::int32_t>(static_cast<float>(ui->Height()) * ui->GetDrawScale());
    } else {
      const double scale = screenScale.load();
      f.editorWidth = RoundToInt(GetEditorWidth() / scale);
      f.editorHeight = RoundToInt(GetEditorHeight() / scale);
    }

    {
      std::lock_guard<std::mutex> lock(presetMutex);
      f.presetName = presetName;
    }
    f.modified = presetModified.load() || presetModifiedRestored.load();
    for (std::size_t i = 0; i < userfiles::kStateParameterCount; ++i) {
      if (const iplug::IParam* param = GetParam(static_cast<int>(i))) f.parameters[i] = param->Value();
    }
    f.bypass = GetBypassed();

    const dsp::CurrentTarget target = CopyCurrentTarget();
    f.target.kind = target.kind;
    f.target.name = target.name;
    f.target.source = target.source;
    f.target.curve = target.curve;
    f.target.spread = target.spread;

    f.resolution = viewResolution.load();
    f.integratedView = integratedView.load();
    {
      std::lock_guard<std::mutex> lock(presetMutex);
      f.factoryPreset = factoryPresetCurrent;
    }

    std::string bytes;
    userfiles::AppendStateChunk(bytes, f);
    return chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size())) > 0;
  } catch (const std::exception&) {
    // Out of memory or a lock that failed: the host's save reports failure and stores nothing.
    return false;
  }
}

int Ondivale::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  const std::string_view bytes(reinterpret_cast<const char*>(chunk.GetData()), static_cast<std::size_t>(chunk.Size()));
  const userfiles::ParsedStateChunk p = userfiles::ParseStateChunk(bytes, startPos);

  if (p.plainForm) {
    StoreParameters(p.parameters);
    OnParamReset(iplug::kPresetRecall);
    return p.position;
  }

  if (!loadingFactoryPreset) {
    const int mode =
        static_cast<std::uint32_t>(p.accentColourMode) <= userfiles::kMaxAccentColourMode ? p.accentColourMode : 0;
    if (accentColourMode.exchange(mode) != mode) themeDirty.store(true);
  }

  int width = p.editorWidth;
  int height = p.editorHeight;
  if (width > 0 && height > 0 && std::fabs(static_cast<float>(width) / static_cast<float>(height) - 1.6f) > 0.01f) {
    width = kEditorWidth;
    height = kEditorHeight;
  }
  if (!loadingFactoryPreset) {
    restoredEditorWidth.store(width);
    restoredEditorHeight.store(height);
  }
  if (!GetUI() && width > 0 && height > 0) {
    const double scale = screenScale.load();
    int w = RoundToInt(width * scale);
    int h = RoundToInt(height * scale);
    ConstrainEditorResize(w, h);
    SetEditorSize(w, h);
  }

  for (int i = 0; i < NParams(); ++i) {
    if (iplug::IParam* param = GetParam(i)) param->SetToDefault();
  }
  StoreParameters(p.parameters);
  if (!p.parametersComplete) return -1;

  {
    std::lock_guard<std::mutex> lock(presetMutex);
    presetName = p.presetName;
  }
  presetModifiedRestored.store(p.modified);
  presetModified.store(false);
  presetBaselinePending.store(true);

  OnParamReset(iplug::kPresetRecall);

  dsp::CurrentTarget target;
  target.kind = p.target.kind;
  target.name = p.target.name;
  target.source = p.target.source;
  target.curve = p.target.curve;
  target.spread = p.target.spread;
  SetCurrentTarget(std::move(target));

  viewResolution.store(p.resolution);
  integratedView.store(p.integratedView);
  {
    std::lock_guard<std::mutex> lock(presetMutex);
    factoryPresetCurrent = p.factoryPreset;
  }
  return p.position;
}

}  // namespace ondivale
