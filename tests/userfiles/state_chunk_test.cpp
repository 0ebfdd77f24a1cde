#include "userfiles/state_chunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "userfiles/factory.h"

using namespace ondivale::userfiles;

namespace {

StateChunkFields Sample() {
  StateChunkFields f;
  f.accentColourMode = 3;
  f.editorWidth = 960;
  f.editorHeight = 600;
  f.presetName = "Vocal \xC3\xA9lan";
  f.modified = true;
  for (std::size_t i = 0; i < kStateParameterCount; ++i) {
    f.parameters[i] = 0.25 * static_cast<double>(i) - 1.0;
  }
  f.bypass = true;
  f.target.kind = 2;
  f.target.name = "Club";
  f.target.source = "/music/ref.flac";
  for (std::size_t i = 0; i < kTargetPoints; ++i) {
    f.target.curve[i] = std::sin(static_cast<double>(i)) * 6.0;
    f.target.spread[i] = 1.0 + static_cast<double>(i) / 100.0;
  }
  f.resolution = 1;
  f.integratedView = true;
  f.factoryPreset = true;
  return f;
}

std::string Bytes(const StateChunkFields& f) {
  std::string b;
  AppendStateChunk(b, f);
  return b;
}

void PutIntAt(std::string& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  }
}

void PutDoubleAt(std::string& b, std::size_t at, double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) {
    b[at + static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  }
}

std::string PlainForm(std::size_t values) {
  std::string b;
  for (std::size_t i = 0; i < values; ++i) {
    std::string v(8, '\0');
    PutDoubleAt(v, 0, 100.0 + static_cast<double>(i));
    b += v;
  }
  return b;
}

// Offsets inside a chunk of Sample(): settings section 180 + n bytes.
constexpr std::size_t kNameLength = 11;
// With 11 name bytes (the accented letter takes two) the count is at 28 + 11 = 39. Its 4 bytes, 18
// values of 8 bytes and 4 closing bytes put the target section at 39 + 4 + 144 + 4 = 191.
constexpr std::size_t kCountAt = 28 + kNameLength;
constexpr std::size_t kTargetAt = 180 + kNameLength;

}  // namespace

TEST(StateChunkTest, RoundTripOfEverything) {
  const StateChunkFields f = Sample();
  const std::string b = Bytes(f);
  ASSERT_EQ(b.size(), 3120u + f.presetName.size() + f.target.name.size() + f.target.source.size());
  EXPECT_EQ(b.substr(0, 4), "1SDO");
  EXPECT_EQ(b.substr(b.size() - 4), std::string("\x01\0\0\0", 4));

  const ParsedStateChunk p = ParseStateChunk(b, 0);
  EXPECT_FALSE(p.plainForm);
  EXPECT_EQ(p.position, static_cast<int>(b.size()) - 4);
  EXPECT_EQ(p.accentColourMode, 3);
  EXPECT_EQ(p.editorWidth, 960);
  EXPECT_EQ(p.editorHeight, 600);
  EXPECT_EQ(p.presetName, f.presetName);
  EXPECT_TRUE(p.modified);
  ASSERT_EQ(p.parameters.size(), kStateParameterCount);
  for (std::size_t i = 0; i < kStateParameterCount; ++i) {
    EXPECT_EQ(p.parameters[i], f.parameters[i]);
  }
  ASSERT_TRUE(p.targetAccepted);
  EXPECT_EQ(p.target.kind, 2);
  EXPECT_EQ(p.target.name, "Club");
  EXPECT_EQ(p.target.source, "/music/ref.flac");
  EXPECT_EQ(p.target.curve, f.target.curve);
  EXPECT_EQ(p.target.spread, f.target.spread);
  EXPECT_EQ(p.resolution, 1);
  EXPECT_TRUE(p.integratedView);
  EXPECT_TRUE(p.factoryPreset);
}

TEST(StateChunkTest, PlainParameterForm) {
  ParsedStateChunk p = ParseStateChunk(PlainForm(18), 0);
  EXPECT_TRUE(p.plainForm);
  EXPECT_EQ(p.position, 144);
  ASSERT_EQ(p.parameters.size(), 18u);
  EXPECT_EQ(p.parameters[17], 117.0);

  // 100 bytes: twelve whole values, then the chunk ends inside the thirteenth.
  p = ParseStateChunk(PlainForm(18).substr(0, 100), 0);
  EXPECT_TRUE(p.plainForm);
  EXPECT_EQ(p.position, -1);
  EXPECT_EQ(p.parameters.size(), 12u);

  // A settings tag whose header is cut short is read as the plain form from its first byte.
  const std::string b = Bytes(Sample());
  p = ParseStateChunk(b.substr(0, 30), 0);
  EXPECT_TRUE(p.plainForm);
  EXPECT_EQ(p.position, -1);
  EXPECT_EQ(p.parameters.size(), 3u);
  // A negative parameter count too.
  std::string negative = b;
  PutIntAt(negative, kCountAt, -1);
  EXPECT_TRUE(ParseStateChunk(negative, 0).plainForm);
  EXPECT_TRUE(ParseStateChunk("", 0).plainForm);
  EXPECT_EQ(ParseStateChunk("", 0).position, -1);
  EXPECT_EQ(ParseStateChunk(b, -3).position, -1);
}

