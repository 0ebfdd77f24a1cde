#pragma once
// One plug-in parameter: a real value inside a range, its normalised form (0 .. 1) for hosts and
// controls, a shape between the two, a step, and a display text. The value is an atomic double:
// the audio thread reads it while host, editor and state loading replace it.

#include <atomic>
#include <functional>
#include <string>

namespace iplug {

class IParam {
 public:
  enum EParamType { kTypeNone, kTypeBool, kTypeDouble };

  // Kind of value, for hosts that show units; it does not change the display text.
  enum EParamUnit {
    kUnitPercentage,
    kUnitSeconds,
    kUnitMilliseconds,
    kUnitSamples,
    kUnitDB,
    kUnitLinearGain,
    kUnitPan,
    kUnitPhase,
    kUnitDegrees,
    kUnitMeters,
    kUnitRate,
    kUnitRatio,
    kUnitFrequency,
    kUnitOctaves,
    kUnitCents,
    kUnitAbsCents,
    kUnitSemitones,
    kUnitMIDINote,
    kUnitMIDICtrlNum,
    kUnitBeats,
    kUnitCustom
  };

  enum EFlags { kFlagsNone = 0, kFlagCannotAutomate = 1, kFlagStepped = 2, kFlagMeta = 4 };

  // Mapping between the normalised value v (0 .. 1) and the real value.
  struct Shape {
    enum Kind { kLinear, kExp } kind = kLinear;
  };
  // value = min + v (max - min)
  struct ShapeLinear : Shape {
    ShapeLinear() { kind = kLinear; }
  };
  // value = min (max / min)^v; needs min > 0 and max > min
  struct ShapeExp : Shape {
    ShapeExp() { kind = kExp; }
  };

  // Formats a real value for display (at most 32 characters).
  using DisplayFunc = std::function<std::string(double value)>;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = kFlagsNone,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  void InitDouble(const char* name, double defaultValue, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "",
                  const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom, DisplayFunc displayFunc = nullptr);

  // Stepped parameters are rounded to their step, then every value is clamped to the range.
  // A NaN becomes the default.
  double Constrain(double value) const;
  double ToNormalized(double value) const;
  double FromNormalized(double normalized) const;

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }
  double GetNormalized() const { return ToNormalized(Value()); }

  std::string GetDisplay() const { return DisplayText(Value()); }
  std::string DisplayText(double value) const;
  // Reads a typed or host-given text; returns false when it holds no number (or known text).
  bool TextToValue(const std::string& text, double& value) const;

  EParamType Type() const { return mType; }
  const std::string& GetName() const { return mName; }
  const std::string& GetLabel() const { return mLabel; }
  const std::string& GetGroup() const { return mGroup; }
  EParamUnit Unit() const { return mUnit; }
  Shape::Kind ShapeKind() const { return mShape.kind; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetStep() const { return mStep; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  // Number of steps for hosts: 1 for a two-state parameter, 0 for a continuous one.
  int StepCount() const;

 private:
  EParamType mType = kTypeNone;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  EParamUnit mUnit = kUnitCustom;
  Shape mShape;
  double mDefault = 0.0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  int mFlags = kFlagsNone;
  std::string mOffText;
  std::string mOnText;
  DisplayFunc mDisplayFunc;
  std::atomic<double> mValue{0.0};
};

// Fixed-point text of a number independent of the process locale, as printf("%.*f") would give it
// in the C locale; with plusSign a non-negative value gets a leading '+' ("%+.*f").
std::string FormatFixed(double value, int precision, bool plusSign = false);

}  // namespace iplug
