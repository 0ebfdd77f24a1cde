// What the plug-in takes from its host: the REAPER track functions when the host offers them, the
// host track colour behind the "DAW color" accent, and the editor size rules.

#include <algorithm>
#include <cmath>
#include <optional>

#include "plugin/accent_colour.h"
#include "plugin/ondivale.h"

namespace ondivale {

int Ondivale::initialize(iplug::vst3::FUnknown* context) {
  // A second initialize after terminate looks the host up afresh.
  ReleaseReaperHost();
  if (context) {
    void* obj = nullptr;
    if (context->queryInterface(IReaperHostApplication::iid.data(), &obj) == iplug::vst3::kResultOk && obj) {
      reaperHost = static_cast<IReaperHostApplication*>(obj);
      reaperGetSetMediaTrackInfoString =
          reinterpret_cast<ReaperGetSetMediaTrackInfoString>(reaperHost->getReaperApi("GetSetMediaTrackInfo_String"));
      reaperGetMediaTrackInfoValue =
          reinterpret_cast<ReaperGetMediaTrackInfoValue>(reaperHost->getReaperApi("GetMediaTrackInfo_Value"));
      reaperColorFromNative = reinterpret_cast<ReaperColorFromNative>(reaperHost->getReaperApi("ColorFromNative"));
    }
  }
  return iplug::IPlugVST3::initialize(context);
}

// The functions belong to the host object, so they are cleared together with it. The null pointer
// left behind means a repeated call releases nothing.
void Ondivale::ReleaseReaperHost() {
  if (reaperHost) reaperHost->release();
  reaperHost = nullptr;
  reaperGetSetMediaTrackInfoString = nullptr;
  reaperGetMediaTrackInfoValue = nullptr;
  reaperColorFromNative = nullptr;
}

// Asks REAPER first and the channel context second. On false, r, g and b are left as the caller
// set them.
bool Ondivale::HostTrackColour(int& r, int& g, int& b) const {
  if (reaperHost && reaperGetMediaTrackInfoValue && reaperColorFromNative) {
    if (void* track = reaperHost->getReaperParent(1)) {
      const double raw = reaperGetMediaTrackInfoValue(track, "I_CUSTOMCOLOR");
      // REAPER keeps the custom-colour flag in bit 24 and the native colour in the low 24 bits.
      const int v = std::isfinite(raw) && std::fabs(raw) < 2147483648.0 ? static_cast<int>(raw) : 0;
      // Without the flag the track has no custom colour, and the channel context below is tried
      // instead.
      if (v & 0x1000000) {
        reaperColorFromNative(v & 0xFFFFFF, &r, &g, &b);
        return true;
      }
    }
  }
  const std::uint32_t c = GetChannelContext().trackColour;
  // A zero top byte counts as no colour, whatever the rest holds; 0xFF336699 yields 51, 102, 153.
  if (c == 0 || (c >> 24) == 0) return false;
  r = static_cast<int>((c >> 16) & 0xFF);
  g = static_cast<int>((c >> 8) & 0xFF);
  b = static_cast<int>(c & 0xFF);
  return true;
}

Argb Ondivale::AccentColour(int alpha) const {
  const int mode = accentColourMode.load(std::memory_order_relaxed);
  std::optional<Rgb> host;
  if (mode == kAccentDawColour) {
    Rgb c;
    if (HostTrackColour(c.r, c.g, c.b)) host = c;
  }
  const Rgb c = AccentColourOfMode(mode, host);
  return Argb{alpha, c.r, c.g, c.b};
}

// Corrects the size in place and returns true only if it needed no change. With an editor open the
// limits follow its window's scale, otherwise the last stored screen scale.
bool Ondivale::ConstrainEditorResize(int& width, int& height) const {
  const float s = GetUI() ? GetEditorWindowScale() : screenScale.load();
  int maxW = kEditorMaxWidth, maxH = kEditorMaxHeight;
  // The largest size grows with the screen's scale but never shrinks below 1280 x 800.
  if (s > 1.0f) {
    maxW = static_cast<int>(std::lroundf(static_cast<float>(kEditorMaxWidth) * s));
    maxH = static_cast<int>(std::lroundf(static_cast<float>(kEditorMaxHeight) * s));
  }
  const bool inRange = width >= kEditorMinWidth && width <= maxW && height >= kEditorMinHeight && height <= maxH;
  width = width > maxW ? maxW : std::max(width, kEditorMinWidth);
  height = height > maxH ? maxH : std::max(height, kEditorMinHeight);
  const int w0 = width, h0 = height;
  constexpr float kAspect = static_cast<float>(kEditorWidth) / static_cast<float>(kEditorHeight);
  // After the clamp only one side shrinks, so the maximum still holds: 1000 x 500 is wider than
  // 1.6, so its width becomes 800.
  if (static_cast<float>(width) / static_cast<float>(height) > kAspect)
    width = static_cast<int>(std::lroundf(static_cast<float>(height) * kAspect));
  else
    height = static_cast<int>(std::lroundf(static_cast<float>(width) / kAspect));
  return inRange && width == w0 && height == h0;
}

void Ondivale::OnParentWindowResize(int width, int height) {
  if (!GetUI()) return;
  const float s = GetEditorWindowScale();
  screenScale = s;
  // The host's size is only a proposal; the draw scale and the stored size both use the corrected
  // values.
  ConstrainEditorResize(width, height);
  const float scale = std::min(static_cast<float>(height) / (static_cast<float>(kEditorHeight) * s),
                               static_cast<float>(width) / (static_cast<float>(kEditorWidth) * s));
  // The tolerance skips redundant resizes when whole-pixel rounding alone moves the scale
  // slightly. The size is stored below either way.
  if (std::fabs(scale - GetEditorDrawScale()) > 0.001f && mResizeEditorFunc) mResizeEditorFunc(scale);
  SetEditorSize(width, height);
}

}  // namespace ondivale
