// One plug-in object with a headless editor made and laid out by the plug-in's own hooks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/canvas.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "framework/graphics/igraphics.h"
#include "editor/layout.h"
#include "module/editor_wiring.h"
#include "plugin/ondivale.h"

namespace ondivale::editor_testing {

using namespace ondivale::editor;

using namespace iplug::igraphics;

class EditorFixture : public ::testing::Test {
 protected:
  ~EditorFixture() override { CloseEditor(); }

  IGraphics& OpenEditor() {
    ui.reset(plugin->mMakeGraphicsFunc());
    plugin->SetUI(ui.get());
    plugin->OnUIOpen();
    plugin->mLayoutFunc(ui.get());
    plugin->SendCurrentParamValuesFromDelegate();
    return *ui;
  }
  void CloseEditor() {
    if (!ui) return;
    plugin->OnUIClose();
    ui->CloseWindow();
    plugin->SetUI(nullptr);
    ui.reset();
  }
  HeadlessPlatform& Headless() { return *ui->GetHeadless(); }

  // A parameter set as the host would set it, and passed on to the open editor.
  void SetParam(int idx, double value) {
    iplug::IParam* p = plugin->GetParam(idx);
    ASSERT_NE(p, nullptr);
    p->Set(value);
    plugin->OnParamChange(idx, iplug::kHost);
    if (ui) ui->SetControlValueAfterParamChange(idx, p->GetNormalized());
  }

  // Physical-pixel mouse at design coordinates (draw scale 1 here).
  void Press(float x, float y, double timeMs, bool left = true) {
    ui->OnMouseDown(x * ui->GetTotalScale(), y * ui->GetTotalScale(), IMouseMod(left, !left), timeMs);
  }
  void Move(float x, float y, bool held) {
    ui->OnMouseMove(x * ui->GetTotalScale(), y * ui->GetTotalScale(), IMouseMod(held));
  }
  void Release(float x, float y) { ui->OnMouseUp(x * ui->GetTotalScale(), y * ui->GetTotalScale(), IMouseMod(true)); }

  std::unique_ptr<Ondivale> plugin = std::make_unique<Ondivale>(iplug::InstanceInfo{}, kEditorHooks);
  std::unique_ptr<IGraphics> ui;
};

// A graphics object of the plug-in without a layout, for one control at a time; text measures
// 0.5 x size per character.
class BareEditor {
 public:
  explicit BareEditor(Ondivale& plugin) : g(plugin.mMakeGraphicsFunc()) { g->SetTextMeasurer(&measurer); }
  template <typename C>
  C* Attach(C* control, int tag = kNoTag) {
    g->AttachControl(control, tag);
    return control;
  }
  // What drawing `c`'s rectangle records (only `c` lies there).
  std::vector<std::string> Record(const IControl& c) {
    RecordingCanvas rec;
    g->DrawRegion(rec, c.GetRECT());
    return rec.ops;
  }
  FakeTextMeasurer measurer;
  std::unique_ptr<IGraphics> g;
};

// The text of the text control with `tag`, or "<none>".
inline std::string TextOf(const IGraphics& g, int tag) {
  const auto* t = dynamic_cast<const ITextControl*>(g.GetControlWithTag(tag));
  return t ? t->GetStr() : std::string("<none>");
}

// Lines of `ops` that contain `part`.
inline std::vector<std::string> With(const std::vector<std::string>& ops, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& op : ops)
    if (op.find(part) != std::string::npos) out.push_back(op);
  return out;
}

inline std::string PngPath(const std::string& name) {
  return std::string(ONDIVALE_EDITOR_PNG_DIR) + "/" + name + ".png";
}

}  // namespace ondivale::editor_testing
