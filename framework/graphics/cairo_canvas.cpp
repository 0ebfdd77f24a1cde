#include "framework/graphics/cairo_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "framework/graphics/svg_impl.h"

namespace iplug::igraphics {

namespace {
// Our angles: degrees, 0 at twelve o'clock, clockwise. Cairo's: radians from three o'clock,
// clockwise in a y-down space.
constexpr size_t kLinesPerPath = 16;

double D(float v) {
  return static_cast<double>(v);
}
// A device coordinate that lies on a pixel's edge (within `tolerance`), as that edge.
bool WholePixels(double v, int& out, double tolerance = 1e-3) {
  if (!(std::fabs(v) < 1e7)) return false;
  const double r = std::round(v);
  if (!(std::fabs(v - r) <= tolerance)) return false;
  out = static_cast<int>(r);
  return true;
}
// A plain scale and move (no rotation, no shear, the same scale both ways): the kind of user
// space whose shapes a coverage mask kept in device pixels stands for.
bool PlainScale(const cairo_matrix_t& m) {
  return m.xy == 0.0 && m.yx == 0.0 && m.xx == m.yy && m.xx > 0.0;
}
double ToCairoAngle(float degrees) {
  return (static_cast<double>(degrees) - 90.0) * std::numbers::pi / 180.0;
}
}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr, double scale, FontManager& fonts)
    : mCr(cr), mFonts(fonts), mScale(scale > 0.0 ? static_cast<float>(scale) : 1.0f) {
  cairo_save(mCr);
  cairo_scale(mCr, scale, scale);
  cairo_set_antialias(mCr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(mCr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(mCr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(mCr, 10.0);
}

CairoCanvas::~CairoCanvas() {
  FlushLines();
  NewPath();
  cairo_restore(mCr);
}

void CairoCanvas::Source(const IColor& c, float alpha) {
  // The colour's own alpha and the call's multiply: A = 128 with alpha 0.5 gives about 0.25.
  const double a = std::clamp(static_cast<double>(c.A) / 255.0 * static_cast<double>(alpha), 0.0, 1.0);
  cairo_set_source_rgba(mCr, c.R / 255.0, c.G / 255.0, c.B / 255.0, a);
}

void CairoCanvas::Stroke(float thickness) {
  cairo_set_line_width(mCr, static_cast<double>(thickness));
  cairo_stroke(mCr);
}

void CairoCanvas::SetClip(const IRECT& r) {
  FlushLines();
  mClip = r;
  mClipSet = true;
  cairo_reset_clip(mCr);
  NewPath();
  if (r.Empty()) {
    cairo_rectangle(mCr, 0.0, 0.0, 0.0, 0.0);
  } else {
    cairo_rectangle(mCr, D(r.L), D(r.T), D(r.W()), D(r.H()));
  }
  cairo_clip(mCr);
}

void CairoCanvas::FillRect(const IColor& c, const IRECT& r, float alpha) {
  FlushLines();
  NewPath();
  OwnDrawing own;
  if (OwnTarget(own) && own.whole) {
    // A rectangle on whole device pixels: each of its pixels inside the clip blended whole.
    const cairo_matrix_t& m = own.matrix;
    int l = 0, t = 0, rr = 0, b = 0;
    if (WholePixels(D(r.L) * m.xx + m.x0, l, 1e-6) && WholePixels(D(r.T) * m.yy + m.y0, t, 1e-6) &&
        WholePixels(D(r.R) * m.xx + m.x0, rr, 1e-6) && WholePixels(D(r.B) * m.yy + m.y0, b, 1e-6)) {
      l = std::max(l, own.left);
      t = std::max(t, own.top);
      rr = std::min(rr, own.right);
      b = std::min(b, own.bottom);
      if (l >= rr || t >= b) return;
      cairo_surface_flush(own.target);
      unsigned char* data = cairo_image_surface_get_data(own.target);
      const int stride = cairo_image_surface_get_stride(own.target);
      const std::uint32_t pixel = OwnPixel(c, alpha);
      for (int y = t; y < b; ++y)
        BlendColour(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + l, rr - l, pixel,
                    own.opaque);
      cairo_surface_mark_dirty_rectangle(own.target, l, t, rr - l, b - t);
      return;
    }
  }
  cairo_rectangle(mCr, D(r.L), D(r.T), D(r.W()), D(r.H()));
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::DrawRect(const IColor& c, const IRECT& r, float alpha, float thickness) {
  FlushLines();
  NewPath();
  cairo_rectangle(mCr, D(r.L), D(r.T), D(r.W()), D(r.H()));
  Source(c, alpha);
  Stroke(thickness);
}

void CairoCanvas::RoundRectPath(const IRECT& r, float radius) {
  NewPath();
  const double rad = std::clamp(static_cast<double>(radius), 0.0, 0.5 * std::min(D(r.W()), D(r.H())));
  if (rad <= 0.0) {
    cairo_rectangle(mCr, D(r.L), D(r.T), D(r.W()), D(r.H()));
    return;
  }
  const double pi = std::numbers::pi;
  cairo_new_sub_path(mCr);
  cairo_arc(mCr, D(r.R) - rad, D(r.T) + rad, rad, -0.5 * pi, 0.0);
  cairo_arc(mCr, D(r.R) - rad, D(r.B) - rad, rad, 0.0, 0.5 * pi);
  cairo_arc(mCr, D(r.L) + rad, D(r.B) - rad, rad, 0.5 * pi, pi);
  cairo_arc(mCr, D(r.L) + rad, D(r.T) + rad, rad, pi, 1.5 * pi);
  cairo_close_path(mCr);
}

void CairoCanvas::FillRoundRect(const IColor& c, const IRECT& r, float radius, float alpha) {
  FlushLines();
  if (OutsideClip(D(r.L), D(r.T), D(r.R), D(r.B))) return;
  // Badges, pills and tracks recur at the same places: their coverage comes from a mask made
  // once, as for texts.
  if (radius > 0.0f && mFonts.TextMaskCacheOn()) {
    cairo_matrix_t m;
    cairo_get_matrix(mCr, &m);
    if (PlainScale(m)) {
      const double s = m.xx;
      const double dl = D(r.L) * s + m.x0;
      const double dt = D(r.T) * s + m.y0;
      const double ix = std::floor(dl);
      const double iy = std::floor(dt);
      const double fx = dl - ix;
      const double fy = dt - iy;
      std::string key(1, 'R');
      for (float v : {r.W(), r.H(), radius}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
      for (double v : {fx, fy, s}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
      int mx = 0, my = 0;
      cairo_surface_t* mask = mFonts.CoverageMask(
          std::move(key),
          [&](cairo_t* cr) {
            // The same path the fill below would make, moved to the mask's whole-pixel origin.
            cairo_t* keep = mCr;
            mCr = cr;
            cairo_save(cr);
            cairo_matrix_t shifted = m;
            shifted.x0 -= ix;
            shifted.y0 -= iy;
            cairo_set_matrix(cr, &shifted);
            RoundRectPath(r, radius);
            cairo_restore(cr);
            mCr = keep;
          },
          mx, my);
      if (PutMask(mask, ix + mx, iy + my, m, c, alpha)) return;
    }
  }
  RoundRectPath(r, radius);
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::DrawRoundRect(const IColor& c, const IRECT& r, float radius, float alpha, float thickness) {
  FlushLines();
  const double half = 0.5 * D(thickness);
  if (OutsideClip(D(r.L) - half, D(r.T) - half, D(r.R) + half, D(r.B) + half)) return;
  RoundRectPath(r, radius);
  Source(c, alpha);
  Stroke(thickness);
}

void CairoCanvas::FillEllipse(const IColor& c, const IRECT& r, float alpha) {
  FlushLines();
  if (r.Empty() || OutsideClip(D(r.L), D(r.T), D(r.R), D(r.B))) return;
  NewPath();
  cairo_save(mCr);
  cairo_translate(mCr, D(r.MW()), D(r.MH()));
  cairo_scale(mCr, 0.5 * D(r.W()), 0.5 * D(r.H()));
  cairo_arc(mCr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  cairo_restore(mCr);
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::DrawEllipse(const IColor& c, const IRECT& r, float alpha, float thickness) {
  FlushLines();
  const double half = 0.5 * D(thickness);
  if (r.Empty() || OutsideClip(D(r.L) - half, D(r.T) - half, D(r.R) + half, D(r.B) + half)) return;
  NewPath();
  cairo_save(mCr);
  cairo_translate(mCr, D(r.MW()), D(r.MH()));
  cairo_scale(mCr, 0.5 * D(r.W()), 0.5 * D(r.H()));
  cairo_arc(mCr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  cairo_restore(mCr);  // stroke width in unscaled units
  Source(c, alpha);
  Stroke(thickness);
}

void CairoCanvas::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                               float alpha) {
  FlushLines();
  NewPath();
  cairo_move_to(mCr, x1, y1);
  cairo_line_to(mCr, x2, y2);
  cairo_line_to(mCr, x3, y3);
  cairo_close_path(mCr);
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float alpha, float thickness) {
  // Lines of one colour and width drawn one after another (the dashes of a dashed curve, the
  // dots of a dotted line, a grid) are stroked a few paths at a time when the next call is
  // anything else. Lines in one path share no pixel, so each pixel gets what it would get from
  // strokes of its own: where two lines meet, they go into different paths and blend twice as
  // before.
  if (!mLines || !(c == mLineColour) || alpha != mLineAlpha || thickness != mLineThickness) {
    FlushLines();
    mLines = true;
    mLineColour = c;
    mLineAlpha = alpha;
    mLineThickness = thickness;
  }
  // The stroke's reach (half its width, butt caps) and one device pixel for anti-aliasing.
  const float reach = 0.5f * thickness + 1.0f / mScale;
  const IRECT box(std::min(x1, x2) - reach, std::min(y1, y2) - reach, std::max(x1, x2) + reach,
                  std::max(y1, y2) + reach);
  for (LineBatch& batch : mLineBatches) {
    // A short path keeps the search for a shared pixel short.
    if (batch.boxes.size() >= kLinesPerPath) continue;
    bool apart = true;
    for (const IRECT& other : batch.boxes) {
      if (box.L < other.R && other.L < box.R && box.T < other.B && other.T < box.B) {
        apart = false;
        break;
      }
    }
    if (!apart) continue;
    batch.boxes.push_back(box);
    batch.ends.insert(batch.ends.end(), {x1, y1, x2, y2});
    return;
  }
  // Every path has a line that meets this one: those go first.
  FlushLines();
  mLines = true;
  mLineBatches[0].boxes.push_back(box);
  mLineBatches[0].ends.insert(mLineBatches[0].ends.end(), {x1, y1, x2, y2});
}

void CairoCanvas::DrawLines(const IColor& c, const std::vector<float>& ends, float alpha, float thickness) {
  FlushLines();
  cairo_matrix_t m;
  cairo_get_matrix(mCr, &m);
  // Dotted lines stand where they are while the curves under them change: their coverage
  // comes from a mask made once, as for texts.
  if (ends.size() >= 4 && mFonts.TextMaskCacheOn() && PlainScale(m)) {
    const double s = m.xx;
    const double dl = D(ends[0]) * s + m.x0;
    const double dt = D(ends[1]) * s + m.y0;
    const double ix = std::floor(dl);
    const double iy = std::floor(dt);
    std::string key(1, 'L');
    key.reserve(1 + 3 * sizeof(double) + sizeof(float) * (1 + ends.size()));
    for (double v : {dl - ix, dt - iy, s}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
    key.append(reinterpret_cast<const char*>(&thickness), sizeof thickness);
    for (size_t i = 0; i < ends.size(); ++i) {
      const float v = ends[i] - ends[i & 1];
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // In device pixels from (ix, iy): the lines' ends, out by half the width and a pixel.
    const double reach = 0.5 * D(thickness) * s + 1.0;
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (size_t i = 0; i + 1 < ends.size(); i += 2) {
      const double x = D(ends[i]) * s + m.x0 - ix;
      const double y = D(ends[i + 1]) * s + m.y0 - iy;
      x1 = std::min(x1, x - reach);
      x2 = std::max(x2, x + reach);
      y1 = std::min(y1, y - reach);
      y2 = std::max(y2, y + reach);
    }
    int mx = 0, my = 0;
    cairo_surface_t* mask = mFonts.PaintedMask(
        std::move(key), x1, y1, x2, y2,
        [&](cairo_t* cr) {
          // Each line stroked on its own, as DrawLine's paths would. The dots of a dotted
          // line share no pixel, so one mask of them all gives what their strokes give.
          cairo_matrix_t shifted = m;
          shifted.x0 -= ix;
          shifted.y0 -= iy;
          cairo_transform(cr, &shifted);
          cairo_set_line_width(cr, D(thickness));
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
          cairo_set_miter_limit(cr, 10.0);
          for (size_t i = 0; i + 3 < ends.size(); i += 4) {
            cairo_new_path(cr);
            cairo_move_to(cr, ends[i], ends[i + 1]);
            cairo_line_to(cr, ends[i + 2], ends[i + 3]);
            cairo_stroke(cr);
          }
        },
        mx, my);
    if (PutMask(mask, ix + mx, iy + my, m, c, alpha)) return;
  }
  for (size_t i = 0; i + 3 < ends.size(); i += 4)
    DrawLine(c, ends[i], ends[i + 1], ends[i + 2], ends[i + 3], alpha, thickness);
}

void CairoCanvas::FlushLines() {
  if (!mLines) return;
  mLines = false;
  for (LineBatch& batch : mLineBatches) {
    if (batch.ends.empty()) continue;
    NewPath();
    for (size_t i = 0; i + 3 < batch.ends.size(); i += 4) {
      cairo_move_to(mCr, batch.ends[i], batch.ends[i + 1]);
      cairo_line_to(mCr, batch.ends[i + 2], batch.ends[i + 3]);
    }
    Source(mLineColour, mLineAlpha);
    Stroke(mLineThickness);
    batch.boxes.clear();
    batch.ends.clear();
  }
}

void CairoCanvas::ArcPath(float cx, float cy, float r, float a1, float a2) {
  // The sweep runs from a1 to a2 in either direction. From 135 to -135 it goes 270 degrees back
  // over the top; cairo_arc would add a full turn to the end and draw the 90 degrees at the bottom
  // instead.
  if (a2 >= a1) {
    cairo_arc(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
  } else {
    cairo_arc_negative(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
  }
}

void CairoCanvas::DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha,
                          float thickness) {
  FlushLines();
  NewPath();
  ArcPath(cx, cy, r, a1, a2);
  Source(c, alpha);
  Stroke(thickness);
}

void CairoCanvas::FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float alpha) {
  FlushLines();
  NewPath();
  cairo_move_to(mCr, cx, cy);
  ArcPath(cx, cy, r, a1, a2);
  cairo_close_path(mCr);
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::NewPath() {
  cairo_new_path(mCr);
  mPath.Clear();
}

void CairoCanvas::PathClear() {
  FlushLines();
  NewPath();
}
void CairoCanvas::PathMoveTo(float x, float y) {
  FlushLines();
  mPath.subpaths.push_back({mPath.points.size(), false});
  mPath.points.push_back({D(x), D(y)});
  mPath.afterClose = false;
}
void CairoCanvas::PathLineTo(float x, float y) {
  FlushLines();
  if (mPath.subpaths.empty()) {
    PathMoveTo(x, y);
    return;
  }
  if (mPath.afterClose) {
    // As cairo does: the next subpath starts where the closed one did.
    const RasterPoint start = mPath.points[mPath.subpaths.back().begin];
    mPath.subpaths.push_back({mPath.points.size(), false});
    mPath.points.push_back(start);
    mPath.afterClose = false;
  }
  mPath.points.push_back({D(x), D(y)});
}
void CairoCanvas::PathClose() {
  FlushLines();
  if (mPath.subpaths.empty() || mPath.afterClose) return;
  mPath.subpaths.back().closed = true;
  mPath.afterClose = true;
}

void CairoCanvas::PathToCairo() {
  cairo_new_path(mCr);
  for (std::size_t s = 0; s < mPath.subpaths.size(); ++s) {
    const std::size_t begin = mPath.subpaths[s].begin;
    const std::size_t end = s + 1 < mPath.subpaths.size() ? mPath.subpaths[s + 1].begin : mPath.points.size();
    for (std::size_t i = begin; i < end; ++i) {
      if (i == begin) {
        cairo_move_to(mCr, mPath.points[i].x, mPath.points[i].y);
      } else {
        cairo_line_to(mCr, mPath.points[i].x, mPath.points[i].y);
      }
    }
    if (mPath.subpaths[s].closed) cairo_close_path(mCr);
  }
  mPath.Clear();
}

bool CairoCanvas::OwnTarget(OwnDrawing& own) const {
  if (!mRasterPaths) return false;
  cairo_surface_t* target = cairo_get_group_target(mCr);
  if (target != cairo_get_target(mCr) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  double offsetX = 0.0, offsetY = 0.0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  if (offsetX != 0.0 || offsetY != 0.0) return false;
  if (cairo_get_operator(mCr) != CAIRO_OPERATOR_OVER || cairo_get_antialias(mCr) != CAIRO_ANTIALIAS_GRAY) return false;
  cairo_matrix_t& m = own.matrix;
  cairo_get_matrix(mCr, &m);
  if (!PlainScale(m)) return false;
  // The clip SetClip set; before that, whatever the context came with, which cairo draws in.
  if (!mClipSet || mClip.Empty()) return false;
  double l = D(mClip.L) * m.xx + m.x0;
  double t = D(mClip.T) * m.yy + m.y0;
  double r = D(mClip.R) * m.xx + m.x0;
  double b = D(mClip.B) * m.yy + m.y0;
  if (!(std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b))) return false;
  // The pixels wholly inside it; `whole` when it cuts through none.
  auto near = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
  l = near(l), t = near(t), r = near(r), b = near(b);
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  own.whole = l == std::floor(l) && t == std::floor(t) && r == std::floor(r) && b == std::floor(b);
  own.target = target;
  own.opaque = format == CAIRO_FORMAT_RGB24;
  auto within = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
  own.left = within(std::ceil(l), width);
  own.top = within(std::ceil(t), height);
  own.right = std::max(own.left, within(std::floor(r), width));
  own.bottom = std::max(own.top, within(std::floor(b), height));
  return true;
}

std::uint32_t CairoCanvas::OwnPixel(const IColor& c, float alpha) {
  // The colour as cairo makes a pixel of it: 16 bits a channel, premultiplied, cut to 8.
  const double a = std::clamp(static_cast<double>(c.A) / 255.0 * static_cast<double>(alpha), 0.0, 1.0);
  auto channel = [a](double v) { return static_cast<std::uint32_t>(v * a * 65535.0 + 0.5) >> 8; };
  return (channel(1.0) << 24) | (channel(c.R / 255.0) << 16) | (channel(c.G / 255.0) << 8) | channel(c.B / 255.0);
}

bool CairoCanvas::RasterPath(const IColor& c, float alpha, float stroke) {
  OwnDrawing own;
  if (!OwnTarget(own) || !own.whole) return false;
  const cairo_matrix_t& m = own.matrix;
  const int left = own.left, top = own.top, right = own.right, bottom = own.bottom;
  cairo_surface_t* target = own.target;

  thread_local PolygonRaster raster;
  thread_local std::vector<RasterPoint> device;
  raster.Begin(left, top, right, bottom);
  for (std::size_t s = 0; s < mPath.subpaths.size(); ++s) {
    const std::size_t begin = mPath.subpaths[s].begin;
    const std::size_t end = s + 1 < mPath.subpaths.size() ? mPath.subpaths[s + 1].begin : mPath.points.size();
    device.clear();
    for (std::size_t i = begin; i < end; ++i)
      device.push_back({mPath.points[i].x * m.xx + m.x0, mPath.points[i].y * m.yy + m.y0});
    if (stroke > 0.0f) {
      AddStroke(raster, device.data(), device.size(), mPath.subpaths[s].closed, D(stroke) * m.xx,
                cairo_get_miter_limit(mCr));
    } else {
      raster.AddContour(device.data(), device.size());
    }
  }
  cairo_surface_flush(target);
  raster.Composite(cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target), OwnPixel(c, alpha),
                   own.opaque);
  if (raster.ChangedBottom() > raster.ChangedTop())
    cairo_surface_mark_dirty_rectangle(target, left, raster.ChangedTop(), right - left,
                                       raster.ChangedBottom() - raster.ChangedTop());
  mPath.Clear();
  return true;
}

void CairoCanvas::PathFill(const IColor& c, float alpha) {
  FlushLines();
  if (RasterPath(c, alpha, 0.0f)) return;
  PathToCairo();
  Source(c, alpha);
  cairo_fill(mCr);
}

void CairoCanvas::PathStroke(const IColor& c, float thickness, float alpha) {
  FlushLines();
  if (thickness > 0.0f && RasterPath(c, alpha, thickness)) return;
  PathToCairo();
  Source(c, alpha);
  Stroke(thickness);
}

bool CairoCanvas::OutsideClip(double l, double t, double r, double b) const {
  if (mClip.Empty()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(mCr, &m);
  // Only in the canvas's own user space, where the clip was set.
  if (m.xy != 0.0 || m.yx != 0.0 || m.xx != D(mScale) || m.yy != D(mScale)) return false;
  const double px = 1.0 / D(mScale);  // a device pixel of anti-aliasing
  return r + px <= D(mClip.L) || l - px >= D(mClip.R) || b + px <= D(mClip.T) || t - px >= D(mClip.B);
}

bool CairoCanvas::PutMask(cairo_surface_t* mask, double left, double top, const cairo_matrix_t& m, const IColor& c,
                          float alpha) {
  if (!mask) return false;
  OwnDrawing own;
  if (OwnTarget(own)) {
    // The mask's rows blended straight into the image, as far as they lie within the clip;
    // unless the clip cuts through a pixel of it: such a shape is filled as a path (false).
    if (!(std::fabs(left) < 1e7 && std::fabs(top) < 1e7)) return true;  // nowhere near the image
    const int x = static_cast<int>(left), y = static_cast<int>(top);
    const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
    const bool inside = x >= own.left && y >= own.top && x + w <= own.right && y + h <= own.bottom;
    if (inside || own.whole) {
      const int x0 = std::max(x, own.left), x1 = std::min(x + w, own.right);
      const int y0 = std::max(y, own.top), y1 = std::min(y + h, own.bottom);
      if (x0 >= x1 || y0 >= y1) return true;  // none of it inside
      cairo_surface_flush(own.target);
      cairo_surface_flush(mask);
      unsigned char* data = cairo_image_surface_get_data(own.target);
      const int stride = cairo_image_surface_get_stride(own.target);
      const unsigned char* coverage = cairo_image_surface_get_data(mask);
      const int maskStride = cairo_image_surface_get_stride(mask);
      const std::uint32_t pixel = OwnPixel(c, alpha);
      for (int row = y0; row < y1; ++row) {
        BlendCoverage(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride) + x0,
                      coverage + static_cast<std::ptrdiff_t>(row - y) * maskStride + (x0 - x), x1 - x0, pixel,
                      own.opaque);
      }
      cairo_surface_mark_dirty_rectangle(own.target, x0, y0, x1 - x0, y1 - y0);
      return true;
    }
  }
  if (!MaskInsideClip(left, top, mask, m)) return false;
  Source(c, alpha);
  cairo_save(mCr);
  cairo_identity_matrix(mCr);
  cairo_mask_surface(mCr, mask, left, top);
  cairo_restore(mCr);
  return true;
}

bool CairoCanvas::MaskInsideClip(double left, double top, cairo_surface_t* mask, const cairo_matrix_t& m) const {
  // Where the clip cuts through a pixel, cairo weighs a path's coverage there otherwise than a
  // mask's; such a shape is filled as a path, so the pixels stay the same.
  const double s = m.xx;
  return mClip.Empty() || (left >= std::ceil(D(mClip.L) * s + m.x0) && top >= std::ceil(D(mClip.T) * s + m.y0) &&
                           left + cairo_image_surface_get_width(mask) <= std::floor(D(mClip.R) * s + m.x0) &&
                           top + cairo_image_surface_get_height(mask) <= std::floor(D(mClip.B) * s + m.y0));
}

void CairoCanvas::DrawText(const IText& text, std::string_view utf8, const IRECT& r) {
  FlushLines();
  if (utf8.empty() || !mFonts.LayoutText(text, utf8, mLayout) || mLayout.glyphs.empty()) return;
  double x = D(r.L);
  if (text.mAlign == EAlign::Center)
    x = D(r.MW()) - 0.5 * mLayout.width;
  else if (text.mAlign == EAlign::Far)
    x = D(r.R) - mLayout.width;
  const double size = text.mSize;
  double baseline = D(r.MH()) + size * 0.5 * (mLayout.ascent + mLayout.descent);
  if (text.mVAlign == EVAlign::Top)
    baseline = D(r.T) + size * mLayout.ascent;
  else if (text.mVAlign == EVAlign::Bottom)
    baseline = D(r.B) + size * mLayout.descent;
  // A text beside the clip (one of a control drawn only where a neighbour's region overlaps
  // it) is left out; its outlines would be made for nothing. Its ink lies well within one em
  // of its advance box.
  if (OutsideClip(x - size, baseline - 2.0 * size, x + mLayout.width + size, baseline + size)) return;
  Source(text.mFGColor, 1.0f);
  // Under a plain scale and move, the text's coverage comes from a mask made once for its
  // position within a pixel; anything else fills the outlines.
  cairo_matrix_t m;
  cairo_get_matrix(mCr, &m);
  if (mFonts.TextMaskCacheOn() && PlainScale(m)) {
    double dx = x;
    double dy = baseline;
    cairo_user_to_device(mCr, &dx, &dy);
    const double ix = std::floor(dx);
    const double iy = std::floor(dy);
    int mx = 0, my = 0;
    cairo_surface_t* mask = mFonts.TextMask(utf8, mLayout, m.xx, dx - ix, dy - iy, mx, my);
    if (PutMask(mask, ix + mx, iy + my, m, text.mFGColor, 1.0f)) return;
  }
  NewPath();
  mFonts.AppendGlyphPaths(mCr, mLayout, x, baseline);
  cairo_fill(mCr);
}

void CairoCanvas::DrawSVG(const ISVG& svg, const IRECT& r, float alpha) {
  FlushLines();
  NewPath();
  RenderSVG(svg, mCr, r, alpha);
}

namespace {

class CairoPixelCopy final : public PixelCopy {
 public:
  CairoPixelCopy(cairo_surface_t* s, int px, int py, float sc, cairo_format_t f)
      : surface(s), x(px), y(py), scale(sc), format(f) {}
  ~CairoPixelCopy() override { cairo_surface_destroy(surface); }
  CairoPixelCopy(const CairoPixelCopy&) = delete;
  CairoPixelCopy& operator=(const CairoPixelCopy&) = delete;
  cairo_surface_t* surface;
  int x;
  int y;
  float scale;
  cairo_format_t format;
};

}  // namespace

std::shared_ptr<PixelCopy> CairoCanvas::CopyPixels(const IRECT& r, std::shared_ptr<PixelCopy> reuse) {
  FlushLines();
  cairo_surface_t* target = cairo_get_target(mCr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  cairo_matrix_t m;
  cairo_get_matrix(mCr, &m);
  if (m.xy != 0.0 || m.yx != 0.0 || m.xx != m.yy) return nullptr;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!WholePixels(D(r.L) * m.xx + m.x0, x0) || !WholePixels(D(r.T) * m.yy + m.y0, y0) ||
      !WholePixels(D(r.R) * m.xx + m.x0, x1) || !WholePixels(D(r.B) * m.yy + m.y0, y1))
    return nullptr;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, cairo_image_surface_get_width(target));
  y1 = std::min(y1, cairo_image_surface_get_height(target));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
  // An earlier copy of the same size is filled again: a new one would be a fresh block of
  // memory, mapped page by page as it is first written.
  std::shared_ptr<CairoPixelCopy> copy = std::dynamic_pointer_cast<CairoPixelCopy>(reuse);
  reuse.reset();
  if (!copy || copy.use_count() != 1 || copy->format != format ||
      cairo_image_surface_get_width(copy->surface) != x1 - x0 ||
      cairo_image_surface_get_height(copy->surface) != y1 - y0) {
    cairo_surface_t* surface = cairo_image_surface_create(format, x1 - x0, y1 - y0);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    copy = std::make_shared<CairoPixelCopy>(surface, x0, y0, mScale, format);
  }
  copy->x = x0;
  copy->y = y0;
  copy->scale = mScale;
  cairo_surface_flush(target);
  cairo_surface_flush(copy->surface);
  const unsigned char* from = cairo_image_surface_get_data(target);
  unsigned char* to = cairo_image_surface_get_data(copy->surface);
  const int fromStride = cairo_image_surface_get_stride(target);
  const int toStride = cairo_image_surface_get_stride(copy->surface);
  const auto rowBytes = static_cast<size_t>(x1 - x0) * 4;  // both formats: 32 bits a pixel
  for (int y = y0; y < y1; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y - y0) * toStride, from + static_cast<ptrdiff_t>(y) * fromStride + x0 * 4,
                rowBytes);
  cairo_surface_mark_dirty(copy->surface);
  return copy;
}

bool CairoCanvas::PastePixels(const PixelCopy& copy) {
  const auto* c = dynamic_cast<const CairoPixelCopy*>(&copy);
  cairo_surface_t* target = cairo_get_target(mCr);
  if (!c || c->scale != mScale || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != c->format)
    return false;
  FlushLines();
  OwnDrawing own;
  const int w = cairo_image_surface_get_width(c->surface), h = cairo_image_surface_get_height(c->surface);
  if (OwnTarget(own) && c->x >= own.left && c->y >= own.top && c->x + w <= own.right && c->y + h <= own.bottom) {
    // Wholly inside the clip: the rows copied back.
    cairo_surface_flush(own.target);
    cairo_surface_flush(c->surface);
    unsigned char* to = cairo_image_surface_get_data(own.target);
    const unsigned char* from = cairo_image_surface_get_data(c->surface);
    const int toStride = cairo_image_surface_get_stride(own.target);
    const int fromStride = cairo_image_surface_get_stride(c->surface);
    for (int y = 0; y < h; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(c->y + y) * toStride + static_cast<std::ptrdiff_t>(c->x) * 4,
                  from + static_cast<std::ptrdiff_t>(y) * fromStride, static_cast<std::size_t>(w) * 4);
    cairo_surface_mark_dirty_rectangle(own.target, c->x, c->y, w, h);
    return true;
  }
  cairo_save(mCr);
  cairo_identity_matrix(mCr);
  NewPath();
  cairo_rectangle(mCr, c->x, c->y, cairo_image_surface_get_width(c->surface),
                  cairo_image_surface_get_height(c->surface));
  cairo_set_operator(mCr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(mCr, c->surface, c->x, c->y);
  cairo_fill(mCr);
  cairo_restore(mCr);
  return true;
}

}  // namespace iplug::igraphics
