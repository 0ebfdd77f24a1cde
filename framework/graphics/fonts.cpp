#include "framework/graphics/fonts.h"

#include <cmath>
#include <functional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "framework/graphics/text_entry.h"

namespace iplug::igraphics {

// A failed initialisation leaves `lib` null, which Load checks before using it.
struct FontManager::Library {
  FT_Library lib = nullptr;
  Library() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

// Owns the FreeType face and the cached cairo paths. The metric defaults are replaced in Load
// before a font is registered.
struct FontManager::Font {
  FT_Face face = nullptr;
  double unitsPerEm = 2048.0;
  double ascender = 1900.0;
  double descender = -500.0;
  std::unordered_map<char32_t, unsigned> charToGlyph;
  std::unordered_map<unsigned, double> advances;  // font units
  std::unordered_map<unsigned, cairo_path_t*> paths;

  ~Font() {
    for (auto& [index, path] : paths) cairo_path_destroy(path);
    if (face) FT_Done_Face(face);
  }
};

// The tiny surface is never painted; cairo just needs one to build a path. Its matrix stays the
// identity, so paths copied from it keep font units.
FontManager::FontManager() : mLib(std::make_unique<Library>()) {
  mScratchSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  mScratch = cairo_create(mScratchSurface);
}

FontManager::~FontManager() {
  ClearMasks();
  if (mMaskScratch) cairo_destroy(mMaskScratch);
  mFonts.clear();  // faces before the library
  cairo_destroy(mScratch);
  cairo_surface_destroy(mScratchSurface);
}

// FreeType reads from `data` without copying it, so the bytes must outlive the font. An ID that is
// already loaded returns true and ignores the new data, and a failure registers nothing.
bool FontManager::Load(std::string_view fontID, const unsigned char* data, size_t size) {
  if (Find(fontID)) return true;
  if (!mLib->lib || !data || size == 0) return false;
  auto font = std::make_unique<Font>();
  if (FT_New_Memory_Face(mLib->lib, data, static_cast<FT_Long>(size), 0, &font->face) != 0) {
    font->face = nullptr;
    return false;
  }
  FT_Face f = font->face;
  // Outlines need a scalable face, and LayoutText divides by the em size and the
  // ascender-descender height, so neither may be zero.
  if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0 || f->ascender - f->descender <= 0) return false;
  FT_Select_Charmap(f, FT_ENCODING_UNICODE);
  font->unitsPerEm = f->units_per_EM;
  font->ascender = f->ascender;
  font->descender = f->descender;
  // The raw pointer stays valid after the move below, since only ownership changes hands. The
  // first entry serves as the fallback font.
  mOrder.push_back(font.get());
  mFonts.emplace(std::string(fontID), std::move(font));
  return true;
}

bool FontManager::Has(std::string_view fontID) const {
  return mFonts.find(fontID) != mFonts.end();
}

FontManager::Font* FontManager::Find(std::string_view fontID) {
  auto it = mFonts.find(fontID);
  return it == mFonts.end() ? nullptr : it->second.get();
}

// Returns false only when no font is loaded. Empty text gives true with no glyphs and width 0, and
// leaves the em size, ascent and descent in `out` untouched.
bool FontManager::LayoutText(const IText& text, std::string_view utf8, Layout& out) {
  out.glyphs.clear();
  out.width = 0.0;
  Font* font = Find(text.mFont);
  if (!font && !mOrder.empty()) font = mOrder.front();
  out.font = font;
  if (!font || utf8.empty()) return font != nullptr;
  const double height = font->ascender - font->descender;
  // The text size means the height from ascender to descender, not the em. With 2048 units per em,
  // ascender 1900 and descender -500, the height is 2400, so size 24 gives an em of 24 * 2048 /
  // 2400 = 20.48.
  out.emSize = static_cast<double>(text.mSize) * font->unitsPerEm / height;
  // Ascent and descent are fractions of the text size, and descent is normally negative: 1900 /
  // 2400 is about 0.79 and -500 / 2400 about -0.21.
  out.ascent = font->ascender / height;
  out.descent = font->descender / height;
  const double unitsToDesign = out.emSize / font->unitsPerEm;
  // The pen advances in font units and is scaled per glyph. At 0.01 design units per font unit, a
  // first advance of 1000 puts the second glyph at 10.
  double pen = 0.0;
  for (char32_t cp : DecodeUtf8(utf8)) {
    // One lookup both finds and reserves the entry. A character the font lacks gets index 0, the
    // missing-glyph shape, and that answer is cached too.
    auto [it, inserted] = font->charToGlyph.try_emplace(cp, 0u);
    if (inserted) it->second = FT_Get_Char_Index(font->face, cp);
    const unsigned index = it->second;
    auto [adv, newAdvance] = font->advances.try_emplace(index, 0.0);
    if (newAdvance) {
      FT_Fixed a = 0;
      // Without scaling, FreeType reports the advance in font units. If the call fails, the cached
      // advance stays 0 and the next glyph starts at the same place.
      if (FT_Get_Advance(font->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &a) == 0)
        adv->second = static_cast<double>(a);
    }
    out.glyphs.push_back({index, pen * unitsToDesign});
    pen += adv->second;
  }
  out.width = pen * unitsToDesign;
  return true;
}

float FontManager::MeasureText(const IText& text, std::string_view utf8) {
  Layout layout;
  if (!LayoutText(text, utf8, layout)) return 0.0f;
  return static_cast<float>(layout.width);
}

namespace {

// FreeType passes a curve's control and end points but not its start, so each callback records
// where it ended.
struct Decompose {
  cairo_t* cr;
  double lastX = 0.0;
  double lastY = 0.0;
};

// FreeType does not announce the end of a contour, so each new one closes the one before;
// GlyphPath closes the last. Returning 0 lets the walk continue.
int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  cairo_close_path(d->cr);
  d->lastX = static_cast<double>(to->x);
  d->lastY = static_cast<double>(to->y);
  cairo_move_to(d->cr, d->lastX, d->lastY);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->lastX = static_cast<double>(to->x);
  d->lastY = static_cast<double>(to->y);
  cairo_line_to(d->cr, d->lastX, d->lastY);
  return 0;
}

// A quadratic Bezier as the cubic with control points 2/3 of the way to the quadratic one.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  const double cx = static_cast<double>(c->x);
  const double cy = static_cast<double>(c->y);
  const double x = static_cast<double>(to->x);
  const double y = static_cast<double>(to->y);
  // On one axis, a start of 0, control 30 and end 90 give cubic control points 20 and 50.
  cairo_curve_to(d->cr, d->lastX + 2.0 / 3.0 * (cx - d->lastX), d->lastY + 2.0 / 3.0 * (cy - d->lastY),
                 x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
  d->lastX = x;
  d->lastY = y;
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->lastX = static_cast<double>(to->x);
  d->lastY = static_cast<double>(to->y);
  cairo_curve_to(d->cr, static_cast<double>(c1->x), static_cast<double>(c1->y), static_cast<double>(c2->x),
                 static_cast<double>(c2->y), d->lastX, d->lastY);
  return 0;
}

}  // namespace

