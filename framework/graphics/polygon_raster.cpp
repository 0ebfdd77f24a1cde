#include "framework/graphics/polygon_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace iplug::igraphics {

namespace {

// Every channel of a pixel times a / 255, rounded as pixman rounds it ((t + t / 256) / 256 with
// t = x a + 128): two channels a multiply, each in a 16-bit lane of its own (no lane overflows
// into the next).
inline std::uint32_t MulPixel(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0x00ff00ffu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  std::uint32_t ag = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ag;
}

// The source colour scaled by a coverage, channel by channel.
inline std::uint32_t Scaled(std::uint32_t s, std::uint32_t m) {
  return m == 255u ? s : MulPixel(s, m);
}

// One pixel under the (scaled, premultiplied) source. A channel of the source is never above
// its alpha, so no sum carries into the next channel.
inline std::uint32_t OverPixel(std::uint32_t s, std::uint32_t d, std::uint32_t alpha) {
  return (s + MulPixel(d, 255u - (s >> 24))) | alpha;
}

#if defined(__SSE2__)
// a x b / 255, rounded as MulPixel rounds, in 16-bit lanes.
inline __m128i Mul255x8(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// The ceiling of a value at or above 0.
inline int CeilOf(double v) {
  const int i = static_cast<int>(v);
  return i + (static_cast<double>(i) < v ? 1 : 0);
}

inline std::uint32_t CoverageByte(float sum) {
  const float c = std::min(std::fabs(sum), 1.0f);
  return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

}  // namespace

// `n` pixels under the (scaled, premultiplied) source: d = s + d x (255 - source alpha) / 255,
// channel by channel, with the same rounding four pixels at a time as one by one.
void BlendColour(std::uint32_t* p, int n, std::uint32_t s, bool opaque) {
  const std::uint32_t sa = s >> 24;
  if (sa == 0u && s == 0u) return;
  if (sa == 255u) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(s));
    for (; i + 8 <= n; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    }
#endif
    for (; i < n; ++i) p[i] = s;
    return;
  }
  const std::uint32_t ia = 255u - sa;
  const std::uint32_t alpha = opaque ? 0xff000000u : 0u;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i scale = _mm_set1_epi16(static_cast<short>(ia));
  const __m128i source = _mm_set1_epi32(static_cast<int>(s));
  const __m128i full = _mm_set1_epi32(static_cast<int>(alpha));
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = Mul255x8(_mm_unpacklo_epi8(d, zero), scale);
    const __m128i hi = Mul255x8(_mm_unpackhi_epi8(d, zero), scale);
    const __m128i r = _mm_or_si128(_mm_add_epi8(_mm_packus_epi16(lo, hi), source), full);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), r);
  }
#endif
  for (; i < n; ++i) p[i] = OverPixel(s, p[i], alpha);
}

