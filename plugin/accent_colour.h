// The accent colours of the editor: the six modes, the host colour brought into a readable
// luminance range, and the complementary colour the panels pair with the accent.
#pragma once

#include <array>
#include <optional>

namespace ondivale {

// A colour component triple.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// A colour with its alpha, each 0..255.
struct Argb {
  int a = 255;
  int r = 0;
  int g = 0;
  int b = 0;
};

// Accent colour mode of the host track colour ("DAW color").
inline constexpr int kAccentDawColour = 5;

// The accent colour modes: 0 to 4 fixed colours, 5 the host track colour with its row as the
// fallback.
struct AccentColourRow {
  const char* name;
  int r;
  int g;
  int b;
};
inline constexpr std::array<AccentColourRow, 6> AccentColourTable{{
    {"Green", 21, 232, 121},
    {"Red", 233, 21, 90},
    {"Orange", 255, 122, 0},
    {"Blue", 0, 184, 255},
    {"Purple", 134, 0, 255},
    {"DAW color", 21, 232, 121},
}};

// The accent of a mode (a mode outside 0..5 counts as 0). In "DAW color" mode the host colour,
// when there is one and it is not too dark to scale, with its luminance brought into range;
// otherwise the mode's row.
Rgb AccentColourOfMode(int mode, const std::optional<Rgb>& hostColour);

// The complementary colour of an accent (hue turned by 180 degrees, saturation and lightness
// kept, luminance brought into range); greys and near-greys give 255, 157, 46.
void ComplementaryAccentColour(int r, int g, int b, int& outR, int& outG, int& outB);
// Scales a colour so its luminance (BT.709 weights) lies within 47 .. 200; false (and unchanged)
// when the colour is too dark to scale.
bool NormaliseLuminance(int& r, int& g, int& b);

}  // namespace ondivale
