#include "framework/graphics/canvas.h"

#include <charconv>
#include <cmath>

#include "framework/graphics/text_entry.h"

namespace iplug::igraphics {

namespace {

// Up to three decimals, locale-independent, without trailing zeros.
std::string Num(float v) {
  double d = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  if (d == 0.0) d = 0.0;  // no "-0"
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 3);
  std::string s(buf, res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Col(const IColor& c) {
  return "(" + std::to_string(c.A) + "," + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
         std::to_string(c.B) + ")";
}

std::string Rect(const IRECT& r) { return Num(r.L) + "," + Num(r.T) + "," + Num(r.R) + "," + Num(r.B); }

}  // namespace

std::vector<std::string> RecordingCanvas::Find(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& op : ops)
    if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
  return out;
}

void RecordingCanvas::SetClip(const IRECT& r) { ops.push_back("SetClip " + Rect(r)); }
void RecordingCanvas::FillRect(const IColor& c, const IRECT& r, float a) {
  ops.push_back("FillRect " + Col(c) + " " + Rect(r) + " a" + Num(a));
}
void RecordingCanvas::DrawRect(const IColor& c, const IRECT& r, float a, float t) {
  ops.push_back("DrawRect " + Col(c) + " " + Rect(r) + " a" + Num(a) + " t" + Num(t));
}
void RecordingCanvas::FillRoundRect(const IColor& c, const IRECT& r, float radius, float a) {
  ops.push_back("FillRoundRect " + Col(c) + " " + Rect(r) + " r" + Num(radius) + " a" + Num(a));
}
void RecordingCanvas::DrawRoundRect(const IColor& c, const IRECT& r, float radius, float a, float t) {
  ops.push_back("DrawRoundRect " + Col(c) + " " + Rect(r) + " r" + Num(radius) + " a" + Num(a) + " t" + Num(t));
}
void RecordingCanvas::FillEllipse(const IColor& c, const IRECT& r, float a) {
  ops.push_back("FillEllipse " + Col(c) + " " + Rect(r) + " a" + Num(a));
}
void RecordingCanvas::DrawEllipse(const IColor& c, const IRECT& r, float a, float t) {
  ops.push_back("DrawEllipse " + Col(c) + " " + Rect(r) + " a" + Num(a) + " t" + Num(t));
}
void RecordingCanvas::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                                   float a) {
  ops.push_back("FillTriangle " + Col(c) + " " + Num(x1) + "," + Num(y1) + " " + Num(x2) + "," + Num(y2) + " " +
                Num(x3) + "," + Num(y3) + " a" + Num(a));
}
void RecordingCanvas::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float a, float t) {
  ops.push_back("DrawLine " + Col(c) + " " + Num(x1) + "," + Num(y1) + " " + Num(x2) + "," + Num(y2) + " a" +
                Num(a) + " t" + Num(t));
}
void RecordingCanvas::DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float a, float t) {
  ops.push_back("DrawArc " + Col(c) + " " + Num(cx) + "," + Num(cy) + " r" + Num(r) + " " + Num(a1) + ".." +
                Num(a2) + " a" + Num(a) + " t" + Num(t));
}
void RecordingCanvas::FillArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float a) {
  ops.push_back("FillArc " + Col(c) + " " + Num(cx) + "," + Num(cy) + " r" + Num(r) + " " + Num(a1) + ".." +
                Num(a2) + " a" + Num(a));
}
void RecordingCanvas::PathClear() { ops.push_back("PathClear"); }
void RecordingCanvas::PathMoveTo(float x, float y) { ops.push_back("PathMoveTo " + Num(x) + "," + Num(y)); }
void RecordingCanvas::PathLineTo(float x, float y) { ops.push_back("PathLineTo " + Num(x) + "," + Num(y)); }
void RecordingCanvas::PathClose() { ops.push_back("PathClose"); }
void RecordingCanvas::PathFill(const IColor& c, float a) { ops.push_back("PathFill " + Col(c) + " a" + Num(a)); }
void RecordingCanvas::PathStroke(const IColor& c, float t, float a) {
  ops.push_back("PathStroke " + Col(c) + " t" + Num(t) + " a" + Num(a));
}
void RecordingCanvas::DrawText(const IText& text, std::string_view utf8, const IRECT& r) {
  ops.push_back("DrawText " + Col(text.mFGColor) + " " + text.mFont + " " + Num(text.mSize) + " " + Rect(r) +
                " \"" + std::string(utf8) + "\"");
}
void RecordingCanvas::DrawSVG(const ISVG&, const IRECT& r, float a) {
  ops.push_back("DrawSVG " + Rect(r) + " a" + Num(a));
}

float FakeTextMeasurer::MeasureText(const IText& text, std::string_view utf8) {
  return 0.5f * text.mSize * static_cast<float>(DecodeUtf8(utf8).size());
}

}  // namespace iplug::igraphics