void BlendCoverage(std::uint32_t* p, const unsigned char* coverage, int n, std::uint32_t s, bool opaque) {
  const std::uint32_t alpha = opaque ? 0xff000000u : 0u;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff = _mm_set1_epi16(255);
  const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
  const __m128i full = _mm_set1_epi32(static_cast<int>(alpha));
  for (; i + 4 <= n; i += 4) {
    int m4 = 0;
    std::memcpy(&m4, coverage + i, 4);
    if (m4 == 0) continue;
    // Each pixel's coverage in its four channels, two pixels a register.
    __m128i m = _mm_cvtsi32_si128(m4);
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    const __m128i slo = Mul255x8(source, _mm_unpacklo_epi8(m, zero));
    const __m128i shi = Mul255x8(source, _mm_unpackhi_epi8(m, zero));
    const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = _mm_add_epi16(slo, Mul255x8(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(ff, alo)));
    const __m128i hi = _mm_add_epi16(shi, Mul255x8(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(ff, ahi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(_mm_packus_epi16(lo, hi), full));
  }
#endif
  for (; i < n; ++i) {
    if (coverage[i] != 0u) p[i] = OverPixel(Scaled(s, coverage[i]), p[i], alpha);
  }
}

void PolygonRaster::Begin(int left, int top, int right, int bottom) {
  // A shape begun and never composited leaves cells behind: clear them first.
  for (int row = mFirstRow; row <= mLastRow; ++row) {
    int& first = mRowFirst[static_cast<std::size_t>(row)];
    int& last = mRowLast[static_cast<std::size_t>(row)];
    float* cells = mCells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mStride);
    for (int i = first; i <= last; ++i) cells[i] = 0.0f;
    first = 0;
    last = -1;
    std::fill_n(mBlocks.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mBlockWords), mBlockWords,
                std::uint64_t{0});
  }
  mLeft = left;
  mTop = top;
  mWidth = std::max(0, right - left);
  mHeight = std::max(0, bottom - top);
  mStride = mWidth + 2;
  mBlockWords = ((mStride >> kBlockShift) >> 6) + 1;
  const std::size_t words = static_cast<std::size_t>(mBlockWords) * static_cast<std::size_t>(mHeight);
  if (mBlocks.size() < words) mBlocks.assign(words, 0u);
  const std::size_t cells = static_cast<std::size_t>(mStride) * static_cast<std::size_t>(mHeight);
  // Composite leaves the cells clear; only a larger clip needs more of them.
  if (mCells.size() < cells) mCells.assign(cells, 0.0f);
  if (mRowFirst.size() < static_cast<std::size_t>(mHeight)) {
    mRowFirst.assign(static_cast<std::size_t>(mHeight), 0);
    mRowLast.assign(static_cast<std::size_t>(mHeight), -1);
  }
  mFirstRow = mHeight;
  mLastRow = -1;
}

void PolygonRaster::AddContour(const RasterPoint* points, std::size_t count) {
  if (count < 3 || mWidth == 0 || mHeight == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    const RasterPoint& a = points[i];
    const RasterPoint& b = points[i + 1 == count ? 0 : i + 1];
    AddEdge(a.x - mLeft, a.y - mTop, b.x - mLeft, b.y - mTop);
  }
}

void PolygonRaster::AddEdge(double x0, double y0, double x1, double y1) {
  // Nothing here is a sensible pixel position beyond a billion: such an edge (and one that does
  // not rise a trillionth of a pixel, which covers nothing) is left out, so that no slope or
  // position below can overflow.
  constexpr double kFar = 1e9;
  if (!(std::fabs(x0) <= kFar && std::fabs(y0) <= kFar && std::fabs(x1) <= kFar && std::fabs(y1) <= kFar)) return;
  if (std::fabs(y1 - y0) < 1e-12) return;
  float dir = 1.0f;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0f;
  }
  const double h = mHeight;
  if (y1 <= 0.0 || y0 >= h) return;
  // Within the clip's rows.
  const double dxdy = (x1 - x0) / (y1 - y0);
  if (y0 < 0.0) {
    x0 -= y0 * dxdy;
    y0 = 0.0;
  }
  if (y1 > h) {
    x1 -= (y1 - h) * dxdy;
    y1 = h;
  }
  if (!(y1 > y0)) return;
  // Within its columns: what lies left of the clip covers all of every pixel of the row, as a
  // vertical edge on the clip's left side would; what lies right of it covers none of them.
  const double w = mWidth;
  if (x0 >= 0.0 && x1 >= 0.0 && x0 <= w && x1 <= w) {
    AddInsideEdge(x0, y0, x1, y1, dir);
    return;
  }
  auto yAt = [&](double x) { return std::clamp(y0 + (x - x0) / (x1 - x0) * (y1 - y0), y0, y1); };
  double cuts[4] = {y0, y0, y0, y1};
  int n = 1;
  if ((x0 < 0.0) != (x1 < 0.0) && x0 != x1) cuts[n++] = yAt(0.0);
  if ((x0 > w) != (x1 > w) && x0 != x1) cuts[n++] = yAt(w);
  cuts[n++] = y1;
  std::sort(cuts, cuts + n);
  for (int i = 0; i + 1 < n; ++i) {
    const double ya = cuts[i], yb = cuts[i + 1];
    if (!(yb > ya)) continue;
    const double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
    const double xm = 0.5 * (xa + xb);
    if (xm >= w) continue;
    if (xm <= 0.0) {
      AddInsideEdge(0.0, ya, 0.0, yb, dir);
    } else {
      AddInsideEdge(std::clamp(xa, 0.0, w), ya, std::clamp(xb, 0.0, w), yb, dir);
    }
  }
}

