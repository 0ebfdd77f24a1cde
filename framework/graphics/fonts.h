// Fonts from embedded TrueType files through FreeType. Text is laid out from unhinted
// advances in font units, so widths are the same at every scale, and drawn as glyph
// outlines filled by cairo (no cairo font objects, so nothing outlives the module).
//
// A text style's size is the font's ascender-to-descender height: the em size is
// size x unitsPerEm / (ascender - descender). For Roboto (2048 units per em, ascender
// 1900, descender -500) that is size x 0.8533, and the baseline of middle-aligned text
// lies 0.2917 x size below the rectangle's middle.
//
// One FontManager per graphics object, used on the UI thread only.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/graphics/canvas.h"
#include "framework/graphics/igraphics_types.h"

namespace iplug::igraphics {

class FontManager final : public ITextMeasurer {
 public:
  struct Font;

  struct Glyph {
    unsigned index;  // glyph index in the font (0 is the font's missing-glyph shape)
    double x;        // pen position in design units from the text's left edge
  };

  struct Layout {
    const Font* font = nullptr;
    std::vector<Glyph> glyphs;
    double emSize = 0.0;   // design units
    double width = 0.0;    // advance width in design units
    double ascent = 0.0;   // ascender as a fraction of the style size
    double descent = 0.0;  // descender (negative) as a fraction of the style size
  };

  FontManager();
  ~FontManager() override;
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // Loads `fontID` from TrueType bytes (which must outlive the manager). Loading an id that
  // exists already is harmless and keeps the first. Returns false for unreadable data.
  bool Load(std::string_view fontID, const unsigned char* data, size_t size);
  bool Has(std::string_view fontID) const;

  float MeasureText(const IText& text, std::string_view utf8) override;
  // Lays out `utf8` in the style's font (or the first loaded font when the id is unknown).
  // Invalid UTF-8 becomes U+FFFD; characters the font lacks use its missing-glyph shape.
  bool LayoutText(const IText& text, std::string_view utf8, Layout& out);
  // Appends the glyph outlines of `layout` with the pen at (x, baseline) to the current
  // path of `cr`, whose user space is in design units.
  void AppendGlyphPaths(cairo_t* cr, const Layout& layout, double x, double baseline);

  // The coverage of a laid-out text as cairo would fill its outlines, rendered once and kept:
  // the text drawn with the pen at the device position (ix + fx, iy + fy), ix and iy
  // whole pixels, at `deviceScale` device pixels per design unit. A filled path and this mask
  // differ only by a whole-pixel move, so the pixels are those of the path. `maskX` and `maskY`
  // are where the mask's top-left corner goes relative to (ix, iy). Null for a text without ink
  // and for one seen for the first time: the caller fills the outlines then.
  cairo_surface_t* TextMask(std::string_view utf8, const Layout& layout, double deviceScale, double fx, double fy,
                            int& maskX, int& maskY);
  // The same for any filled shape: the coverage of the path `appendPath` adds in device pixels
  // (relative to a whole-pixel origin), kept under `key`, which must tell apart everything the
  // path depends on. Null for a shape without ink and for one seen for the first time.
  cairo_surface_t* CoverageMask(std::string key, const std::function<void(cairo_t*)>& appendPath, int& maskX,
                                int& maskY);
  // The same for a shape that is not one filled path (strokes, say): `paint` draws it in opaque
  // black on a context whose user space is device pixels relative to the whole-pixel origin;
  // its ink lies within (x1, y1)-(x2, y2) there.
  cairo_surface_t* PaintedMask(std::string key, double x1, double y1, double x2, double y2,
                               const std::function<void(cairo_t*)>& paint, int& maskX, int& maskY);
  // Whether drawn texts come from the masks (on by default; off fills every text's outlines and
  // keeps the masks for later).
  void SetTextMaskCache(bool on) { mMaskCacheOn = on; }
  bool TextMaskCacheOn() const { return mMaskCacheOn; }

 private:
  const cairo_path_t* GlyphPath(Font& font, unsigned glyphIndex);
  Font* Find(std::string_view fontID);

  struct Library;
  std::unique_ptr<Library> mLib;
  std::map<std::string, std::unique_ptr<Font>, std::less<>> mFonts;
  std::vector<Font*> mOrder;
  cairo_surface_t* mScratchSurface = nullptr;
  cairo_t* mScratch = nullptr;

  struct Mask {
    cairo_surface_t* surface = nullptr;  // A8, null for a text without ink
    int x = 0;
    int y = 0;
  };
  std::unordered_map<std::string, Mask> mMasks;
  std::unordered_set<std::string> mSeenOnce;  // texts drawn once, without a mask yet
  cairo_t* mMaskScratch = nullptr;
  bool mMaskCacheOn = true;
  void ClearMasks();
  // The mask kept under `key`, made by `make` the second time the key is asked for.
  cairo_surface_t* KeptMask(std::string key, const std::function<void(Mask&)>& make, int& maskX, int& maskY);
  // A new mask surface for ink within (x1, y1)-(x2, y2) and a context drawing on it in black.
  static cairo_t* NewMask(Mask& mask, double x1, double y1, double x2, double y2);
};

}  // namespace iplug::igraphics
