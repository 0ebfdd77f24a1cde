// What both systems share of ISVG: its size and the scaled, cached drawing of the picture.
#include "framework/graphics/svg_impl.h"

namespace iplug::igraphics {

ISVG::ISVG(std::shared_ptr<Impl> impl) : mImpl(std::move(impl)) {}
float ISVG::W() const {
  return mImpl ? static_cast<float>(mImpl->width) : 0.0f;
}
float ISVG::H() const {
  return mImpl ? static_cast<float>(mImpl->height) : 0.0f;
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
    DrawPictureInto(*impl, c, pw, ph);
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
