// Level to text for every dB and LUFS number the editor shows.
#pragma once

#include <string>

namespace ondivale_panel {

// "−inf" (U+2212 minus) at or below `floor`; otherwise the value rounded to 0.1 dB (halves away
// from zero), with U+2212 before a negative number, "+" before a positive one when `plusSign`,
// and no decimals for a whole number when `wholeWithoutDecimals`. A value that rounds to zero
// has no sign. Independent of the process locale.
std::string FormatDecibels(double value, bool plusSign, bool wholeWithoutDecimals, double floor);

// U+2212 MINUS SIGN in UTF-8.
inline constexpr const char* kMinusSign = "\xE2\x88\x92";

}  // namespace ondivale_panel
