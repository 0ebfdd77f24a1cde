// The user's presets: loading, saving and deleting them, and which preset is current. UI thread;
// the name and factory flag are also read and written by the state chunk on the host's thread,
// so they are touched only under presetMutex (held for a copy or an assignment, never across a
// message box or a file operation).
#include <cmath>
#include <filesystem>
#include <system_error>

#include "plugin/ondivale.h"
#include "userfiles/factory.h"
#include "userfiles/state_chunk.h"
#include "userfiles/user_folders.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

namespace {

constexpr const char* kLoadTitle = "Load preset";
constexpr const char* kSaveTitle = "Save preset";
constexpr const char* kDeleteTitle = "Delete preset";

// Anything at the path counts, a dangling link included: the write would replace it.
bool AnythingAt(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

bool Ondivale::IsFactoryPresetCurrent() const {
  std::lock_guard<std::mutex> lock(presetMutex);
  return factoryPresetCurrent;
}

std::string Ondivale::CurrentPresetName() const {
  std::lock_guard<std::mutex> lock(presetMutex);
  return presetName;
}

std::vector<userfiles::PresetEntry> Ondivale::ListUserPresets() const {
  try {
    return userfiles::ReadPresetFolder(userfiles::kPresetFormat, PresetsFolder());
  } catch (const std::exception&) {
    return {};
  }
}

void Ondivale::ApplyPreset(const userfiles::PresetEntry& entry, bool factory) {
  iplug::IByteChunk chunk;
  std::int32_t tag = 0;
  if (entry.state.size() < 4 ||
      (chunk.PutBytes(entry.state.data(), 4), chunk.Get(&tag, 0) < 0 || tag != userfiles::kSettingsTag)) {
    ShowMessage("Could not load the preset: it does not hold an Ondivale state.", kLoadTitle);
    return;
  }
  chunk.Clear();
  chunk.PutBytes(entry.state.data(), static_cast<int>(entry.state.size()));
  const bool loudnessView = integratedView.load();
  const int resolution = viewResolution.load();

  loadingFactoryPreset = factory;
  int pos = -1;
  try {
    pos = UnserializeState(chunk, 0);
  } catch (...) {
    loadingFactoryPreset = false;
    throw;
  }
  loadingFactoryPreset = false;
  if (pos < 0) {
    ShowMessage("Could not load the preset: its state is damaged.", kLoadTitle);
    return;
  }

  integratedView.store(loudnessView);
  if (factory) viewResolution.store(resolution);

  // The host hears every parameter as one gesture, so the whole preset is one undo step.
  const int n = NParams();
  for (int i = 0; i < n; ++i) BeginInformHostOfParamChangeFromUI(i);
  for (int i = 0; i < n; ++i) SendParameterValueFromUI(i, GetParam(i)->GetNormalized());
  for (int i = 0; i < n; ++i) EndInformHostOfParamChangeFromUI(i);
  SendCurrentParamValuesFromDelegate();

  const int storedWidth = restoredEditorWidth.load();
  if (!factory && storedWidth > 0) {
    const double target = static_cast<double>(storedWidth) / kEditorWidth;
    double current = 1.0;
    if (iplug::igraphics::IGraphics* ui = GetUI()) {
      current =
          static_cast<double>(static_cast<int>(static_cast<float>(ui->Width()) * ui->GetDrawScale())) / kEditorWidth;
    } else {
      const int w = GetEditorWidth();
      if (w >= 1) current = static_cast<double>(w) / (static_cast<double>(screenScale.load()) * kEditorWidth);
    }
    if (std::fabs(target - current) > 0.01) SetWindowScale(static_cast<float>(target));
  }

  {
    std::lock_guard<std::mutex> lock(presetMutex);
    presetName = entry.name;
    factoryPresetCurrent = factory;
  }
  presetModifiedRestored.store(false);
  presetBaseline.clear();
  presetModified.store(false);
  presetBaselinePending.store(true);
}

void Ondivale::LoadFactoryPreset(const std::string& name) {
  try {
    for (const userfiles::PresetEntry& entry : userfiles::FactoryPresets()) {
      if (entry.name == name) {
        ApplyPreset(entry, true);
        return;
      }
    }
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not load the preset: ") + e.what(), kLoadTitle);
  }
}

void Ondivale::LoadUserPresetReporting(const userfiles::PresetEntry& entry) {
  try {
    LoadUserPreset(entry);
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not load the preset: ") + e.what(), kLoadTitle);
  }
}

void Ondivale::LoadUserPreset(const userfiles::PresetEntry& entry) {
  userfiles::PresetEntry fresh;
  std::string error;
  if (!userfiles::ReadPresetFile(userfiles::kPresetFormat, entry.path, fresh, error)) {
    ShowMessage("Could not load the preset: " + error, kLoadTitle);
    return;
  }
  ApplyPreset(fresh, false);
}

void Ondivale::RequestPresetSave(const std::string& name) {
  if (name == CurrentPresetName() && !IsFactoryPresetCurrent()) {
    SavePresetReporting(name, false);
    return;
  }
  if (AnythingAt(userfiles::PresetFilePathForName(userfiles::kPresetFormat, PresetsFolder(), name))) {
    // The question waits for the next idle call, outside the text entry's completion.
    pendingPresetSave = name;
    return;
  }
  SavePresetReporting(name, false);
}

void Ondivale::RunPendingPresetSave() {
  if (!pendingPresetSave) return;
  std::string name = std::move(*pendingPresetSave);
  pendingPresetSave.reset();
  SavePresetReporting(name, true);
}

void Ondivale::SavePresetReporting(const std::string& name, bool askBeforeReplacing) {
  try {
    SavePreset(name, askBeforeReplacing);
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not save the preset: ") + e.what(), kSaveTitle);
  }
}

void Ondivale::SavePreset(const std::string& name, bool askBeforeReplacing) {
  const std::string trimmed = userfiles::TrimSpacesAndTabs(name);
  if (trimmed.empty()) return;
  if (askBeforeReplacing &&
      AnythingAt(userfiles::PresetFilePathForName(userfiles::kPresetFormat, PresetsFolder(), trimmed))) {
    // The rest runs when the user answers, from the box's own event.
    AskYesNo("A preset named \"" + trimmed + "\" already exists. Replace it?", kSaveTitle, [this, trimmed](bool yes) {
      if (yes) WritePresetReporting(trimmed);
    });
    return;
  }
  WritePreset(trimmed);
}

void Ondivale::WritePresetReporting(const std::string& trimmedName) {
  try {
    WritePreset(trimmedName);
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not save the preset: ") + e.what(), kSaveTitle);
  }
}

void Ondivale::WritePreset(const std::string& trimmed) {
  const std::filesystem::path folder = PresetsFolder();
  // The new name is current while the state is taken, so the saved state carries it, a modified
  // mark of 0 and a factory flag of 0.
  std::string previousName;
  bool previousFactory = false;
  {
    std::lock_guard<std::mutex> lock(presetMutex);
    previousName = presetName;
    previousFactory = factoryPresetCurrent;
    presetName = trimmed;
    factoryPresetCurrent = false;
  }
  const bool previousModified = IsPresetModified();
  presetModifiedRestored.store(false);
  presetBaseline.clear();
  presetModified.store(false);
  presetBaselinePending.store(true);

  // After a failure the previous preset is current again, and the next idle call shows it
  // modified exactly when it was before.
  const auto restore = [&] {
    {
      std::lock_guard<std::mutex> lock(presetMutex);
      presetName = previousName;
      factoryPresetCurrent = previousFactory;
    }
    presetModifiedRestored.store(previousModified);
    presetBaseline.clear();
    presetModified.store(false);
    presetBaselinePending.store(true);
  };
  std::string error;
  try {
    iplug::IByteChunk chunk;
    if (SerializeState(chunk)) {
      const std::string state(reinterpret_cast<const char*>(chunk.GetData()), static_cast<std::size_t>(chunk.Size()));
      if (userfiles::WritePresetFile(userfiles::kPresetFormat, folder, trimmed, state, error)) return;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  ShowMessage("Could not save the preset: " + (error.empty() ? std::string("the state could not be taken") : error),
              kSaveTitle);
}

void Ondivale::DeletePresetReporting(const userfiles::PresetEntry& entry) {
  try {
    DeletePreset(entry);
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not delete the preset: ") + e.what(), kDeleteTitle);
  }
}

void Ondivale::DeletePreset(const userfiles::PresetEntry& entry) {
  std::string error;
  if (!userfiles::DeleteUserFile(entry.path, error)) ShowMessage("Could not delete the preset: " + error, kDeleteTitle);
}

}  // namespace ondivale
