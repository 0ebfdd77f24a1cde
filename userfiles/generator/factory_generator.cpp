// Designs the five factory target curves and writes the built-in preset and target texts.
//
// Each curve is a genre's long-term average balance relative to pink noise: a steep infrasonic
// roll-off below the bass peak, a lo-mid body, a gentle fall through the treble and a steep fall
// above 16 kHz. The shape is a monotone piecewise-cubic (Fritsch-Carlson) through hand-placed
// knots on the grid index, so it cannot overshoot: the peak knot is the maximum and every value
// between two knots lies between them. Knot values at points 0, 101, 179 and the peak are the
// published figures. The body knots of each curve are then shifted together, by bisection, until
// the power mean over 40 Hz to 16 kHz (points 18 to 173) is 0 dB.
//
// The factory preset's state chunk is written with the plug-in's own state layout, the Metal curve
// taken from the Metal text read back through the target reader, so that the preset's target
// section equals the parsed factory target bit for bit.
//
//   factory_generator --write <file>   design and write the texts
//   factory_generator --check <file>   exit 1 unless <file> holds exactly what --write would write
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "userfiles/preset_format.h"
#include "userfiles/state_chunk.h"
#include "userfiles/target_format.h"

namespace {

using ondivale::userfiles::kTargetPoints;
using ondivale::userfiles::TargetValues;

constexpr int kLast = static_cast<int>(kTargetPoints) - 1;
constexpr int kMeanFirst = 18;  // 40 Hz
constexpr int kMeanLast = 173;  // 16 kHz

struct Knot {
  int index;
  double value;
  bool body;  // shifted by the power-mean solve
};

// Monotone cubic Hermite interpolation (Fritsch & Carlson 1980, with the three-point end slopes
// of Moler's pchip), evaluated at every grid index.
TargetValues Pchip(const std::vector<Knot>& knots, double bodyShift) {
  const std::size_t n = knots.size();
  std::vector<double> x(n), y(n), h(n - 1), d(n - 1), m(n);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = knots[k].index;
    y[k] = knots[k].value + (knots[k].body ? bodyShift : 0.0);
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    d[k] = (y[k + 1] - y[k]) / h[k];
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    if (d[k - 1] * d[k] <= 0.0) {
      m[k] = 0.0;
    } else {
      const double w1 = 2.0 * h[k] + h[k - 1];
      const double w2 = h[k] + 2.0 * h[k - 1];
      m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
    }
  }
  const auto endSlope = [](double h0, double h1, double d0, double d1) {
    double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (s * d0 <= 0.0) {
      s = 0.0;
    } else if (d0 * d1 <= 0.0 && std::fabs(s) > std::fabs(3.0 * d0)) {
      s = 3.0 * d0;
    }
    return s;
  };
  m[0] = endSlope(h[0], h[1], d[0], d[1]);
  m[n - 1] = endSlope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);

  TargetValues out{};
  std::size_t k = 0;
  for (int i = 0; i <= kLast; ++i) {
    while (k + 2 < n && i > knots[k + 1].index) {
      ++k;
    }
    const double t = (i - x[k]) / h[k];
    const double t2 = t * t;
    const double t3 = t2 * t;
    out[static_cast<std::size_t>(i)] = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * m[k] +
                                       (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * m[k + 1];
  }
  // Knots hold their exact values (the published figures must survive the rounding untouched).
  for (const Knot& knot : knots) {
    out[static_cast<std::size_t>(knot.index)] = knot.value + (knot.body ? bodyShift : 0.0);
  }
  return out;
}

// Rounds to the three decimals of the file format, exactly as writing and reading the text does.
TargetValues Rounded(const TargetValues& v) {
  TargetValues out{};
  std::istringstream in(std::string("Ondivale target 1\npoints=180\ncurve=") +
                        ondivale::userfiles::FormatCurveValues(v) + "\n");
  ondivale::userfiles::TargetEntry entry;
  std::string error;
  if (!ondivale::userfiles::ParseTargetText(in, entry, error, "round")) {
    throw std::runtime_error(error);
  }
  out = entry.curve;
  return out;
}

double PowerMeanDb(const TargetValues& v) {
  double sum = 0.0;
  for (int i = kMeanFirst; i <= kMeanLast; ++i) {
    sum += std::pow(10.0, v[static_cast<std::size_t>(i)] / 10.0);
  }
  return 10.0 * std::log10(sum / (kMeanLast - kMeanFirst + 1));
}

struct Design {
  const char* name;
  int peak;
  std::vector<Knot> curve;
  std::vector<Knot> spread;
};

struct Designed {
  std::string name;
  TargetValues curve;
  TargetValues spread;
  double shift;
};

