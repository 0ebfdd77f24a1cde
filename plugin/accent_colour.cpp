#include "plugin/accent_colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

Rgb AccentColourOfMode(int mode, const std::optional<Rgb>& hostColour) {
  if (mode < 0 || mode > kAccentDawColour) mode = 0;
  const AccentColourRow& row = AccentColourTable[static_cast<std::size_t>(mode)];
  const Rgb fallback{row.r, row.g, row.b};
  if (mode != kAccentDawColour || !hostColour) return fallback;
  Rgb c = *hostColour;
  return NormaliseLuminance(c.r, c.g, c.b) ? c : fallback;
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

}  // namespace ondivale
