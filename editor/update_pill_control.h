// The update notice: a pill with the newer version and " AVAILABLE" while the update check knows
// one; a click opens the update's page. It keeps the title clear of itself through its moved hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/graphics/icontrol.h"

namespace tessivar::updates {
class UpdateCheck;
}

namespace tessivar::controls {

using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

class UpdatePillControl : public iplug::igraphics::IControl {
 public:
  UpdatePillControl(const IRECT& bounds, const IColor& fill, const IColor& hoverFill, const IColor& textColour,
                    const IText& textStyle, updates::UpdateCheck* check, std::function<void(const IRECT&)> moved);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void Draw(IGraphics& g) override;
  void SetText(const IText& text) override;
  bool IsHit(float x, float y) const override;
  bool IsDirty() override;

  // Recomputes the text, the page address and the pill's rectangle from the update check.
  void RefreshFromCheck();

  const IRECT& PillRect() const { return pill; }
  const std::string& Text() const { return text; }
  updates::UpdateCheck* Check() const { return check; }

 private:
  IColor fill;
  IColor hoverFill;
  IColor textColour;
  IText textStyle;
  updates::UpdateCheck* check;
  std::function<void(const IRECT&)> moved;
  std::int32_t lastChangeCount = -1;
  IRECT pill;
  std::string text;
  std::string url;
  bool hovering = false;
};

}  // namespace tessivar::controls
