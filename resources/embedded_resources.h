// The files embedded in the module: the two Roboto fonts and the logo.
#pragma once

#include "framework/graphics/resources.h"

namespace ondivale {

// "Roboto-Regular.ttf", "RobotoCondensed-Bold.ttf" and "ondivale-lockup.svg".
iplug::igraphics::ResourceTable EmbeddedResources();

}  // namespace ondivale
