// The SVG document behind ISVG (librsvg), shared by the cairo canvas.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "framework/graphics/igraphics_types.h"
#include "framework/graphics/isvg.h"

typedef struct _RsvgHandle RsvgHandle;

namespace iplug::igraphics {

struct ISVG::Impl {
  RsvgHandle* handle = nullptr;
  double width = 0.0;
  double height = 0.0;
  cairo_surface_t* cache = nullptr;  // rendered at the last device size
  int cacheW = 0;
  int cacheH = 0;
  ~Impl();
};

using SVGImpl = ISVG::Impl;

ISVG LoadSVGFromMemory(const unsigned char* data, size_t size, std::string_view units, float dpi);
// Draws `svg` scaled to fit `r` (design units of `cr`'s user space).
void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r, float alpha);

}  // namespace iplug::igraphics
