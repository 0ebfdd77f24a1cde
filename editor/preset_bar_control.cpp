#include "editor/preset_bar_control.h"

#include <algorithm>
#include <memory>

#include "editor/utf8_text.h"
#include "framework/graphics/igraphics.h"
#include "userfiles/user_folders.h"

namespace tessivar::controls {

namespace {

// The right and bottom edges are excluded, so a point on the border shared by an arrow and the
// name field belongs to one zone only.
bool InRect(const IRECT& r, float x, float y) {
  return !r.Empty() && x >= r.L && x < r.R && y >= r.T && y < r.B;
}

}  // namespace

PresetBarControl::PresetBarControl(const IRECT& bounds, PresetBarStyle s, PresetBarCallbacks hooks,
                                   std::function<void(const IRECT&)> menuHook)
    : IControl(bounds), style(std::move(s)), callbacks(std::move(hooks)), onMenuZone(std::move(menuHook)) {}

// Everything scales with h, the bar height less its padding. A 40-pixel bar has pad 7.2 and h
// 25.6. The name field takes what the fixed parts leave, up to 210 pixels times the scale.
PresetBarRects PresetBarControl::Layout(const IRECT& b) const {
  const float pad = std::max(2.0f, 0.18f * (b.B - b.T));
  const float top = b.T + pad;
  const float bottom = b.B - pad;
  const float h = bottom - top;
  // The arrow's tip lies 0.28 h inside its square (half the width less DrawArrow's 0.22), so this
  // shift puts the visible tip exactly on the left padding.
  float x = b.L + style.leftPad - 0.28f * h;
  if (!style.title.empty()) x += 120.0f * style.uiScale;
  float limit = b.R - style.rightPad;
  PresetBarRects r;
  if (onMenuZone) {
    // The square button reaches a little into the right margin.
    r.menu = IRECT(limit - 0.73f * h, top, limit + 0.27f * h, bottom);
    limit = r.menu.L - 0.5f * h;
  }
  // Two arrows, the gap before "Save", three buttons and the two gaps between them: 13.02 h. With
  // h 25.6 that is about 333 pixels, so if 467 are available the name gets about 134. It never
  // gets less than h. Keep this sum in step with the rectangles below.
  const float fixed = 2.0f * h + 0.5f * h + 3.0f * 3.4f * h + 2.0f * 0.16f * h;
  const float w = std::max(h, std::min(210.0f * style.uiScale + fixed, limit - x) - fixed);
  r.previous = IRECT(x, top, x + h, bottom);
  r.name = IRECT(x + h, top, x + h + w, bottom);
  r.next = IRECT(r.name.R, top, r.name.R + h, bottom);
  r.save = IRECT(r.next.R + 0.5f * h, top, r.next.R + 0.5f * h + 3.4f * h, bottom);
  r.saveAs = IRECT(r.save.R + 0.16f * h, top, r.save.R + 0.16f * h + 3.4f * h, bottom);
  r.remove = IRECT(r.saveAs.R + 0.16f * h, top, r.saveAs.R + 0.16f * h + 3.4f * h, bottom);
  return r;
}

PresetBarZone PresetBarControl::HitZone(float x, float y) const {
  const PresetBarRects r = Layout(mRECT);
  if (InRect(r.previous, x, y)) return PresetBarZone::Previous;
  if (InRect(r.name, x, y)) return PresetBarZone::Name;
  if (InRect(r.next, x, y)) return PresetBarZone::Next;
  if (InRect(r.save, x, y)) return PresetBarZone::Save;
  if (InRect(r.saveAs, x, y)) return PresetBarZone::SaveAs;
  if (InRect(r.remove, x, y)) return PresetBarZone::Delete;
  if (onMenuZone && InRect(r.menu, x, y)) return PresetBarZone::Menu;
  return PresetBarZone::None;
}

// Factory presets go in first, and ShowPresetMenu relies on that order to split the list. They are
// left out unless they can also be loaded. Must run again after anything that changes the stored
// presets.
void PresetBarControl::RebuildEntries() {
  entries.clear();
  if (callbacks.factoryPresetNames && callbacks.loadFactoryPreset) {
    for (std::string& n : callbacks.factoryPresetNames()) entries.push_back({std::move(n), true});
  }
  if (callbacks.userPresetNames) {
    for (std::string& n : callbacks.userPresetNames()) entries.push_back({std::move(n), false});
  }
  hasEntries = !entries.empty();
  entriesBuilt = true;
}

std::string PresetBarControl::CurrentName() const {
  return callbacks.currentPresetName ? callbacks.currentPresetName() : std::string();
}

// Name and factory flag are compared together, because a user preset may carry the same name as a
// factory one.
PresetBarControl::Current PresetBarControl::CurrentPresetState() const {
  return {CurrentName(), callbacks.isFactoryPreset ? callbacks.isFactoryPreset() : false};
}

// Tells whether "Save" and "Delete" apply: there must be a current name and it must not be a
// factory preset. Without an `isFactoryPreset` hook every named preset counts as a user preset.
bool PresetBarControl::Editable(const std::string& name) const {
  return !name.empty() && !(callbacks.isFactoryPreset && callbacks.isFactoryPreset());
}

void PresetBarControl::Load(const PresetBarEntry& entry) {
  if (entry.factory) {
    if (callbacks.loadFactoryPreset) callbacks.loadFactoryPreset(entry.name);
  } else if (callbacks.loadUserPreset) {
    callbacks.loadUserPreset(entry.name);
  }
}

void PresetBarControl::StepPreset(int direction) {
  RebuildEntries();
  // Working on a copy keeps the entry handed to Load valid even if the hook leads back here and
  // `entries` is rebuilt.
  const std::vector<PresetBarEntry> list = entries;
  if (list.empty()) return;
  const Current current = CurrentPresetState();
  const int count = static_cast<int>(list.size());
  // Used when the current preset is not in the list: next starts at the first entry, previous at
  // the last.
  int target = direction < 0 ? count - 1 : 0;
  for (int i = 0; i < count; ++i) {
    const PresetBarEntry& e = list[static_cast<std::size_t>(i)];
    if (e.name == current.name && e.factory == current.factory) {
      // Adding count keeps the sum from going negative: with 5 entries, stepping back from 0 gives
      // (0 - 1 + 5) % 5 = 4, and stepping on from 4 gives 0.
      target = (i + direction + count) % count;
      break;
    }
  }
  Load(list[static_cast<std::size_t>(target)]);
  SetDirty(false);
}

// The index into `menuEntries` travels as the item's tag, which is how OnPopupMenuSelection finds
// the entry again, from the submenu as well as from the main menu.
IPopupMenu::Item* PresetBarControl::MakeListMenuItem(IPopupMenu& menu, int index, const Current& current) const {
  const PresetBarEntry& e = menuEntries[static_cast<std::size_t>(index)];
  const bool checked = e.name == current.name && e.factory == current.factory;
  return menu.AddItem(e.name, checked ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags, index);
}

void PresetBarControl::ShowPresetMenu() {
  RebuildEntries();
  // Hovering can rebuild `entries`, so the tags refer to this separate copy, which changes only
  // when the menu is opened again.
  menuEntries = entries;
  if (menuEntries.empty()) return;
  presetMenu.Clear();
  const Current current = CurrentPresetState();
  const int count = static_cast<int>(menuEntries.size());
  int i = 0;
  if (menuEntries.front().factory) {
    auto factory = std::make_unique<IPopupMenu>();
    for (; i < count && menuEntries[static_cast<std::size_t>(i)].factory; ++i) MakeListMenuItem(*factory, i, current);
    presetMenu.AddItem("Factory presets", std::move(factory));
    if (i < count) presetMenu.AddSeparator();
  }
  // `i` carries on from the factory loop, so user entries keep their true index in the list.
  // Without factory presets it starts at 0 and the menu is flat.
  for (; i < count; ++i) MakeListMenuItem(presetMenu, i, current);
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, presetMenu, Layout(mRECT).name, 0);
}

void PresetBarControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  if (!chosen) return;
  const IPopupMenu::Item* item = chosen->GetChosenItem();
  if (!item) return;
  const int tag = item->GetTag();
  // Rejects tags that do not name an entry, before the tag is used as an index.
  if (tag < 0 || tag >= static_cast<int>(menuEntries.size())) return;
  // A copy: loading may run code that reopens the menu.
  const PresetBarEntry entry = menuEntries[static_cast<std::size_t>(tag)];
  Load(entry);
  SetDirty(false);
}

void PresetBarControl::OnMouseDown(float x, float y, const IMouseMod&) {
  const PresetBarZone zone = HitZone(x, y);
  const std::string name = CurrentName();
  const bool editable = Editable(name);
  // Armed holds only while the preset that was armed is still the current one. If another preset
  // has been loaded since, the next click on "Delete" arms again instead of deleting.
  const bool armed = editable && pendingDelete == name;
  if (zone == PresetBarZone::Delete) {
    if (!editable) return;
    if (armed) {
      // Disarmed before the hook runs, so the state is already clean if the hook causes a redraw
      // or another click. `name` is a local copy and survives the clearing.
      pendingDelete.clear();
      if (callbacks.deleteUserPreset) callbacks.deleteUserPreset(name);
      RebuildEntries();
    } else {
      pendingDelete = name;
    }
    SetDirty(false);
    return;
  }
  // A click anywhere else on the bar withdraws the pending delete and then still does its own job.
  if (armed) {
    pendingDelete.clear();
    SetDirty(false);
  }
  switch (zone) {
    case PresetBarZone::Previous:
      StepPreset(-1);
      break;
    case PresetBarZone::Next:
      StepPreset(+1);
      break;
    case PresetBarZone::Name:
      ShowPresetMenu();
      break;
    case PresetBarZone::Save:
      // Saving is "Save as" under the current name.
      if (editable && callbacks.savePresetAs) callbacks.savePresetAs(name);
      SetDirty(false);
      break;
    case PresetBarZone::SaveAs:
      BeginNameEntry();
      break;
    case PresetBarZone::Menu:
      if (onMenuZone) onMenuZone(Layout(mRECT).menu);
      break;
    default:
      break;
  }
}

void PresetBarControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  const PresetBarZone zone = HitZone(x, y);
  if (zone == hoverZone) return;
  // The lists are read again whenever the mouse comes onto an element from outside.
  if (hoverZone == PresetBarZone::None) RebuildEntries();
  // Moving off the button cancels the pending delete, so both clicks have to come without leaving
  // it.
  if (hoverZone == PresetBarZone::Delete) pendingDelete.clear();
  hoverZone = zone;
  SetDirty(false);
}

void PresetBarControl::OnMouseOut() {
  IControl::OnMouseOut();
  if (hoverZone != PresetBarZone::None || !pendingDelete.empty()) {
    hoverZone = PresetBarZone::None;
    pendingDelete.clear();
    SetDirty(false);
  }
}

// Opens a text field over the name, filled with the current name. It is centred on the name field
// and at least 220 pixels times the scale wide, so it can overlap its neighbours when the bar is
// narrow. The result arrives in OnTextEntryCompletion.
void PresetBarControl::BeginNameEntry() {
  IGraphics* g = GetUI();
  if (!g) return;
  const IRECT name = Layout(mRECT).name;
  const float w = std::max(220.0f * style.uiScale, name.W());
  const IRECT entry(name.MW() - 0.5f * w, name.T, name.MW() + 0.5f * w, name.B);
  SetTextEntryLength(80);
  g->CreateTextEntry(*this, style.textStyle, entry, CurrentName(), 0);
}

void PresetBarControl::OnTextEntryCompletion(const char* str, int) {
  if (!str || !callbacks.savePresetAs) return;
  const std::string trimmed = ondivale::userfiles::TrimSpacesAndTabs(str);
  // A name of only spaces and tabs is dropped without calling the hook.
  if (trimmed.empty()) return;
  callbacks.savePresetAs(trimmed);
  RebuildEntries();
  SetDirty(false);
}

std::string PresetBarControl::FitName(IGraphics& g, const IText& text, const std::string& name, float maxWidth) {
  if (name == fitCacheName && std::abs(maxWidth - fitCacheWidth) < 0.5f) return fitCacheResult;
  fitCacheName = name;
  fitCacheWidth = maxWidth;
  IRECT r;
  if (g.MeasureText(text, name, r) <= maxWidth) {
    fitCacheResult = name;
    return fitCacheResult;
  }
  fitCacheResult = ondivale_panel::FitWithEllipsis(name, maxWidth, [&](std::string_view s) {
    IRECT box;
    return g.MeasureText(text, s, box);
  });
  return fitCacheResult;
}

void PresetBarControl::DrawArrow(IGraphics& g, const IRECT& r, bool left, bool hovered, bool enabled) {
  if (hovered && enabled) g.FillRoundRect(style.hoverFill, r, r.H() / 4.0f, &mBlend);
  const float cx = r.MW(), cy = r.MH();
  const float dx = 0.22f * r.W(), dy = 0.26f * r.H();
  const IColor& c = enabled ? style.textColour : style.dimColour;
  if (left) {
    g.FillTriangle(c, cx + dx, cy - dy, cx + dx, cy + dy, cx - dx, cy, &mBlend);
  } else {
    g.FillTriangle(c, cx - dx, cy - dy, cx - dx, cy + dy, cx + dx, cy, &mBlend);
  }
}

