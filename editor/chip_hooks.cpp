#include "editor/chip_hooks.h"

#include <charconv>
#include <cmath>

#include "editor/format_decibels.h"
#include "editor/parse_typed_number.h"
#include "framework/graphics/igraphics.h"
#include "plugin/learning.h"
#include "plugin/ondivale.h"

namespace ondivale {

using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IText;
using Item = iplug::igraphics::IPopupMenu::Item;

namespace {

constexpr int kTargetChipTag = 7;
constexpr double kLearnSecondsToFinish = 15.0;

std::string WholeSeconds(double seconds) {
  return std::to_string(static_cast<long long>(seconds));
}

void Add(Ondivale& plugin, IPopupMenu& menu, const std::string& text, int flags, std::function<void()> action) {
  menu.AddItem(text, flags, -1);
  plugin.menuActions.push_back(std::move(action));
}

void AddSeparator(Ondivale& plugin, IPopupMenu& menu) {
  menu.AddSeparator();
  plugin.menuActions.emplace_back();
}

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

std::string TargetChipLabelHook(const Ondivale& plugin) {
  if (plugin.learningFromInput) return "Learning " + WholeSeconds(plugin.liveLearner.totalSeconds) + " s";
  if (plugin.referenceBusy.load()) return "Analysing\xE2\x80\xA6";
  return plugin.CopyCurrentTarget().name;
}

void BuildTargetMenu(Ondivale& plugin, IPopupMenu& menu) {
  Ondivale* p = &plugin;
  plugin.menuActions.clear();
  const dsp::CurrentTarget c = plugin.CopyCurrentTarget();
  const auto checked = [](bool on) { return on ? Item::kChecked : Item::kNoFlags; };
  const auto disabled = [](bool off) { return off ? Item::kDisabled : Item::kNoFlags; };
  const auto kind = [](dsp::TargetKind k) { return static_cast<std::int32_t>(k); };

  Add(plugin, menu, "Balanced (pink noise)", checked(c.kind == kind(dsp::TargetKind::Balanced)),
      [p] { p->SetCurrentTarget(dsp::CurrentTarget{}); });
  for (const userfiles::TargetEntry& e : plugin.factoryTargets) {
    Add(plugin, menu, e.name, checked(c.kind == kind(dsp::TargetKind::Factory) && c.name == e.name),
        [p, t = TargetOf(kind(dsp::TargetKind::Factory), e, false)] { p->SetCurrentTarget(t); });
  }
  AddSeparator(plugin, menu);

  const bool busy = plugin.referenceBusy.load();
  if (plugin.learningFromInput) {
    const double seconds = plugin.liveLearner.totalSeconds;
    if (seconds >= kLearnSecondsToFinish) {
      Add(plugin, menu, "Finish learning (" + WholeSeconds(seconds) + " s)", Item::kNoFlags,
          [p] { p->FinishLearningFromInput(); });
    } else {
      Add(plugin, menu, "Learning\xE2\x80\xA6 " + WholeSeconds(seconds) + " of 15 s", Item::kDisabled, {});
    }
    Add(plugin, menu, "Cancel learning", Item::kNoFlags, [p] { p->CancelLearningFromInput(); });
  } else {
    Add(plugin, menu, "Learn from input", disabled(busy), [p] { p->StartLearningFromInput(); });
  }
  Add(plugin, menu, busy ? "Analysing a file\xE2\x80\xA6" : "Learn from reference file\xE2\x80\xA6",
      disabled(busy || plugin.learningFromInput), [p] {
        if (iplug::igraphics::IGraphics* ui = p->GetUI()) {
          ui->PromptForFile("", "", true, "wav wave aif aiff aifc mp3 flac",
                            [p](const std::string& path) { StartReferenceAnalysis(*p, path); });
        }
      });
  AddSeparator(plugin, menu);

  const std::vector<userfiles::TargetEntry> saved = plugin.ListUserTargets();
  if (saved.empty()) Add(plugin, menu, "No saved targets", Item::kDisabled, {});
  for (const userfiles::TargetEntry& e : saved) {
    Add(plugin, menu, e.name, checked(c.kind == kind(dsp::TargetKind::Saved) && c.name == e.name),
        [p, t = TargetOf(kind(dsp::TargetKind::Saved), e, true)] { p->SetCurrentTarget(t); });
  }
  AddSeparator(plugin, menu);

  Add(plugin, menu, "Save target\xE2\x80\xA6", disabled(plugin.learningFromInput), [p] { BeginTargetNameEntry(*p); });
  if (c.kind == kind(dsp::TargetKind::Saved)) {
    Add(plugin, menu, "Delete \xE2\x80\x9C" + c.name + "\xE2\x80\x9D\xE2\x80\xA6", Item::kNoFlags,
        [p] { p->DeleteSavedTarget(); });
  }
}

void TargetChipSelectHook(Ondivale& plugin, int index) {
  if (index < 0 || index >= static_cast<int>(plugin.menuActions.size())) return;
  // A copy: the action may rebuild the list it came from.
  const std::function<void()> action = plugin.menuActions[static_cast<std::size_t>(index)];
  if (action) action();
}

void TargetChipTextHook(Ondivale& plugin, const char* text) {
  if (text) plugin.pendingTargetSave = std::string(text);
}

void BeginTargetNameEntry(Ondivale& plugin) {
  iplug::igraphics::IGraphics* ui = plugin.GetUI();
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

std::string LoudnessChipLabelHook(const Ondivale& plugin) {
  return ondivale_panel::FormatDecibels(plugin.GetParam(kLoudnessTarget)->Value(), false, true, -149.0) + " LUFS";
}

void BuildLoudnessTargetMenu(const Ondivale& plugin, IPopupMenu& menu) {
  const double t = plugin.GetParam(kLoudnessTarget)->Value();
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

void LoudnessChipSelectHook(Ondivale& plugin, ondivale_panel::ChipControl& chip, int index) {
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
  const auto r = std::to_chars(text, text + sizeof(text) - 1, plugin.GetParam(kLoudnessTarget)->Value(),
                               std::chars_format::fixed, 1);
  *r.ptr = '\0';
  IText style = chip.LabelText();
  style.mAlign = iplug::igraphics::EAlign::Center;
  chip.SetTextEntryLength(16);
  ui->CreateTextEntry(chip, style, chip.GetRECT(), text, -1);
}

void LoudnessChipTextHook(Ondivale& plugin, const char* text) {
  if (!text) return;
  double v = 0.0;
  if (!ParseTypedNumber(text, -1000.0, 1000.0, v)) return;
  v = -std::fabs(v);
  v = std::round(2.0 * v) / 2.0;  // halves away from zero
  v = std::clamp(v, -36.0, -6.0);
  plugin.SetParameterFromEditor(kLoudnessTarget, v);
}

}  // namespace ondivale
