#include "framework/graphics/canvas.h"

#include <charconv>
#include <cmath>

#include "framework/graphics/text_entry.h"

namespace iplug::igraphics {

namespace {

// Up to three decimals, locale-independent, without trailing zeros.
std::string Num(float v) {
  // Rounding comes before the zero test so that tiny negatives are caught: -0.0004 rounds to -0.0,
  // which the next line turns into plain 0.
  double d = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  if (d == 0.0) d = 0.0;  // no "-0"
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 3);
  std::string s(buf, res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Finite values are printed with a point, so the stripping above stops there: 12.500 gives 12.5,
  // and 100.000 gives 100. and then 100, not 1.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Alpha comes first, before red, green and blue.
std::string Col(const IColor& c) {
  std::string s;
  s += '(';
  s += std::to_string(c.A);
  s += ',';
  s += std::to_string(c.R);
  s += ',';
  s += std::to_string(c.G);
  s += ',';
  s += std::to_string(c.B);
  s += ')';
  return s;
}

// The fields are edges, not a size: 10,74,630,360 ends at x 630 and is 620 wide.
std::string Rect(const IRECT& r) {
  std::string s = Num(r.L);
  s += ',';
  s += Num(r.T);
  s += ',';
  s += Num(r.R);
  s += ',';
  s += Num(r.B);
  return s;
}

// Joins the parts with single spaces.
std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    // The space depends on what is already in the string, not on the part, so an empty part in the
    // middle (say an empty font name) leaves two spaces in a row.
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

std::string Pt(float x, float y) {
  std::string s = Num(x);
  s += ',';
  s += Num(y);
  return s;
}

// The letter tells apart values that would otherwise be bare numbers: a0.5 is alpha, t2 a
// thickness, r4 a radius.
std::string Tagged(char tag, float v) {
  std::string s(1, tag);
  s += Num(v);
  return s;
}

}  // namespace

// Returns copies in call order, so the result outlives Clear(). A line shorter than the prefix
// does not match, and an empty prefix returns the whole log.
std::vector<std::string> RecordingCanvas::Find(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& op : ops)
    if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
  return out;
}

void RecordingCanvas::SetClip(const IRECT& r) {
  ops.push_back(Join({"SetClip", Rect(r)}));
}
void RecordingCanvas::FillRect(const IColor& c, const IRECT& r, float a) {
  ops.push_back(Join({"FillRect", Col(c), Rect(r), Tagged('a', a)}));
}
void RecordingCanvas::DrawRect(const IColor& c, const IRECT& r, float a, float t) {
  ops.push_back(Join({"DrawRect", Col(c), Rect(r), Tagged('a', a), Tagged('t', t)}));
}
void RecordingCanvas::FillRoundRect(const IColor& c, const IRECT& r, float radius, float a) {
  ops.push_back(Join({"FillRoundRect", Col(c), Rect(r), Tagged('r', radius), Tagged('a', a)}));
}
void RecordingCanvas::DrawRoundRect(const IColor& c, const IRECT& r, float radius, float a, float t) {
  ops.push_back(Join({"DrawRoundRect", Col(c), Rect(r), Tagged('r', radius), Tagged('a', a), Tagged('t', t)}));
}
void RecordingCanvas::FillEllipse(const IColor& c, const IRECT& r, float a) {
  ops.push_back(Join({"FillEllipse", Col(c), Rect(r), Tagged('a', a)}));
}
void RecordingCanvas::DrawEllipse(const IColor& c, const IRECT& r, float a, float t) {
  ops.push_back(Join({"DrawEllipse", Col(c), Rect(r), Tagged('a', a), Tagged('t', t)}));
}
void RecordingCanvas::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                                   float a) {
  ops.push_back(Join({"FillTriangle", Col(c), Pt(x1, y1), Pt(x2, y2), Pt(x3, y3), Tagged('a', a)}));
}
void RecordingCanvas::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float a, float t) {
  ops.push_back(Join({"DrawLine", Col(c), Pt(x1, y1), Pt(x2, y2), Tagged('a', a), Tagged('t', t)}));
}
void RecordingCanvas::DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float a, float t) {
  ops.push_back(
      Join({"DrawArc", Col(c), Pt(cx, cy), Tagged('r', r), Num(a1) + ".." + Num(a2), Tagged('a', a), Tagged('t', t)}));
}
void RecordingCanvas::FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float a) {
  ops.push_back(Join({"FillArc", Col(c), Pt(cx, cy), Tagged('r', r), Num(a1) + ".." + Num(a2), Tagged('a', a)}));
}
void RecordingCanvas::PathClear() {
  ops.emplace_back("PathClear");
}
void RecordingCanvas::PathMoveTo(float x, float y) {
  ops.push_back(Join({"PathMoveTo", Pt(x, y)}));
}
void RecordingCanvas::PathLineTo(float x, float y) {
  ops.push_back(Join({"PathLineTo", Pt(x, y)}));
}
void RecordingCanvas::PathClose() {
  ops.emplace_back("PathClose");
}
void RecordingCanvas::PathFill(const IColor& c, float a) {
  ops.push_back(Join({"PathFill", Col(c), Tagged('a', a)}));
}
void RecordingCanvas::PathStroke(const IColor& c, float t, float a) {
  ops.push_back(Join({"PathStroke", Col(c), Tagged('t', t), Tagged('a', a)}));
}
void RecordingCanvas::DrawText(const IText& text, std::string_view utf8, const IRECT& r) {
  std::string quoted(1, '"');
  quoted += utf8;
  quoted += '"';
  ops.push_back(Join({"DrawText", Col(text.mFGColor), text.mFont, Num(text.mSize), Rect(r), quoted}));
}
void RecordingCanvas::DrawSVG(const ISVG&, const IRECT& r, float a) {
  ops.push_back(Join({"DrawSVG", Rect(r), Tagged('a', a)}));
}

// Counts decoded characters, not bytes: three characters at size 14 measure 0.5 * 14 * 3 = 21,
// even if some take several bytes.
float FakeTextMeasurer::MeasureText(const IText& text, std::string_view utf8) {
  return 0.5f * text.mSize * static_cast<float>(DecodeUtf8(utf8).size());
}

}  // namespace iplug::igraphics