Designed DesignTarget(const Design& design) {
  double lo = -6.0;
  double hi = 6.0;
  for (int iter = 0; iter < 200; ++iter) {
    const double mid = 0.5 * (lo + hi);
    (PowerMeanDb(Pchip(design.curve, mid)) > 0.0 ? hi : lo) = mid;
  }
  const double shift = 0.5 * (lo + hi);
  Designed out{design.name, Rounded(Pchip(design.curve, shift)), Rounded(Pchip(design.spread, 0.0)), shift};

  // The properties every factory curve must keep; a knot edit that breaks one stops the build.
  const auto fail = [&](const std::string& what) { throw std::runtime_error(std::string(design.name) + ": " + what); };
  if (std::fabs(shift) > 1.0) {
    fail("the body had to move by " + std::to_string(shift) + " dB; adjust its knots");
  }
  if (std::fabs(PowerMeanDb(out.curve)) > 0.0005) {
    fail("power mean is " + std::to_string(PowerMeanDb(out.curve)) + " dB");
  }
  for (int i = 0; i <= kLast; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (i != design.peak && !(out.curve[u] < out.curve[static_cast<std::size_t>(design.peak)])) {
      fail("point " + std::to_string(i) + " reaches the peak");
    }
    if (out.spread[u] < 0.0) {
      fail("negative spread at point " + std::to_string(i));
    }
  }
  for (const Knot& knot : design.curve) {
    if (!knot.body && out.curve[static_cast<std::size_t>(knot.index)] != knot.value) {
      fail("knot " + std::to_string(knot.index) + " moved");
    }
  }
  return out;
}

// Knots: {index, dB, body}. Fixed knots carry the published values; body knots shape the lo-mid
// and treble and absorb the power-mean normalisation.
std::vector<Design> Designs() {
  return {
      {"Dance",
       26,
       {{0, -24.443, false}, {1, -23.612, false}, {2, -22.548, false}, {8, -13.6, false},   {14, -4.4, false},
        {20, 3.1, false},    {26, 6.292, false},  {34, 4.4, true},     {45, 1.0, true},     {60, -1.6, true},
        {75, -2.3, true},    {90, -0.8, true},    {101, 0.222, false}, {115, -0.4, true},   {130, -1.6, true},
        {145, -3.4, true},   {160, -6.2, true},   {168, -9.6, false},  {174, -16.5, false}, {179, -27.238, false}},
       {{0, 7.487, false},
        {1, 7.608, false},
        {2, 7.701, false},
        {10, 7.2, false},
        {26, 4.6, false},
        {60, 3.3, false},
        {101, 2.8, false},
        {140, 3.3, false},
        {165, 2.6, false},
        {179, 0.531, false}}},
      {"Metal",
       35,
       {{0, -24.836, false},
        {8, -14.8, false},
        {16, -6.0, false},
        {24, 0.4, false},
        {30, 3.2, false},
        {35, 4.457, false},
        {42, 3.3, true},
        {52, 1.3, true},
        {65, 0.0, true},
        {80, 0.3, true},
        {92, 1.2, true},
        {101, 1.260, false},
        {115, -0.5, true},
        {130, -2.0, true},
        {145, -3.8, true},
        {158, -6.4, true},
        {168, -9.0, false},
        {174, -14.2, false},
        {179, -24.229, false}},
       {{0, 3.256, false},
        {20, 3.6, false},
        {40, 3.0, false},
        {101, 2.4, false},
        {140, 3.0, false},
        {165, 5.5, false},
        {179, 8.367, false}}},
      {"Pop",
       26,
       {{0, -21.060, false},
        {8, -11.6, false},
        {16, -2.9, false},
        {21, 2.0, false},
        {26, 4.623, false},
        {33, 3.6, true},
        {45, 1.3, true},
        {60, -0.5, true},
        {75, -0.8, true},
        {90, 0.2, true},
        {101, 0.608, false},
        {115, 0.3, true},
        {130, -0.5, true},
        {145, -2.0, true},
        {158, -4.4, true},
        {167, -7.8, false},
        {173, -12.8, false},
        {179, -28.682, false}},
       {{0, 10.950, false},
        {15, 8.0, false},
        {35, 4.2, false},
        {101, 2.6, false},
        {140, 3.2, false},
        {165, 6.5, false},
        {179, 10.928, false}}},
      {"Rock",
       45,
       {{0, -28.784, false},
        {9, -17.5, false},
        {18, -8.4, false},
        {28, -1.3, false},
        {37, 2.8, false},
        {45, 4.480, false},
        {53, 3.4, true},
        {65, 1.2, true},
        {80, 0.4, true},
        {92, 1.5, true},
        {101, 1.922, false},
        {115, -0.3, true},
        {130, -2.2, true},
        {145, -4.3, true},
        {158, -6.6, true},
        {167, -8.2, false},
        {173, -11.6, false},
        {179, -19.677, false}},
       {{0, 2.685, false},
        {25, 3.2, false},
        {60, 2.9, false},
        {101, 2.7, false},
        {140, 3.8, false},
        {165, 9.5, false},
        {179, 21.539, false}}},
      {"Schlager",
       28,
       {{0, -18.411, false},
        {8, -9.8, false},
        {16, -2.4, false},
        {22, 2.1, false},
        {28, 4.251, false},
        {36, 3.3, true},
        {48, 1.4, true},
        {62, 0.3, true},
        {78, 0.0, true},
        {90, -0.4, true},
        {101, -0.843, false},
        {115, -0.9, true},
        {130, -1.7, true},
        {145, -3.3, true},
        {158, -5.9, true},
        {167, -9.6, false},
        {173, -14.4, false},
        {179, -29.811, false}},
       {{0, 6.818, false},
        {20, 5.5, false},
        {40, 3.6, false},
        {101, 2.5, false},
        {140, 2.7, false},
        {165, 1.6, false},
        {179, 0.000, false}}},
  };
}

