#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include "framework/graphics/svg_impl.h"

namespace iplug::igraphics {

ISVG::Impl::~Impl() {
  if (cache) cairo_surface_destroy(cache);
  if (handle) g_object_unref(handle);
}

ISVG::ISVG(std::shared_ptr<Impl> impl) : mImpl(std::move(impl)) {}
float ISVG::W() const {
  return mImpl ? static_cast<float>(mImpl->width) : 0.0f;
}
float ISVG::H() const {
  return mImpl ? static_cast<float>(mImpl->height) : 0.0f;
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

void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r, float alpha) {
  SVGImpl* impl = svg.GetImpl();
  if (!impl || r.Empty()) return;
  // Scaled to fit, keeping the aspect ratio, centred in r.
  const double s = std::min(static_cast<double>(r.W()) / impl->width, static_cast<double>(r.H()) / impl->height);
  const double w = impl->width * s;
  const double h = impl->height * s;
  const double x = static_cast<double>(r.MW()) - 0.5 * w;
  const double y = static_cast<double>(r.MH()) - 0.5 * h;

  // Rendering the document is slow; keep a device-resolution copy for the current size.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double deviceScale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  const int pw = std::max(1, static_cast<int>(std::ceil(w * deviceScale)));
  const int ph = std::max(1, static_cast<int>(std::ceil(h * deviceScale)));
  if (!impl->cache || impl->cacheW != pw || impl->cacheH != ph) {
    if (impl->cache) cairo_surface_destroy(impl->cache);
    impl->cache = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    impl->cacheW = pw;
    impl->cacheH = ph;
    cairo_t* c = cairo_create(impl->cache);
    RsvgRectangle viewport{0.0, 0.0, static_cast<double>(pw), static_cast<double>(ph)};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(impl->handle, c, &viewport, &error) && error) g_error_free(error);
    cairo_destroy(c);
  }
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / pw, h / ph);
  cairo_set_source_surface(cr, impl->cache, 0.0, 0.0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0.0, 0.0, pw, ph);
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, static_cast<double>(alpha));
  cairo_restore(cr);
}

}  // namespace iplug::igraphics