TEST(StateChunkTest, ParameterCounts) {
  const std::string b = Bytes(Sample());
  // Count 0: no values, and the target section is then looked for right after the count.
  std::string zero = b.substr(0, kCountAt);
  PutIntAt(zero, 0, kSettingsTag);
  zero += std::string("\0\0\0\0", 4);
  ParsedStateChunk p = ParseStateChunk(zero, 0);
  EXPECT_FALSE(p.plainForm);
  EXPECT_TRUE(p.parameters.empty());
  EXPECT_TRUE(p.parametersComplete);
  EXPECT_FALSE(p.targetAccepted);
  EXPECT_EQ(p.position, static_cast<int>(kCountAt) + 4);

  // Count 20: eighteen values kept, two skipped, and the rest still found.
  std::string twenty = b.substr(0, kCountAt);
  std::string count(4, '\0');
  PutIntAt(count, 0, 20);
  twenty += count + b.substr(kCountAt + 4, 144) + PlainForm(2) + b.substr(kCountAt + 4 + 144);
  p = ParseStateChunk(twenty, 0);
  ASSERT_EQ(p.parameters.size(), 18u);
  EXPECT_EQ(p.parameters[17], Sample().parameters[17]);
  EXPECT_TRUE(p.targetAccepted);
  EXPECT_TRUE(p.factoryPreset);
  EXPECT_EQ(p.position, static_cast<int>(twenty.size()) - 4);

  // Values that run past the end: -1 and nothing later read.
  p = ParseStateChunk(b.substr(0, kCountAt + 4 + 50), 0);
  EXPECT_FALSE(p.plainForm);
  EXPECT_FALSE(p.parametersComplete);
  EXPECT_EQ(p.position, -1);
  EXPECT_EQ(p.parameters.size(), 6u);
}

TEST(StateChunkTest, BadTargetSectionsFallBackToBalanced) {
  const std::string b = Bytes(Sample());
  const std::size_t kindAt = kTargetAt + 4;
  const std::size_t pointsAt = kTargetAt + 16 + 4 + 15;
  const std::size_t curveAt = pointsAt + 4;
  std::string kind4 = b;
  PutIntAt(kind4, kindAt, 4);
  std::string kindNegative = b;
  PutIntAt(kindNegative, kindAt, -1);
  std::string points179 = b;
  PutIntAt(points179, pointsAt, 179);
  std::string nan = b;
  PutDoubleAt(nan, curveAt + 8 * 300, std::numeric_limits<double>::quiet_NaN());
  std::string inf = b;
  PutDoubleAt(inf, curveAt, std::numeric_limits<double>::infinity());
  std::string hugeName = b;
  PutIntAt(hugeName, kTargetAt + 8, 0x7FFFFFFF);  // far beyond the chunk: refused before allocating
  for (const std::string& bad : {kind4, kindNegative, points179, nan, inf, hugeName, b.substr(0, kTargetAt + 100)}) {
    const ParsedStateChunk p = ParseStateChunk(bad, 0);
    EXPECT_FALSE(p.targetAccepted);
    EXPECT_EQ(p.target.kind, 0);
    EXPECT_EQ(p.target.name, "Balanced");
    EXPECT_EQ(p.target.curve, TargetValues{});
    EXPECT_EQ(p.resolution, 2);
    EXPECT_FALSE(p.integratedView);
    EXPECT_FALSE(p.factoryPreset);
    EXPECT_EQ(p.position, static_cast<int>(kTargetAt) - 4);
  }
}

TEST(StateChunkTest, LaterSections) {
  const std::string b = Bytes(Sample());
  const std::size_t targetEnd = b.size() - 40;  // the target section's bypass value
  // Ends right after the target section.
  ParsedStateChunk p = ParseStateChunk(b.substr(0, targetEnd + 4), 0);
  EXPECT_TRUE(p.targetAccepted);
  EXPECT_EQ(p.resolution, 2);
  EXPECT_FALSE(p.integratedView);
  EXPECT_FALSE(p.factoryPreset);
  EXPECT_EQ(p.position, static_cast<int>(targetEnd));

  // Resolution 3: the loudness view is then not found at the unmoved position.
  std::string three = b;
  PutIntAt(three, targetEnd + 8, 3);
  p = ParseStateChunk(three, 0);
  EXPECT_EQ(p.resolution, 2);
  EXPECT_FALSE(p.integratedView);
  EXPECT_FALSE(p.factoryPreset);
  EXPECT_EQ(p.position, static_cast<int>(targetEnd));

  // No resolution section, but the later two right after the target.
  const std::string skipped = b.substr(0, targetEnd + 4) + b.substr(targetEnd + 16);
  p = ParseStateChunk(skipped, 0);
  EXPECT_EQ(p.resolution, 2);
  EXPECT_TRUE(p.integratedView);
  EXPECT_TRUE(p.factoryPreset);
  EXPECT_EQ(p.position, static_cast<int>(skipped.size()) - 4);

  // A loudness-view value of 2 is refused, and the factory flag with it.
  std::string view2 = b;
  PutIntAt(view2, targetEnd + 12 + 8, 2);
  p = ParseStateChunk(view2, 0);
  EXPECT_EQ(p.resolution, 1);
  EXPECT_FALSE(p.integratedView);
  EXPECT_FALSE(p.factoryPreset);
  EXPECT_EQ(p.position, static_cast<int>(targetEnd) + 12);
}

TEST(StateChunkTest, FactoryPresetStateReadsUpToTheLoudnessView) {
  const PresetEntry& preset = FactoryPresets().front();
  const ParsedStateChunk p = ParseStateChunk(preset.state, 0);
  EXPECT_EQ(p.position, 3131);
  EXPECT_EQ(p.accentColourMode, 5);
  EXPECT_EQ(p.presetName, "Backing track balancer");
  ASSERT_TRUE(p.targetAccepted);
  EXPECT_EQ(p.target.kind, 1);
  EXPECT_EQ(p.target.name, "Metal");
  EXPECT_EQ(p.target.curve, LoadFactoryTargets()[1].curve);
  EXPECT_EQ(p.resolution, 2);
  EXPECT_FALSE(p.integratedView);
  EXPECT_FALSE(p.factoryPreset);
}
