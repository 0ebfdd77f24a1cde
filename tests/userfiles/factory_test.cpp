#include "userfiles/factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "test_files.h"

using namespace ondivale::userfiles;

namespace {

std::int32_t Int(const std::string& s, std::size_t at) {
  std::uint32_t u = 0;
  for (int b = 3; b >= 0; --b) {
    u = (u << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(b)));
  }
  return static_cast<std::int32_t>(u);
}

double Double(const std::string& s, std::size_t at) {
  std::uint64_t u = 0;
  for (int b = 7; b >= 0; --b) {
    u = (u << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(b)));
  }
  double d = 0;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

std::uint64_t Bits(double d) {
  std::uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

TEST(FactoryTest, TargetsCarryThePublishedFigures) {
  const auto targets = LoadFactoryTargets();
  ASSERT_EQ(targets.size(), 5u);
  struct Figures {
    const char* name;
    double at0, at101, at179, max;
    std::size_t maxAt;
    double spread0, spread179;
  };
  const Figures table[] = {
      {"Dance", -24.443, 0.222, -27.238, 6.292, 26, 7.487, 0.531},
      {"Metal", -24.836, 1.260, -24.229, 4.457, 35, 3.256, 8.367},
      {"Pop", -21.060, 0.608, -28.682, 4.623, 26, 10.950, 10.928},
      {"Rock", -28.784, 1.922, -19.677, 4.480, 45, 2.685, 21.539},
      {"Schlager", -18.411, -0.843, -29.811, 4.251, 28, 6.818, 0.000},
  };
  for (std::size_t k = 0; k < 5; ++k) {
    const TargetEntry& t = targets[k];
    const Figures& f = table[k];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(t.name, f.name);
    EXPECT_TRUE(t.source.empty());
    EXPECT_TRUE(t.path.empty());
    EXPECT_TRUE(t.factory);
    EXPECT_EQ(t.curve[0], f.at0);
    EXPECT_EQ(t.curve[101], f.at101);
    EXPECT_EQ(t.curve[179], f.at179);
    EXPECT_EQ(t.spread[0], f.spread0);
    EXPECT_EQ(t.spread[179], f.spread179);
    const auto maxIt = std::max_element(t.curve.begin(), t.curve.end());
    EXPECT_EQ(*maxIt, f.max);
    EXPECT_EQ(static_cast<std::size_t>(maxIt - t.curve.begin()), f.maxAt);
    EXPECT_EQ(std::count(t.curve.begin(), t.curve.end(), f.max), 1);
    double power = 0;
    for (std::size_t i = 18; i <= 173; ++i) {
      power += std::pow(10.0, t.curve[i] / 10.0);
    }
    EXPECT_NEAR(10.0 * std::log10(power / 156.0), 0.0, 0.0005);
    for (double s : t.spread) {
      EXPECT_GE(s, 0.0);
    }
    // Falls steeply at both ends of the grid.
    EXPECT_LT(t.curve[0], t.curve[18] - 10.0);
    EXPECT_LT(t.curve[179], t.curve[173] - 5.0);
  }
  EXPECT_EQ(targets[0].curve[1], -23.612);
  EXPECT_EQ(targets[0].spread[2], 7.701);
}

TEST(FactoryTest, PresetStateHoldsTheSettingsAndTheMetalTarget) {
  const std::vector<std::string> names = FactoryPresetNames();
  ASSERT_EQ(names, std::vector<std::string>{"Backing track balancer"});
  const PresetEntry& preset = FactoryPresets().front();
  EXPECT_TRUE(preset.path.empty());
  const std::string& s = preset.state;
  ASSERT_EQ(s.size(), 3135u);
  EXPECT_EQ(s.substr(0, 4), "1SDO");
  EXPECT_EQ(Int(s, 4), 1);
  EXPECT_EQ(Int(s, 8), 5);
  EXPECT_EQ(Int(s, 12), 640);
  EXPECT_EQ(Int(s, 16), 400);
  EXPECT_EQ(Int(s, 20), 22);
  EXPECT_EQ(s.substr(24, 22), "Backing track balancer");
  EXPECT_EQ(Int(s, 46), 0);
  EXPECT_EQ(Int(s, 50), 18);
  const double values[18] = {0,
                             -10,
                             148.4425361901579,
                             2525.580581017506,
                             1,
                             0,
                             24.276814313406405,
                             30.103867563673276,
                             21.80648705801861,
                             10.586636703430973,
                             0,
                             0,
                             -4.309545176384014,
                             -0.15449214271109213,
                             3.93213252190556,
                             479.7790564116883,
                             0,
                             0};
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(Bits(Double(s, 54 + 8 * i)), Bits(values[i])) << i;
  }
  EXPECT_EQ(Int(s, 198), 0);
  EXPECT_EQ(s.substr(202, 4), "1TDO");
  EXPECT_EQ(Int(s, 206), 1);
  EXPECT_EQ(Int(s, 210), 5);
  EXPECT_EQ(s.substr(214, 5), "Metal");
  EXPECT_EQ(Int(s, 219), 0);
  EXPECT_EQ(Int(s, 223), 180);
  const TargetEntry metal = LoadFactoryTargets()[1];
  ASSERT_EQ(metal.name, "Metal");
  for (std::size_t i = 0; i < 180; ++i) {
    EXPECT_EQ(Bits(Double(s, 227 + 8 * i)), Bits(metal.curve[i])) << i;
    EXPECT_EQ(Bits(Double(s, 1667 + 8 * i)), Bits(metal.spread[i])) << i;
  }
  EXPECT_EQ(Int(s, 3107), 0);
  EXPECT_EQ(s.substr(3111, 4), "1RDO");
  EXPECT_EQ(Int(s, 3115), 2);
  EXPECT_EQ(s.substr(3123, 4), "1LDO");
  EXPECT_EQ(Int(s, 3127), 0);
  EXPECT_EQ(Int(s, 3131), 0);
}

TEST(FactoryTest, WriterReproducesTheFactoryTextByteForByte) {
  ondivale::testing::TempDir dir;
  const PresetEntry& preset = FactoryPresets().front();
  std::string error;
  ASSERT_TRUE(WritePresetFile(kPresetFormat, dir.path(), preset.name, preset.state, error)) << error;
  const std::string written = ondivale::testing::ReadFile(dir.path() / "Backing track balancer.odpreset");
  EXPECT_EQ(written, kFactoryPresetTexts[0]);
  const auto state = written.substr(written.find("state=") + 6);
  EXPECT_EQ(state.size(), 4181u);  // 4,180 characters and the LF, no padding
  EXPECT_EQ(state.find('='), std::string::npos);
}