void PolygonRaster::Touch(int row, int first, int last) {
  int& f = mRowFirst[static_cast<std::size_t>(row)];
  int& l = mRowLast[static_cast<std::size_t>(row)];
  if (l < f) {
    f = first;
    l = last;
  } else {
    f = std::min(f, first);
    l = std::max(l, last);
  }
  std::uint64_t* blocks = mBlocks.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mBlockWords);
  for (int b = first >> kBlockShift; b <= last >> kBlockShift; ++b) blocks[b >> 6] |= std::uint64_t{1} << (b & 63);
  mFirstRow = std::min(mFirstRow, row);
  mLastRow = std::max(mLastRow, row);
}

void PolygonRaster::AddInsideEdge(double x0, double y0, double x1, double y1, float dir) {
  const double dxdy = (x1 - x0) / (y1 - y0);
  // Everything here is at or right of 0 and below the clip's top: a cut to int is the floor.
  const int firstRow = std::clamp(static_cast<int>(y0), 0, mHeight - 1);
  const int lastRow = std::clamp(CeilOf(y1) - 1, 0, mHeight - 1);
  double x = x0;
  for (int row = firstRow; row <= lastRow; ++row) {
    const double top = std::max(static_cast<double>(row), y0);
    const double bottom = std::min(static_cast<double>(row) + 1.0, y1);
    if (!(bottom > top)) continue;
    const double dy = bottom - top;
    const double xNext = row == lastRow ? x1 : x + dxdy * dy;
    const float d = static_cast<float>(dy) * dir;
    // Within the columns, whatever the rounding of a steep edge's steps.
    const double w = mWidth;
    const double xa = std::clamp(std::min(x, xNext), 0.0, w), xb = std::clamp(std::max(x, xNext), 0.0, w);
    float* cells = mCells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mStride);
    const double xaFloor = static_cast<double>(static_cast<int>(xa));
    const int ia = static_cast<int>(xaFloor);
    const int ib = CeilOf(xb);
    if (ib <= ia + 1) {
      // Within one pixel: the part of it right of the edge's middle, and all of the next ones.
      const float right = static_cast<float>(0.5 * (xa + xb) - xaFloor);
      cells[ia] += d - d * right;
      cells[ia + 1] += d * right;
      Touch(row, ia, ia + 1);
    } else {
      // Across several: the coverage rises linearly from xa to xb, one 1/(xb - xa) per pixel,
      // with the partial areas of the first and the last pixel.
      const double s = 1.0 / (xb - xa);
      const double fa = xa - xaFloor;
      const double a0 = 0.5 * s * (1.0 - fa) * (1.0 - fa);
      const double fb = xb - ib + 1.0;
      const double am = 0.5 * s * fb * fb;
      cells[ia] += d * static_cast<float>(a0);
      if (ib == ia + 2) {
        cells[ia + 1] += d * static_cast<float>(1.0 - a0 - am);
      } else {
        const double a1 = s * (1.5 - fa);
        cells[ia + 1] += d * static_cast<float>(a1 - a0);
        const float step = d * static_cast<float>(s);
        for (int i = ia + 2; i < ib - 1; ++i) cells[i] += step;
        const double a2 = a1 + (ib - ia - 3) * s;
        cells[ib - 1] += d * static_cast<float>(1.0 - a2 - am);
      }
      cells[ib] += d * static_cast<float>(am);
      Touch(row, ia, ib);
    }
    x = xNext;
  }
}

