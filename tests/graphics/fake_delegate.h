// A plug-in stand-in for graphics tests: parameters as normalised values with defaults, and
// a log of the host calls the editor makes.
#pragma once

#include <string>
#include <vector>

#include "framework/graphics/igraphics.h"

namespace gtest_graphics {

using namespace iplug::igraphics;

class FakeDelegate : public IGraphicsDelegate {
 public:
  explicit FakeDelegate(int nParams = 4) : values(nParams, 0.0), defaults(nParams, 0.5) {}

  const iplug::IParam* GetParamForUI(int) const override { return nullptr; }
  int NParamsForUI() const override { return static_cast<int>(values.size()); }
  double GetParamDefaultNormalized(int i) const override { return Valid(i) ? defaults[static_cast<size_t>(i)] : 0.0; }
  double GetParamNormalized(int i) const override { return Valid(i) ? values[static_cast<size_t>(i)] : 0.0; }
  void BeginInformHostOfParamChangeFromUI(int i) override { log.push_back("begin " + std::to_string(i)); }
  void SendParameterValueFromUI(int i, double v) override {
    if (Valid(i)) values[static_cast<size_t>(i)] = v;
    log.push_back("send " + std::to_string(i));
  }
  void EndInformHostOfParamChangeFromUI(int i) override { log.push_back("end " + std::to_string(i)); }
  int GetEditorWidth() const override { return width; }
  int GetEditorHeight() const override { return height; }
  void SetEditorSize(int w, int h) override {
    width = w;
    height = h;
  }
  bool EditorResizeFromUI(int w, int h) override {
    log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }

  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(values.size()); }

  std::vector<double> values;
  std::vector<double> defaults;
  std::vector<std::string> log;
  int width = 640;
  int height = 400;
};

}  // namespace gtest_graphics
