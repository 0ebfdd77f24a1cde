#include "framework/plugin/iparam.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace iplug {

std::string FormatFixed(double value, int precision, bool plusSign) {
  // The longest finite double has 309 digits before the point, so sign and point leave room for 89
  // decimals.
  char buf[400];
  char* begin = buf;
  if (plusSign && !std::signbit(value)) *begin++ = '+';
  const auto r = std::to_chars(begin, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return std::string(buf, begin);
  return std::string(buf, r.ptr);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
  mType = kTypeBool;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  // Forcing the stepped flag makes Constrain round with a step of 1, so a boolean holds only 0 or
  // 1.
  mFlags = flags | kFlagStepped;
  mMin = 0.0;
  mMax = 1.0;
  mStep = 1.0;
  mShape = ShapeLinear();
  mUnit = kUnitCustom;
  mOffText = offText ? offText : "";
  mOnText = onText ? onText : "";
  mDisplayFunc = nullptr;
  mDefault = defaultValue ? 1.0 : 0.0;
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultValue, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                        DisplayFunc displayFunc) {
  mType = kTypeDouble;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  mFlags = flags;
  mMin = std::min(minVal, maxVal);
  mMax = std::max(minVal, maxVal);
  mStep = step > 0.0 ? step : 0.0;
  mShape = shape;
  // An exponential map needs a positive range; fall back to linear rather than produce NaN.
  if (mShape.kind == Shape::kExp && !(mMin > 0.0 && mMax > mMin)) mShape = ShapeLinear();
  mUnit = unit;
  mOffText.clear();
  mOnText.clear();
  mDisplayFunc = std::move(displayFunc);
  mDefault = std::clamp(defaultValue, mMin, mMax);
  mValue.store(mDefault, std::memory_order_relaxed);
}

double IParam::Constrain(double value) const {
  if (std::isnan(value)) return mDefault;
  // Multiples are counted from 0, not from mMin, and the clamp must come last: with range 1 to 5
  // and step 2, 5 rounds to 6 and is clamped back to 5.
  if (GetStepped() && mStep > 0.0) value = std::round(value / mStep) * mStep;
  return std::clamp(value, mMin, mMax);
}

double IParam::ToNormalized(double value) const {
  if (mMax <= mMin) return 0.0;
  const double v = Constrain(value);
  double n = 0.0;
  // Equal ratios cover equal distances: from 20 to 20000, the value 200 gives log 10 / log 1000,
  // about 0.333.
  if (mShape.kind == Shape::kExp)
    n = std::log(v / mMin) / std::log(mMax / mMin);
  else
    n = (v - mMin) / (mMax - mMin);
  return std::clamp(n, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
  if (std::isnan(normalized)) return mDefault;
  const double n = std::clamp(normalized, 0.0, 1.0);
  double v = 0.0;
  if (mShape.kind == Shape::kExp)
    v = mMin * std::pow(mMax / mMin, n);
  else
    v = mMin + n * (mMax - mMin);
  return Constrain(v);
}

int IParam::StepCount() const {
  if (!GetStepped() || mStep <= 0.0) return 0;
  const double steps = std::round((mMax - mMin) / mStep);
  // Counts too large for int would make the cast undefined, so they give 0.
  return steps > 0.0 && steps < 2147483647.0 ? static_cast<int>(steps) : 0;
}

std::string IParam::DisplayText(double value) const {
  if (mType == kTypeBool) return value >= 0.5 ? mOnText : mOffText;
  if (mDisplayFunc) {
    std::string text = mDisplayFunc(value);
    if (text.size() > 32) text.resize(32);
    return text;
  }
  // Without a display function: as many decimals as the step needs.
  int decimals = 0;
  // A step of 0.25 grows to 2.5 and then 25, giving two decimals; the tolerance absorbs binary
  // rounding error, and a step of 0 gives none.
  for (double s = mStep; decimals < 6 && s > 0.0 && std::fabs(s - std::round(s)) > 1e-9; s *= 10.0) ++decimals;
  return FormatFixed(value, decimals);
}

bool IParam::TextToValue(const std::string& text, double& value) const {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::string_view rest(text.data() + i, text.size() - i);
  if (mType == kTypeBool) {
    if (rest == mOnText) {
      value = 1.0;
      return true;
    }
    if (rest == mOffText) {
      value = 0.0;
      return true;
    }
  }
  const char* first = rest.data();
  if (!rest.empty() && rest.front() == '+') ++first;
  double v = 0.0;
  const auto r = std::from_chars(first, rest.data() + rest.size(), v);
  if (r.ec != std::errc() || r.ptr == first) return false;
  value = Constrain(v);
  return true;
}

}  // namespace iplug