std::string FactoryPresetState(const ondivale::userfiles::TargetEntry& metal) {
  ondivale::userfiles::StateChunkFields f;
  f.accentColourMode = 5;  // the host's track colour
  f.editorWidth = 640;
  f.editorHeight = 400;
  f.presetName = "Backing track balancer";
  f.modified = false;
  // The plain parameter values in parameter-index order.
  f.parameters = {
      0.0,                   // Bypass
      -10.0,                 // Loudness Target
      148.4425361901579,     // Low Crossover
      2525.580581017506,     // High Crossover
      1.0,                   // Correct
      0.0,                   // Correct Tilt
      24.276814313406405,    // Correct Low
      30.103867563673276,    // Correct Lo-Mid
      21.80648705801861,     // Correct High
      10.586636703430973,    // Correct Speed
      0.0,                   // Freeze
      0.0,                   // Frozen Tilt
      -4.309545176384014,    // Frozen Low
      -0.15449214271109213,  // Frozen Lo-Mid
      3.93213252190556,      // Frozen High
      479.7790564116883,     // Mid Crossover
      0.0,                   // Correct Hi-Mid
      0.0,                   // Frozen Hi-Mid
  };
  f.bypass = false;
  f.target.kind = 1;  // factory target
  f.target.name = metal.name;
  f.target.source = metal.source;
  f.target.curve = metal.curve;
  f.target.spread = metal.spread;
  f.resolution = 2;          // full display resolution
  f.integratedView = false;  // short-term loudness view
  f.factoryPreset.reset();   // the built-in state ends after the loudness view
  std::string bytes;
  ondivale::userfiles::AppendStateChunk(bytes, f);
  return bytes;
}

// A C++ string literal of the text, one source line per text line.
std::string Literal(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out += "    \"";
    for (std::size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c == '\n') {
        out += "\\n";
      } else if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else {
        out += c;
      }
    }
    out += "\"\n";
    start = end;
  }
  return out;
}

std::string Generate() {
  std::string targets;
  ondivale::userfiles::TargetEntry metal;
  for (const Design& design : Designs()) {
    const Designed d = DesignTarget(design);
    const std::string text = ondivale::userfiles::FormatTargetText(d.name, "", d.curve, d.spread);
    std::istringstream in(text);
    ondivale::userfiles::TargetEntry entry;
    std::string error;
    if (!ondivale::userfiles::ParseTargetText(in, entry, error, "factory target")) {
      throw std::runtime_error(error);
    }
    if (d.name == "Metal") {
      metal = entry;
    }
    targets += "    // " + d.name + "\n" + Literal(text) + "    ,\n";
  }
  const std::string state = FactoryPresetState(metal);
  if (state.size() != 3135) {
    throw std::runtime_error("the factory state has " + std::to_string(state.size()) + " bytes");
  }
  const std::string preset =
      ondivale::userfiles::FormatPresetText(ondivale::userfiles::kPresetFormat, "Backing track balancer", state);
  std::string out;
  out += "// Generated by userfiles/generator/factory_generator.cpp; do not edit by hand.\n";
  out += "// Rebuild with the target ondivale_regenerate_factory_texts.\n\n";
  out += "const char* const kFactoryPresetTexts[] = {\n" + Literal(preset) + "    ,\n    nullptr,\n};\n\n";
  out += "const char* const kFactoryTargetTexts[] = {\n" + targets + "    nullptr,\n};\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
    std::cerr << "usage: " << argv[0] << " --write|--check <factory_texts.inc>\n";
    return 2;
  }
  try {
    const std::string text = Generate();
    if (std::strcmp(argv[1], "--write") == 0) {
      std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
      out << text;
      return out ? 0 : 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (current.str() != text) {
      std::cerr << argv[2] << " is not what the generator writes; rebuild ondivale_regenerate_factory_texts\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "factory generator: " << e.what() << "\n";
    return 1;
  }
}
