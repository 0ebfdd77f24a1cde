// svg-to-cairo-script <in.svg> <out.cairoscript>
//
// Build-time tool of the Windows build: librsvg (on the build machine) draws the SVG at its
// intrinsic size into a cairo script surface, and the script it writes is what the Windows module
// embeds in the SVG's place. cairo's script interpreter replays it there, onto any scale, so the
// picture stays vector without librsvg in the module. The size is taken as the module's own SVG
// loader takes it (user units as pixels, else the viewBox), and the script's surface carries it
// eight times over: a script stores coordinates in cairo's fixed point (1/256 of its pixel), and
// at eight times the size that rounding is fine enough for a replay at any editor scale to give
// the same pixels as librsvg drawing the SVG there (framework/graphics/svg_script.cpp divides by
// the same factor).
#include <cairo-script.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>

namespace {
constexpr double kOversampling = 8.0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <in.svg> <out.cairoscript>\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (!handle) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "unreadable");
    return 1;
  }
  rsvg_handle_set_dpi(handle, 96.0);
  gdouble w = 0.0;
  gdouble h = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    gboolean hasW = FALSE, hasH = FALSE, hasViewBox = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasViewBox, &viewBox);
    if (hasViewBox) {
      w = viewBox.width;
      h = viewBox.height;
    }
  }
  if (!(w > 0.0) || !(h > 0.0)) {
    std::fprintf(stderr, "%s: no size\n", argv[1]);
    return 1;
  }
  cairo_device_t* script = cairo_script_create(argv[2]);
  if (cairo_device_status(script) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  cairo_surface_t* surface =
      cairo_script_surface_create(script, CAIRO_CONTENT_COLOR_ALPHA, w * kOversampling, h * kOversampling);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0.0, 0.0, w * kOversampling, h * kOversampling};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  cairo_device_finish(script);
  const cairo_status_t deviceStatus = cairo_device_status(script);
  cairo_device_destroy(script);
  g_object_unref(handle);
  if (!drawn || status != CAIRO_STATUS_SUCCESS || deviceStatus != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: drawing failed\n", argv[1]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
