// The picture behind ISVG, shared by the cairo canvas: on Linux the SVG document (librsvg); on
// Windows the cairo script that librsvg made of it at build time, replayed by cairo's interpreter.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "framework/graphics/igraphics_types.h"
#include "framework/graphics/isvg.h"

#if !defined(_WIN32)
typedef struct _RsvgHandle RsvgHandle;
#endif

namespace iplug::igraphics {

struct ISVG::Impl {
#if defined(_WIN32)
  std::string script;  // the cairo script, drawing the picture at its intrinsic size
#else
  RsvgHandle* handle = nullptr;
#endif
  double width = 0.0;
  double height = 0.0;
  cairo_surface_t* cache = nullptr;  // rendered at the last device size
  int cacheW = 0;
  int cacheH = 0;
  ~Impl();
};

using SVGImpl = ISVG::Impl;

ISVG LoadSVGFromMemory(const unsigned char* data, size_t size, std::string_view units, float dpi);
// Draws the whole picture into a `width` x `height` pixel image on `cr`, scaled to fit and
// centred (each system's own renderer).
void DrawPictureInto(const SVGImpl& impl, cairo_t* cr, int width, int height);
// Draws `svg` scaled to fit `r` (design units of `cr`'s user space).
void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r, float alpha);

}  // namespace iplug::igraphics
