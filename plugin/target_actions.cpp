// The current target and the user's saved targets: replacing and copying the target under its
// mutex, saving it to the targets folder and deleting its files.
#include <filesystem>
#include <system_error>

#include "plugin/ondivale.h"
#include "userfiles/user_folders.h"

namespace ondivale {

namespace {

constexpr const char* kSaveTitle = "Save target";
constexpr const char* kDeleteTitle = "Delete target";

// Curves cross between the engine's record and the file formats unchanged.
static_assert(std::is_same_v<dsp::Curve, userfiles::TargetValues>);

}  // namespace

std::filesystem::path Ondivale::PresetsFolder() const {
  return userfiles::PresetsFolderPath();
}

std::filesystem::path Ondivale::TargetsFolder() const {
  return userfiles::TargetsFolderPath();
}

void Ondivale::SetCurrentTarget(dsp::CurrentTarget target) {
  std::lock_guard<std::mutex> lock(targetMutex);
  currentTarget.kind = target.kind;
  currentTarget.name = std::move(target.name);
  currentTarget.source = std::move(target.source);
  currentTarget.curve = target.curve;
  currentTarget.spread = target.spread;
}

dsp::CurrentTarget Ondivale::CopyCurrentTarget() const {
  std::lock_guard<std::mutex> lock(targetMutex);
  return currentTarget;
}

std::vector<userfiles::TargetEntry> Ondivale::ListUserTargets() const {
  try {
    return userfiles::ReadTargetFolder(TargetsFolder());
  } catch (const std::exception&) {
    return {};
  }
}

void Ondivale::SaveTarget(const std::string& typedName) {
  const std::string name = userfiles::TrimSpacesAndTabs(typedName);
  if (name.empty()) return;
  if (name == "Balanced") {
    ShowMessage("\u201CBalanced\u201D is the built-in target. Choose another name.", kSaveTitle);
    return;
  }
  try {
    std::error_code ec;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(userfiles::TargetFilePath(TargetsFolder(), name), ec))) {
      // The rest runs when the user answers; the curves saved are those current then.
      AskYesNo("A target named \u201C" + name + "\u201D already exists. Replace it?", kSaveTitle,
               [this, name](bool yes) {
                 if (yes) WriteTargetReporting(name);
               });
      return;
    }
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not save the target: ") + e.what(), kSaveTitle);
    return;
  }
  WriteTargetReporting(name);
}

void Ondivale::WriteTargetReporting(const std::string& name) {
  try {
    dsp::CurrentTarget copy = CopyCurrentTarget();
    const std::string text = userfiles::FormatTargetText(name, copy.source, copy.curve, copy.spread);
    std::string error;
    if (!userfiles::WriteFileAtomically(userfiles::TargetFilePath(TargetsFolder(), name), text, error)) {
      ShowMessage("Could not save the target: " + error, kSaveTitle);
      return;
    }
    copy.kind = static_cast<std::int32_t>(dsp::TargetKind::Saved);
    copy.name = name;
    SetCurrentTarget(std::move(copy));
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not save the target: ") + e.what(), kSaveTitle);
  }
}

void Ondivale::DeleteSavedTarget() {
  const dsp::CurrentTarget copy = CopyCurrentTarget();
  if (copy.kind != static_cast<std::int32_t>(dsp::TargetKind::Saved)) return;
  AskYesNo("Delete the saved target \u201C" + copy.name + "\u201D? This cannot be undone.", kDeleteTitle,
           [this, name = copy.name](bool yes) {
             if (yes) DeleteSavedTargetFiles(name);
           });
}

void Ondivale::DeleteSavedTargetFiles(const std::string& name) {
  try {
    // Read the folder directly: a listing error must reach the message below, not read as a
    // folder without that target (which would turn the target into a learned one as if deleted).
    const std::vector<userfiles::TargetEntry> saved = userfiles::ReadTargetFolder(TargetsFolder());
    for (const userfiles::TargetEntry& entry : saved) {
      if (entry.name != name) continue;
      std::string error;
      if (!userfiles::DeleteUserFile(entry.path, error)) {
        ShowMessage("Could not delete the target: " + error, kDeleteTitle);
        return;
      }
    }
    // The host may have loaded another target while the question was open: only the one that
    // was asked about turns into a learned one, with the curves it has now.
    dsp::CurrentTarget now = CopyCurrentTarget();
    if (now.kind != static_cast<std::int32_t>(dsp::TargetKind::Saved) || now.name != name) return;
    now.kind = static_cast<std::int32_t>(dsp::TargetKind::Learned);
    SetCurrentTarget(std::move(now));
  } catch (const std::exception& e) {
    ShowMessage(std::string("Could not delete the target: ") + e.what(), kDeleteTitle);
  }
}

}  // namespace ondivale
