#include "editor/chip_hooks.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "editor/format_decibels.h"
#include "editor/parse_typed_number.h"
#include "framework/graphics/igraphics.h"
#include "plugin/editor_port.h"

namespace ondivale::editor {

using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IText;
using Item = iplug::igraphics::IPopupMenu::Item;

namespace {

constexpr int kTargetChipTag = 7;
constexpr double kLearnSecondsToFinish = 15.0;

std::string WholeSeconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds));
}

// The menu's items and, one per item, their actions, as they are built.
struct MenuBuilder {
  IPopupMenu& menu;
  std::vector<std::function<void()>> actions;
};

void Add(MenuBuilder& b, const std::string& text, int flags, std::function<void()> action) {
  b.menu.AddItem(text, flags, -1);
  b.actions.push_back(std::move(action));
}

void AddSeparator(MenuBuilder& b) {
  b.menu.AddSeparator();
  b.actions.emplace_back();
}

// Copies the entry's data, so the result stays valid after the list it came from is gone. Without
// withSource the source keeps its default.
dsp::CurrentTarget TargetOf(std::int32_t kind, const userfiles::TargetEntry& e, bool withSource) {
  dsp::CurrentTarget t;
  t.kind = kind;
  t.name = e.name;
  if (withSource) t.source = e.source;
  t.curve = e.curve;
  t.spread = e.spread;
  return t;
}

}  // namespace

std::string TargetChipLabelHook(const EditorPort& plugin) {
  if (plugin.IsLearningFromInput()) return "Learning " + WholeSeconds(plugin.LearnedSeconds()) + " s";
  if (plugin.IsReferenceBusy()) return "Analysing\xE2\x80\xA6";
  return plugin.CopyCurrentTarget().name;
}

void BuildTargetMenu(EditorPort& plugin, IPopupMenu& menu) {
  EditorPort* p = &plugin;
  MenuBuilder b{menu, {}};
  const dsp::CurrentTarget c = plugin.CopyCurrentTarget();
  const auto checked = [](bool on) { return on ? Item::kChecked : Item::kNoFlags; };
  const auto disabled = [](bool off) { return off ? Item::kDisabled : Item::kNoFlags; };
  const auto kind = [](dsp::TargetKind k) { return static_cast<std::int32_t>(k); };

  Add(b, "Balanced (pink noise)", checked(c.kind == kind(dsp::TargetKind::Balanced)),
      [p] { p->SetCurrentTarget(dsp::CurrentTarget{}); });
  for (const userfiles::TargetEntry& e : plugin.FactoryTargets()) {
    Add(b, e.name, checked(c.kind == kind(dsp::TargetKind::Factory) && c.name == e.name),
        [p, t = TargetOf(kind(dsp::TargetKind::Factory), e, false)] { p->SetCurrentTarget(t); });
  }
  AddSeparator(b);

  const bool busy = plugin.IsReferenceBusy();
  if (plugin.IsLearningFromInput()) {
    const double seconds = plugin.LearnedSeconds();
    if (seconds >= kLearnSecondsToFinish) {
      Add(b, "Finish learning (" + WholeSeconds(seconds) + " s)", Item::kNoFlags,
          [p] { p->FinishLearningFromInput(); });
    } else {
      Add(b, "Learning\xE2\x80\xA6 " + WholeSeconds(seconds) + " of 15 s", Item::kDisabled, {});
    }
    Add(b, "Cancel learning", Item::kNoFlags, [p] { p->CancelLearningFromInput(); });
  } else {
    Add(b, "Learn from input", disabled(busy), [p] { p->StartLearningFromInput(); });
  }
  Add(b, busy ? "Analysing a file\xE2\x80\xA6" : "Learn from reference file\xE2\x80\xA6",
      disabled(busy || plugin.IsLearningFromInput()), [p] {
        if (iplug::igraphics::IGraphics* ui = p->EditorGraphics()) {
          ui->PromptForFile(
              "", "", true, "wav wave aif aiff aifc mp3 flac",
              [p](const std::string& path) { p->StartReferenceAnalysis(path); }, "Path of a reference file:");
        }
      });
  AddSeparator(b);

  const std::vector<userfiles::TargetEntry> saved = plugin.ListUserTargets();
  if (saved.empty()) Add(b, "No saved targets", Item::kDisabled, {});
  for (const userfiles::TargetEntry& e : saved) {
    Add(b, e.name, checked(c.kind == kind(dsp::TargetKind::Saved) && c.name == e.name),
        [p, t = TargetOf(kind(dsp::TargetKind::Saved), e, true)] { p->SetCurrentTarget(t); });
  }
  AddSeparator(b);

  Add(b, "Save target\xE2\x80\xA6", disabled(plugin.IsLearningFromInput()), [p] { BeginTargetNameEntry(*p); });
  if (c.kind == kind(dsp::TargetKind::Saved)) {
    Add(b, "Delete \xE2\x80\x9C" + c.name + "\xE2\x80\x9D\xE2\x80\xA6", Item::kNoFlags,
        [p] { p->DeleteSavedTarget(); });
  }
  plugin.SetMenuActions(std::move(b.actions));
}