void PresetBarControl::DrawButton(IGraphics& g, const IRECT& r, const char* text, bool hovered, bool enabled,
                                  bool warning) {
  const float radius = r.H() / 4.0f;
  g.FillRoundRect(style.fieldFill, r, radius, &mBlend);
  if (hovered && enabled) g.FillRoundRect(style.hoverFill, r, radius, &mBlend);
  g.DrawRoundRect(warning ? style.warningColour : style.fieldBorder, r, radius, &mBlend, 1.0f);
  IText t = style.textStyle;
  // Being disabled wins over the warning colour for the text, though the border looks at the
  // warning alone.
  t.mFGColor = !enabled ? style.dimColour : (warning ? style.warningColour : style.textColour);
  g.DrawText(t, text, r, &mBlend);
}

// Draws three stacked horizontal bars, each at least one pixel thick. At 0.46 of the width their
// right ends fall on the bar's right padding, which is why Layout pushes the square 0.27 h beyond
// it.
void PresetBarControl::DrawMenuDots(IGraphics& g, const IRECT& r, bool hovered) {
  if (hovered) g.FillRoundRect(style.hoverFill, r, r.H() / 4.0f, &mBlend);
  const float w = 0.46f * r.W();
  const float t = std::max(1.0f, 0.085f * r.H());
  const IColor& c = hovered ? style.textColour : style.dimColour;
  for (const float offset : {-0.21f, 0.0f, 0.21f}) {
    const float cy = r.MH() + offset * r.H();
    g.FillRoundRect(c, IRECT(r.MW() - 0.5f * w, cy - 0.5f * t, r.MW() + 0.5f * w, cy + 0.5f * t), 0.5f * t, &mBlend);
  }
}

void PresetBarControl::Draw(IGraphics& g) {
  // The constructor calls no preset hook; the lists are first read here unless a mouse event came
  // earlier.
  if (!entriesBuilt) RebuildEntries();
  const std::string name = CurrentName();
  const bool hasName = !name.empty();
  const bool editable = Editable(name);
  // The same test as in OnMouseDown, so "Sure?" shows exactly when a click on the button would
  // delete.
  const bool armed = editable && pendingDelete == name;
  const PresetBarRects r = Layout(mRECT);
  // Must match the padding in Layout.
  const float pad = std::max(2.0f, 0.18f * mRECT.H());

  g.FillRect(style.background, mRECT, &mBlend);
  g.FillRect(style.bottomLine, IRECT(mRECT.L, mRECT.B - 1.0f, mRECT.R, mRECT.B), &mBlend);
  if (!style.title.empty()) {
    const IRECT titleRect(mRECT.L + style.leftPad, mRECT.T, r.previous.L - pad, mRECT.B);
    if (titleRect.W() > 0.0f) {
      IText t = style.textStyle;
      t.mAlign = iplug::igraphics::EAlign::Near;
      t.mFGColor = style.dimColour;
      g.DrawText(t, style.title, titleRect, &mBlend);
    }
  }

  const float radius = r.name.H() / 4.0f;
  g.FillRoundRect(style.fieldFill, r.name, radius, &mBlend);
  if (hoverZone == PresetBarZone::Name) g.FillRoundRect(style.hoverFill, r.name, radius, &mBlend);
  g.DrawRoundRect(style.fieldBorder, r.name, radius, &mBlend, 1.0f);

  const IRECT textRect(r.name.L + pad, r.name.T, r.name.R - pad, r.name.B);
  IText t = style.textStyle;
  t.mFGColor = hasName ? style.textColour : style.dimColour;
  if (!hasName) {
    g.DrawText(t, "no preset", textRect, &mBlend);
  } else {
    // The name is shortened first, so the modified mark always fits.
    const std::string suffix = callbacks.isModified && callbacks.isModified() ? "*" : "";
    IRECT measured;
    const float suffixWidth = suffix.empty() ? 0.0f : g.MeasureText(t, suffix, measured);
    g.DrawText(t, FitName(g, t, name, textRect.W() - suffixWidth) + suffix, textRect, &mBlend);
  }

  DrawArrow(g, r.previous, true, hoverZone == PresetBarZone::Previous, hasEntries);
  DrawArrow(g, r.next, false, hoverZone == PresetBarZone::Next, hasEntries);
  DrawButton(g, r.save, "Save", hoverZone == PresetBarZone::Save, editable, false);
  DrawButton(g, r.saveAs, "Save as", hoverZone == PresetBarZone::SaveAs, true, false);
  DrawButton(g, r.remove, armed ? "Sure?" : "Delete", hoverZone == PresetBarZone::Delete, editable, armed);
  if (onMenuZone) DrawMenuDots(g, r.menu, hoverZone == PresetBarZone::Menu);
}

}  // namespace tessivar::controls