void PolygonRaster::Composite(unsigned char* data, int stride, std::uint32_t premultiplied, bool opaque) {
  mChangedTop = mChangedBottom = 0;
  if (mLastRow < mFirstRow) return;
  const std::uint32_t opaqueAlpha = opaque ? 0xff000000u : 0u;
  bool any = false;
  for (int row = mFirstRow; row <= mLastRow; ++row) {
    int& first = mRowFirst[static_cast<std::size_t>(row)];
    int& last = mRowLast[static_cast<std::size_t>(row)];
    if (last < first) continue;
    float* cells = mCells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mStride);
    std::uint64_t* blocks = mBlocks.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mBlockWords);
    auto* pixels = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(mTop + row) * stride) + mLeft;
    // Pixels of one coverage in a row go together: one blend for the inside of an area.
    int runStart = 0;
    std::uint32_t runCoverage = 0u;
    bool changed = false;
    auto flush = [&](int end) {
      end = std::min(end, mWidth);
      if (runCoverage != 0u && end > runStart) {
        const std::uint32_t source = Scaled(premultiplied, runCoverage);
        if (end - runStart < 4) {
          // An edge's pixel or two: no setting up of four at a time.
          for (int i = runStart; i < end; ++i) pixels[i] = OverPixel(source, pixels[i], opaqueAlpha);
        } else {
          BlendColour(pixels + runStart, end - runStart, source, opaque);
        }
        changed = true;
      }
    };
    auto put = [&](int i, std::uint32_t m) {
      if (m == runCoverage) return;
      flush(i);
      runStart = i;
      runCoverage = m;
    };
    float sum = 0.0f;
    runStart = first;
    for (int b = first >> kBlockShift; b <= last >> kBlockShift; ++b) {
      const int begin = std::max(b << kBlockShift, first);
      const int end = std::min((b + 1) << kBlockShift, last + 1);
      std::uint64_t& word = blocks[b >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (b & 63);
      if (!(word & bit)) {
        // No edge in this block: the coverage holds across it.
        put(begin, CoverageByte(sum));
        continue;
      }
      word &= ~bit;
      for (int i = begin; i < end; ++i) {
        sum += cells[i];
        cells[i] = 0.0f;
        put(i, CoverageByte(sum));
      }
    }
    // A shape that goes on past the clip's right side covers the rest of the row.
    put(last + 1, CoverageByte(sum));
    flush(mWidth);
    first = 0;
    last = -1;
    if (!changed) continue;
    if (!any) mChangedTop = row;
    mChangedBottom = row + 1;
    any = true;
  }
  mFirstRow = mHeight;
  mLastRow = -1;
}

