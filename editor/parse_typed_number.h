// Reading a number the user typed into a value entry: a sign (also U+2212), digits with '.' or
// ',' as the decimal separator, and whatever follows (units, exponents) ignored.
#pragma once

#include <string_view>

namespace ondivale::editor {

// True with the value clamped to minimum..maximum, or false when no digit was read.
bool ParseTypedNumber(std::string_view text, double minimum, double maximum, double& value);

}  // namespace ondivale::editor
