// SVG through librsvg: Linux only; on Windows svg_script.cpp replays the build-time script.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include "framework/graphics/svg_impl.h"

namespace iplug::igraphics {

ISVG::Impl::~Impl() {
  if (cache) cairo_surface_destroy(cache);
  if (handle) g_object_unref(handle);
}

namespace {

// librsvg registers its GObject types once per process, and GObject itself is never unloaded.
// A host that unloads our module would unload librsvg with it, and loading the module again
// would register the types a second time, which aborts the host. Pinning librsvg (it is loaded
// already, as we link it) keeps it, and its registrations, for the life of the process.
void PinLibrsvg() {
  static const bool pinned = [] {
    return dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  (void)pinned;
}

}  // namespace

ISVG LoadSVGFromMemory(const unsigned char* data, size_t size, std::string_view units, float dpi) {
  if (!data || size == 0) return ISVG();
  PinLibrsvg();
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &error);
  if (!handle) {
    if (error) g_error_free(error);
    return ISVG();
  }
  auto impl = std::make_shared<SVGImpl>();
  impl->handle = handle;
  // Lengths in physical units (mm, in, pt) convert through the dots per inch; "px" keeps
  // user units as they are.
  const double d = (units == "px" || dpi <= 0.0f) ? 96.0 : static_cast<double>(dpi);
  rsvg_handle_set_dpi(handle, d);
  gdouble w = 0.0;
  gdouble h = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    // No width and height: take the viewBox.
    gboolean hasW = FALSE, hasH = FALSE, hasViewBox = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasViewBox, &viewBox);
    if (hasViewBox) {
      w = viewBox.width;
      h = viewBox.height;
    }
  }
  if (!(w > 0.0) || !(h > 0.0)) return ISVG();
  impl->width = w;
  impl->height = h;
  return ISVG(std::move(impl));
}

void DrawPictureInto(const SVGImpl& impl, cairo_t* cr, int width, int height) {
  RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(impl.handle, cr, &viewport, &error) && error) g_error_free(error);
}

}  // namespace iplug::igraphics

#endif  // !_WIN32
