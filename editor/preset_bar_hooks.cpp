#include "editor/preset_bar_hooks.h"

#include "plugin/editor_port.h"
#include "userfiles/factory.h"

namespace ondivale::editor {

using tessivar::controls::PresetBarCallbacks;
using tessivar::controls::PresetBarStyle;

namespace {

std::vector<std::string> UserPresetNamesHook(const EditorPort& plugin) {
  std::vector<std::string> names;
  for (const userfiles::PresetEntry& e : plugin.ListUserPresets()) names.push_back(e.name);
  return names;
}

// The first listed user preset of exactly that name, read from disk now.
template <typename Action>
void WithUserPreset(const EditorPort& plugin, const std::string& name, Action action) {
  for (const userfiles::PresetEntry& e : plugin.ListUserPresets()) {
    if (e.name == name) {
      action(e);
      return;
    }
  }
}

}  // namespace

PresetBarCallbacks MakePresetBarCallbacks(EditorPort& plugin) {
  EditorPort* p = &plugin;
  PresetBarCallbacks c;
  c.userPresetNames = [p] { return UserPresetNamesHook(*p); };
  c.currentPresetName = [p] { return p->CurrentPresetName(); };
  c.loadUserPreset = [p](const std::string& name) {
    WithUserPreset(*p, name, [p](const userfiles::PresetEntry& e) { p->LoadUserPresetReporting(e); });
  };
  c.savePresetAs = [p](const std::string& name) {
    // Looking for the name's file can fail (a folder that cannot be read); nothing may leave the
    // editor's event handling.
    try {
      p->RequestPresetSave(name);
    } catch (const std::exception& e) {
      p->ShowMessage(std::string("Could not save the preset: ") + e.what(), "Save preset");
    }
  };
  c.deleteUserPreset = [p](const std::string& name) {
    WithUserPreset(*p, name, [p](const userfiles::PresetEntry& e) { p->DeletePresetReporting(e); });
  };
  c.isModified = [p] { return p->IsPresetModified(); };
  c.factoryPresetNames = [] { return userfiles::FactoryPresetNames(); };
  c.loadFactoryPreset = [p](const std::string& name) { p->LoadFactoryPreset(name); };
  c.isFactoryPreset = [p] { return p->IsFactoryPresetCurrent(); };
  return c;
}

PresetBarStyle MakePresetBarStyle(const iplug::igraphics::IText& textStyle) {
  using iplug::igraphics::IColor;
  // `title` stays empty, so Layout reserves no 120 pixels for it and the arrows start at the left
  // padding. Colours are given alpha first: 77 of 255 is about 30 percent opacity.
  PresetBarStyle s;
  s.fieldFill = IColor(255, 20, 20, 20);
  s.fieldBorder = IColor(77, 250, 250, 250);
  s.textColour = IColor(255, 250, 250, 250);
  s.dimColour = IColor(107, 250, 250, 250);
  s.hoverFill = IColor(20, 250, 250, 250);
  s.warningColour = IColor(255, 255, 157, 46);
  s.textStyle = textStyle;
  s.uiScale = 1.0f;
  s.background = IColor(255, 17, 17, 17);
  s.bottomLine = IColor(26, 250, 250, 250);
  s.leftPad = 20.0f;
  s.rightPad = 20.0f;
  return s;
}

}  // namespace ondivale::editor