namespace {

struct Vec {
  double x, y;
};

// A square root, not hypot: correctly rounded on every system, so that both draw the same.
double Distance(const RasterPoint& a, const RasterPoint& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

// The outline of one side of a stroke: `side` +1 follows the left normal, -1 the right.
// Appends the points of the side's join at vertex p between unit directions a (in) and b (out),
// lengths la, lb of the two segments.
void Join(std::vector<RasterPoint>& out, const RasterPoint& p, Vec a, Vec b, double la, double lb, double side,
          double hw, double miterLimit) {
  const Vec na{-a.y * side, a.x * side};
  const Vec nb{-b.y * side, b.x * side};
  const RasterPoint pa{p.x + hw * na.x, p.y + hw * na.y};
  const RasterPoint pb{p.x + hw * nb.x, p.y + hw * nb.y};
  const double cross = (a.x * b.y - a.y * b.x) * side;
  const double dot = a.x * b.x + a.y * b.y;
  if (std::fabs(cross) < 1e-12 && dot > 0.0) {
    out.push_back(pa);
    return;
  }
  // The two offset lines meet at p + hw (na + nb) / (1 + a.b).
  const double k = 1.0 + dot;
  if (cross > 0.0) {
    // The inner side: the outline turns where the two offset lines cross, when that lies
    // within both segments; else through the vertex itself (the shapes overlap there).
    const double along = k > 1e-12 ? hw * std::fabs(cross) / k : 0.0;  // hw tan(angle / 2)
    if (k > 1e-12 && along <= 0.5 * std::min(la, lb)) {
      out.push_back({p.x + hw * (na.x + nb.x) / k, p.y + hw * (na.y + nb.y) / k});
    } else {
      out.push_back(pa);
      out.push_back(p);
      out.push_back(pb);
    }
    return;
  }
  // The outer side: a miter within the limit, else a bevel.
  if (2.0 <= miterLimit * miterLimit * k) {
    out.push_back({p.x + hw * (na.x + nb.x) / k, p.y + hw * (na.y + nb.y) / k});
  } else {
    out.push_back(pa);
    out.push_back(pb);
  }
}

}  // namespace

void AddStroke(PolygonRaster& raster, const RasterPoint* points, std::size_t count, bool closed, double width,
               double miterLimit) {
  if (!(width > 0.0) || !std::isfinite(width)) return;
  thread_local std::vector<RasterPoint> p;
  thread_local std::vector<Vec> dir;
  thread_local std::vector<double> len;
  thread_local std::vector<RasterPoint> outline;
  p.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (!p.empty() && Distance(points[i], p.back()) < 1e-9) continue;
    p.push_back(points[i]);
  }
  if (closed && p.size() > 1 && Distance(p.front(), p.back()) < 1e-9) p.pop_back();
  if (p.size() < 2) return;
  const std::size_t n = p.size();
  const std::size_t segments = closed ? n : n - 1;
  dir.resize(segments);
  len.resize(segments);
  for (std::size_t i = 0; i < segments; ++i) {
    const RasterPoint& a = p[i];
    const RasterPoint& b = p[(i + 1) % n];
    len[i] = Distance(a, b);
    dir[i] = {(b.x - a.x) / len[i], (b.y - a.y) / len[i]};
  }
  const double hw = 0.5 * width;
  auto offset = [&](const RasterPoint& q, const Vec& d, double side) {
    return RasterPoint{q.x - d.y * side * hw, q.y + d.x * side * hw};
  };
  if (!closed) {
    // Along the left side, back along the right; the butt caps close it at both ends.
    outline.clear();
    outline.push_back(offset(p[0], dir[0], 1.0));
    for (std::size_t i = 1; i + 1 < n; ++i)
      Join(outline, p[i], dir[i - 1], dir[i], len[i - 1], len[i], 1.0, hw, miterLimit);
    outline.push_back(offset(p[n - 1], dir[segments - 1], 1.0));
    outline.push_back(offset(p[n - 1], dir[segments - 1], -1.0));
    for (std::size_t i = n - 2; i >= 1; --i) {
      // Backwards the directions turn round and the right side is the left one.
      Join(outline, p[i], {-dir[i].x, -dir[i].y}, {-dir[i - 1].x, -dir[i - 1].y}, len[i], len[i - 1], 1.0, hw,
           miterLimit);
    }
    outline.push_back(offset(p[0], dir[0], -1.0));
    raster.AddContour(outline.data(), outline.size());
    return;
  }
  // A closed line: its two sides are loops of their own, the inner one the other way round.
  for (double side : {1.0, -1.0}) {
    outline.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t in = (i + segments - 1) % segments;
      Join(outline, p[i], dir[in], dir[i], len[in], len[i], side, hw, miterLimit);
    }
    if (side < 0.0) std::reverse(outline.begin(), outline.end());
    raster.AddContour(outline.data(), outline.size());
  }
}

}  // namespace iplug::igraphics