// The font keeps ownership of the returned path. A glyph that fails to load or has no outline is
// cached as an empty path, so it is not tried again.
const cairo_path_t* FontManager::GlyphPath(Font& font, unsigned glyphIndex) {
  auto it = font.paths.find(glyphIndex);
  if (it != font.paths.end()) return it->second;
  cairo_new_path(mScratch);
  if (FT_Load_Glyph(font.face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      font.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    Decompose d{mScratch};
    FT_Outline_Decompose(&font.face->glyph->outline, &funcs, &d);
    cairo_close_path(mScratch);
  }
  cairo_path_t* path = cairo_copy_path(mScratch);
  cairo_new_path(mScratch);
  font.paths.emplace(glyphIndex, path);
  return path;
}

// Adds to the current path without clearing or filling it; that is left to the caller. `x` is the
// text's left origin and `baseline` its vertical position.
void FontManager::AppendGlyphPaths(cairo_t* cr, const Layout& layout, double x, double baseline) {
  if (!layout.font) return;
  // The layout holds a const font, but GlyphPath may add to its cache.
  Font& font = *const_cast<Font*>(layout.font);
  const double s = layout.emSize / font.unitsPerEm;
  for (const Glyph& g : layout.glyphs) {
    const cairo_path_t* path = GlyphPath(font, g.index);
    // Blank glyphs such as a space have no path data; their advance is already in the next glyph's
    // offset.
    if (!path || path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) continue;
    // cairo does not save the path with the graphics state, so restoring resets the matrix and
    // keeps the points just added.
    cairo_save(cr);
    cairo_translate(cr, x + g.x, baseline);
    cairo_scale(cr, s, -s);  // font units grow upwards
    cairo_append_path(cr, path);
    cairo_restore(cr);
  }
}

void FontManager::ClearMasks() {
  for (auto& [key, mask] : mMasks)
    if (mask.surface) cairo_surface_destroy(mask.surface);
  mMasks.clear();
  mSeenOnce.clear();
}

namespace {

template <typename T>
void AppendBytes(std::string& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Masks of texts that move by fractions of a pixel from frame to frame would pile up; the
// editor's texts stay well below this.
constexpr size_t kMaxMasks = 2048;

}  // namespace

cairo_surface_t* FontManager::TextMask(std::string_view utf8, const Layout& layout, double deviceScale, double fx,
                                       double fy, int& maskX, int& maskY) {
  if (!layout.font || layout.glyphs.empty()) return nullptr;
  std::string key(1, 'T');
  key.reserve(utf8.size() + 48);
  AppendBytes(key, layout.font);
  AppendBytes(key, layout.emSize);
  AppendBytes(key, deviceScale);
  AppendBytes(key, fx);
  AppendBytes(key, fy);
  key.append(utf8);
  return CoverageMask(
      std::move(key),
      [&](cairo_t* cr) {
        // The outlines in device pixels with the pen at (fx, fy), as the canvas would place them.
        cairo_save(cr);
        cairo_translate(cr, fx, fy);
        cairo_scale(cr, deviceScale, deviceScale);
        AppendGlyphPaths(cr, layout, 0.0, 0.0);
        cairo_restore(cr);
      },
      maskX, maskY);
}

cairo_surface_t* FontManager::CoverageMask(std::string key, const std::function<void(cairo_t*)>& appendPath, int& maskX,
                                           int& maskY) {
  return KeptMask(
      std::move(key),
      [&](Mask& mask) {
        // (Not on mScratch: a glyph seen for the first time is decomposed there.)
        if (!mMaskScratch) mMaskScratch = cairo_create(mScratchSurface);
        cairo_t* scratch = mMaskScratch;
        cairo_new_path(scratch);
        appendPath(scratch);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_path_extents(scratch, &x1, &y1, &x2, &y2);
        if (x2 > x1 && y2 > y1) {
          cairo_path_t* path = cairo_copy_path(scratch);
          cairo_t* cr = NewMask(mask, x1, y1, x2, y2);
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
          cairo_append_path(cr, path);
          cairo_fill(cr);
          cairo_destroy(cr);
          cairo_path_destroy(path);
          cairo_surface_flush(mask.surface);
        }
        cairo_new_path(scratch);
      },
      maskX, maskY);
}

cairo_surface_t* FontManager::PaintedMask(std::string key, double x1, double y1, double x2, double y2,
                                          const std::function<void(cairo_t*)>& paint, int& maskX, int& maskY) {
  return KeptMask(
      std::move(key),
      [&](Mask& mask) {
        if (!(x2 > x1 && y2 > y1)) return;
        cairo_t* cr = NewMask(mask, x1, y1, x2, y2);
        paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask.surface);
      },
      maskX, maskY);
}

cairo_surface_t* FontManager::KeptMask(std::string key, const std::function<void(Mask&)>& make, int& maskX,
                                       int& maskY) {
  auto it = mMasks.find(key);
  if (it == mMasks.end()) {
    if (mMasks.size() >= kMaxMasks) ClearMasks();
    // A shape seen once (a reading that changes every frame, say) is not worth a mask; the
    // second time it is drawn at this position it gets one.
    if (mSeenOnce.size() >= kMaxMasks) mSeenOnce.clear();
    if (mSeenOnce.insert(key).second) return nullptr;
    mSeenOnce.erase(key);
    Mask mask;
    make(mask);
    it = mMasks.emplace(std::move(key), mask).first;
  }
  maskX = it->second.x;
  maskY = it->second.y;
  return it->second.surface;
}

cairo_t* FontManager::NewMask(Mask& mask, double x1, double y1, double x2, double y2) {
  mask.x = static_cast<int>(std::floor(x1)) - 1;
  mask.y = static_cast<int>(std::floor(y1)) - 1;
  const int w = static_cast<int>(std::ceil(x2)) + 1 - mask.x;
  const int h = static_cast<int>(std::ceil(y2)) + 1 - mask.y;
  mask.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(mask.surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_translate(cr, -mask.x, -mask.y);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  return cr;
}

}  // namespace iplug::igraphics
