#include "userfiles/target_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <sstream>

#include "test_files.h"

using namespace ondivale::userfiles;

namespace {

TargetValues Ramp(double start, double step) {
  TargetValues v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = start + step * static_cast<double>(i);
  }
  return v;
}

std::string Numbers(std::size_t count, const std::string& value = "1.5") {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    s += (i ? " " : "") + value;
  }
  return s;
}

struct Parsed {
  bool ok;
  std::string error;
  TargetEntry entry;
};

Parsed Parse(const std::string& text) {
  std::istringstream in(text);
  Parsed p{};
  p.ok = ParseTargetText(in, p.entry, p.error, "Club");
  return p;
}

// Valid but for the curve, which each test appends.
const std::string kHead = "Ondivale target 1\nname=Club\npoints=180\n";

}  // namespace

TEST(TargetFormatTest, FormatsThreeDecimalsInTheClassicForm) {
  TargetValues v{};
  v[0] = -0.0004;
  v[1] = 0.0005;  // binary value lies just above the half: rounds up
  v[2] = -24.443;
  v[3] = 1234567.25;
  v[179] = 2.5;
  const std::string s = FormatCurveValues(v);
  EXPECT_TRUE(s.starts_with("-0.000 0.001 -24.443 1234567.250 0.000 ")) << s.substr(0, 60);
  EXPECT_TRUE(s.ends_with(" 0.000 2.500"));
  EXPECT_EQ(std::count(s.begin(), s.end(), ' '), 179);

  // The widest doubles are written in full, never cut.
  TargetValues huge{};
  huge[7] = -1.5e300;
  TargetValues back{};
  ASSERT_TRUE(ParseCurveValues(FormatCurveValues(huge), back));
  EXPECT_EQ(back[7], -1.5e300);
}

TEST(TargetFormatTest, WriterLayout) {
  const TargetValues zero{};
  const std::string list = FormatCurveValues(zero);
  EXPECT_EQ(FormatTargetText("Two\r\nlines", "", zero, zero),
            "Ondivale target 1\nname=Two  lines\npoints=180\ncurve=" + list + "\nspread=" + list + "\n");
  EXPECT_EQ(FormatTargetText("A", "ref\n.wav", zero, zero),
            "Ondivale target 1\nname=A\nsource=ref .wav\npoints=180\ncurve=" + list + "\nspread=" + list + "\n");
}

TEST(TargetFormatTest, RoundTripRoundsToThreeDecimals) {
  const TargetValues curve = Ramp(-20.00049, 0.1234567);
  const TargetValues spread = Ramp(3.0, 0.01);
  const Parsed p = Parse(FormatTargetText("Club", "/music/ref.flac", curve, spread));
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.entry.name, "Club");
  EXPECT_EQ(p.entry.source, "/music/ref.flac");
  for (std::size_t i = 0; i < kTargetPoints; ++i) {
    EXPECT_EQ(p.entry.curve[i], std::round(curve[i] * 1000.0) / 1000.0) << i;
    EXPECT_NEAR(p.entry.spread[i], spread[i], 0.0005);
  }
  EXPECT_FALSE(p.entry.factory);
  EXPECT_TRUE(p.entry.path.empty());
}

TEST(TargetFormatTest, ParserFailureTable) {
  const std::string grid = "the target was written for another frequency grid: Club";
  const std::string noCurve = "the target has no complete curve: Club";
  const std::string notTarget = "not an Ondivale target: Club";
  const std::string curve = "curve=" + Numbers(180) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", notTarget},
      {"\xEF\xBB\xBFOndivale target 1\n" + curve, notTarget},
      {"Ondivale target 1 \n", notTarget},
      {"Ondivale target 1\n", grid},
      {"Ondivale target 1\npoints=181\n" + curve, grid},
      {"Ondivale target 1\npoints= 180\n" + curve, grid},
      {"Ondivale target 1\npoints=180 \n" + curve, grid},
      {"Ondivale target 1\npoints=180\npoints=18\n" + curve, grid},
      {"Ondivale target 1\nPoints=180\n" + curve, grid},
      {kHead, noCurve},
      {kHead + "curve=" + Numbers(179) + "\n", noCurve},
      {kHead + "curve=1,5 " + Numbers(179) + "\n", noCurve},
      {kHead + "curve=" + Numbers(179) + " nan\n", noCurve},
      {kHead + "curve=" + Numbers(179) + " inf\n", noCurve},
      {kHead + "curve=" + Numbers(179) + " 1e999\n", noCurve},
      {kHead + "curve=" + Numbers(179) + " 1e\n", noCurve},
      {kHead + "curve=" + Numbers(179) + " .\n", noCurve},
      {kHead + curve + "curve=" + Numbers(10) + "\n", noCurve},
  };
  for (const auto& [text, error] : cases) {
    const Parsed p = Parse(text);
    EXPECT_FALSE(p.ok) << text.substr(text.size() > 80 ? text.size() - 80 : 0);
    EXPECT_EQ(p.error, error) << text.substr(0, 80);
  }
}

TEST(TargetFormatTest, ParserAcceptsWhatTheFormatAllows) {
  const std::string curve = "curve=" + Numbers(180) + "\n";
  // Extra numbers are ignored; signs, exponents and bare fractions read like a stream would.
  Parsed p = Parse(kHead + "curve=+1 -2 .5 1. 2e1 -0.000 " + Numbers(174) + " 9 9\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.entry.curve[0], 1.0);
  EXPECT_EQ(p.entry.curve[1], -2.0);
  EXPECT_EQ(p.entry.curve[2], 0.5);
  EXPECT_EQ(p.entry.curve[3], 1.0);
  EXPECT_EQ(p.entry.curve[4], 20.0);
  EXPECT_EQ(p.entry.curve[5], 0.0);
  EXPECT_EQ(p.entry.spread, TargetValues{});

  // Missing or damaged spread: zeros. Empty name: the fallback. Later keys win.
  p = Parse("Ondivale target 1\nname=\npoints=180\n" + curve + "spread=1 2 3\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.entry.name, "Club");
  EXPECT_EQ(p.entry.spread, TargetValues{});

  p = Parse("Ondivale target 1\r\nname=a=b\r\nName=x\r\nname =y\r\n" + std::string("points=180\r\n") +
            "curve=" + Numbers(180) + "\r\nspread=" + Numbers(180, "2") + "\r\nsource=s\r\nsource=t");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.entry.name, "a=b");
  EXPECT_EQ(p.entry.source, "t");
  EXPECT_EQ(p.entry.curve[179], 1.5);
  EXPECT_EQ(p.entry.spread[0], 2.0);

  p = Parse("Ondivale target 1\nname=one\nname=two\npoints=18\npoints=180\n" + curve);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.entry.name, "two");
}

TEST(TargetFormatTest, CommaDecimalLocaleChangesNothing) {
  TargetValues curve = Ramp(-3.25, 1000.125);
  const std::string before = FormatTargetText("Club", "", curve, curve);
  {
    ondivale::testing::ScopedCommaLocale comma;
    const std::string during = FormatTargetText("Club", "", curve, curve);
    const Parsed p = Parse(during);
    EXPECT_EQ(during, before);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.entry.curve, curve);
  }
}