void TargetChipSelectHook(EditorPort& plugin, int index) {
  plugin.RunMenuAction(index);
}

void TargetChipTextHook(EditorPort& plugin, const char* text) {
  if (text) plugin.RequestTargetSave(text);
}

void BeginTargetNameEntry(EditorPort& plugin) {
  iplug::igraphics::IGraphics* ui = plugin.EditorGraphics();
  if (!ui) return;
  auto* chip = dynamic_cast<ondivale_panel::ChipControl*>(ui->GetControlWithTag(kTargetChipTag));
  if (!chip) return;
  const dsp::CurrentTarget c = plugin.CopyCurrentTarget();
  const std::string initial =
      c.kind == static_cast<std::int32_t>(dsp::TargetKind::Learned) && c.source.empty() ? "Learned target" : c.name;
  if (!chip->HasTextHook() || ui->IsTextEntryOpen()) return;
  chip->SetTextEntryLength(16);
  const IText style(11.5f, iplug::igraphics::IColor(255, 250, 250, 250), "Roboto-Regular",
                    iplug::igraphics::EAlign::Near, iplug::igraphics::EVAlign::Middle, 0.0f,
                    iplug::igraphics::IColor(255, 30, 30, 30), iplug::igraphics::IColor(255, 250, 250, 250));
  ui->CreateTextEntry(*chip, style, chip->GetRECT(), initial, -1);
}

std::string LoudnessChipLabelHook(const EditorPort& plugin) {
  return ondivale_panel::FormatDecibels(plugin.ParamValue(kLoudnessTarget), false, true, -149.0) + " LUFS";
}

void BuildLoudnessTargetMenu(const EditorPort& plugin, IPopupMenu& menu) {
  const double t = plugin.ParamValue(kLoudnessTarget);
  const auto checked = [t](double v) { return t == v ? Item::kChecked : Item::kNoFlags; };
  menu.AddItem(
      "\xE2\x88\x92"
      "14 LUFS \xC2\xB7 streaming",
      checked(-14.0), -1);
  menu.AddItem(
      "\xE2\x88\x92"
      "16 LUFS",
      checked(-16.0), -1);
  menu.AddItem(
      "\xE2\x88\x92"
      "23 LUFS \xC2\xB7 broadcast",
      checked(-23.0), -1);
  menu.AddSeparator();
  menu.AddItem("Type a value\xE2\x80\xA6", Item::kNoFlags, -1);
}

void LoudnessChipSelectHook(EditorPort& plugin, ondivale_panel::ChipControl& chip, int index) {
  constexpr double kPresets[] = {-14.0, -16.0, -23.0};
  if (index >= 0 && index < 3) {
    plugin.SetParameterFromEditor(kLoudnessTarget, kPresets[index]);
    return;
  }
  if (index != 4) return;
  iplug::igraphics::IGraphics* ui = chip.GetUI();
  if (!ui || !chip.HasTextHook() || ui->IsTextEntryOpen()) return;
  // One decimal with an ASCII minus, whatever the process locale.
  char text[16] = {};
  const auto r =
      std::to_chars(text, text + sizeof(text) - 1, plugin.ParamValue(kLoudnessTarget), std::chars_format::fixed, 1);
  *r.ptr = '\0';
  IText style = chip.LabelText();
  style.mAlign = iplug::igraphics::EAlign::Center;
  chip.SetTextEntryLength(16);
  ui->CreateTextEntry(chip, style, chip.GetRECT(), text, -1);
}

void LoudnessChipTextHook(EditorPort& plugin, const char* text) {
  if (!text) return;
  double v = 0.0;
  if (!ParseTypedNumber(text, -1000.0, 1000.0, v)) return;
  v = -std::fabs(v);
  v = std::round(2.0 * v) / 2.0;  // halves away from zero
  v = std::clamp(v, -36.0, -6.0);
  plugin.SetParameterFromEditor(kLoudnessTarget, v);
}

}  // namespace ondivale::editor
