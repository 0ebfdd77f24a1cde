// What the plug-in takes from its host: the REAPER track functions when the host offers them, the
// host track colour behind the "DAW color" accent, and the editor size rules.

#include <algorithm>
#include <cmath>

#include "plugin/ondivale.h"

namespace ondivale {
namespace {

// Fallback of the complementary accent: an orange that reads well on the dark panel.
constexpr Rgb kComplementFallback{255, 157, 46};

// Luminance with the ITU-R BT.709 weights, in single precision.
float Luminance(int r, int g, int b) {
  return 0.2126f * static_cast<float>(r) + 0.7152f * static_cast<float>(g) + 0.0722f * static_cast<float>(b);
}

// Scales the colour by 47 / Y below 47 and 200 / Y above 200 (Y >= 1), clamped and truncated.
void ScaleIntoLuminanceRange(float y, int& r, int& g, int& b) {
  const float m = y < 47.0f ? 47.0f / y : y > 200.0f ? 200.0f / y : 1.0f;
  auto scale = [m](int& c) { c = static_cast<int>(std::clamp(static_cast<float>(c) * m, 0.0f, 255.0f)); };
  scale(r);
  scale(g);
  scale(b);
}

}  // namespace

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

void Ondivale::ReleaseReaperHost() {
  if (reaperHost) reaperHost->release();
  reaperHost = nullptr;
  reaperGetSetMediaTrackInfoString = nullptr;
  reaperGetMediaTrackInfoValue = nullptr;
  reaperColorFromNative = nullptr;
}

bool Ondivale::HostTrackColour(int& r, int& g, int& b) const {
  if (reaperHost && reaperGetMediaTrackInfoValue && reaperColorFromNative) {
    if (void* track = reaperHost->getReaperParent(1)) {
      const double raw = reaperGetMediaTrackInfoValue(track, "I_CUSTOMCOLOR");
      // REAPER keeps the custom-colour flag in bit 24 and the native colour in the low 24 bits.
      const int v = std::isfinite(raw) && std::fabs(raw) < 2147483648.0 ? static_cast<int>(raw) : 0;
      if (v & 0x1000000) {
        reaperColorFromNative(v & 0xFFFFFF, &r, &g, &b);
        return true;
      }
    }
  }
  const std::uint32_t c = GetChannelContext().trackColour;
  if (c == 0 || (c >> 24) == 0) return false;
  r = static_cast<int>((c >> 16) & 0xFF);
  g = static_cast<int>((c >> 8) & 0xFF);
  b = static_cast<int>(c & 0xFF);
  return true;
}

Ondivale::Argb Ondivale::AccentColour(int alpha) const {
  int mode = accentColourMode.load(std::memory_order_relaxed);
  if (mode < 0 || mode > kAccentDawColour) mode = 0;
  const AccentColourRow& row = AccentColourTable[static_cast<std::size_t>(mode)];
  const Argb fallback{alpha, row.r, row.g, row.b};
  if (mode != kAccentDawColour) return fallback;
  int r = 0, g = 0, b = 0;
  if (!HostTrackColour(r, g, b)) return fallback;
  const float y = Luminance(r, g, b);
  if (y < 1.0f) return fallback;
  ScaleIntoLuminanceRange(y, r, g, b);
  return Argb{alpha, r, g, b};
}

bool NormaliseLuminance(int& r, int& g, int& b) {
  const float y = Luminance(r, g, b);
  if (y < 1.0f) return false;
  ScaleIntoLuminanceRange(y, r, g, b);
  return true;
}

void ComplementaryAccentColour(int r, int g, int b, int& outR, int& outG, int& outB) {
  auto fallback = [&] {
    outR = kComplementFallback.r;
    outG = kComplementFallback.g;
    outB = kComplementFallback.b;
  };
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double mx = std::max({R, G, B});
  const double mn = std::min({R, G, B});
  const double d = mx - mn;
  const double L = (mx + mn) / 2.0;
  if (d <= 0.0) return fallback();
  const double c0 = 1.0 - std::fabs(2.0 * L - 1.0);
  const double S = d / c0;
  if (S < 0.15) return fallback();
  double h = 0.0;
  if (mx == R)
    h = std::fmod((G - B) / d, 6.0);
  else if (mx == G)
    h = (B - R) / d + 2.0;
  else
    h = (R - G) / d + 4.0;
  const double H = std::fmod(60.0 * h + 180.0 + 360.0, 360.0);
  const double C = c0 * S;
  const double X = C * (1.0 - std::fabs(std::fmod(H / 60.0, 2.0) - 1.0));
  double rr = 0, gg = 0, bb = 0;
  if (H < 60.0) {
    rr = C;
    gg = X;
  } else if (H < 120.0) {
    rr = X;
    gg = C;
  } else if (H < 180.0) {
    gg = C;
    bb = X;
  } else if (H < 240.0) {
    gg = X;
    bb = C;
  } else if (H < 300.0) {
    rr = X;
    bb = C;
  } else {
    rr = C;
    bb = X;
  }
  const double m = L - C / 2.0;
  int cr = static_cast<int>(std::lround((rr + m) * 255.0));
  int cg = static_cast<int>(std::lround((gg + m) * 255.0));
  int cb = static_cast<int>(std::lround((bb + m) * 255.0));
  if (!NormaliseLuminance(cr, cg, cb)) return fallback();
  outR = cr;
  outG = cg;
  outB = cb;
}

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
  ConstrainEditorResize(width, height);
  const float scale = std::min(static_cast<float>(height) / (static_cast<float>(kEditorHeight) * s),
                               static_cast<float>(width) / (static_cast<float>(kEditorWidth) * s));
  if (std::fabs(scale - GetEditorDrawScale()) > 0.001f && mResizeEditorFunc) mResizeEditorFunc(scale);
  SetEditorSize(width, height);
}

}  // namespace ondivale
