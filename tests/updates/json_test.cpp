#include "updates/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "comma_locale.h"

namespace tessivar::updates {
namespace {

// Some callers pass a temporary string and read the result after it is gone, so the returned value
// must not point into the text.
std::optional<JsonValue> Parse(std::string_view text) {
  JsonReader reader(text);
  return reader.ParseDocument();
}

// Nested(2, "1") gives "[[1]]"; with an empty `inner` the innermost array has no items.
std::string Nested(int depth, std::string_view inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct GrammarCase {
  std::string text;
  bool ok;
};

void CheckGrammarTable() {
  const GrammarCase cases[] = {
      {"", false},
      {" \t\r\n", false},
      {"null", true},
      {" true ", true},
      {"false", true},
      {"[]", true},
      {"{}", true},
      {"true false", false},
      {"nul", false},
      {"tru", false},
      {"nullx", false},
      {"[1,2,]", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"[,1]", false},
      {"[1,2]", true},
      {"{\"a\":[{}],\"b\":{\"c\":null}}", true},
      {"[", false},
      {"{\"a\"", false},
      {"{\"a\":", false},
      {"\xEF\xBB\xBF{}", false},
      {"\f1", false},
      {"1,", false},
      // numbers
      {"0", true},
      {"-0", true},
      {"1.5e3", true},
      {"2E-2", true},
      {"-12.25", true},
      {"01", false},
      {"-", false},
      {"+1", false},
      {".5", false},
      {"1.", false},
      {"1e", false},
      {"1e+", false},
      {"0x10", false},
      {"1e400", true},
      {"--1", false},
      // strings
      {"\"a\tb\"", false},
      {"\"a\nb\"", false},
      {"\"\\x\"", false},
      {"\"\\ud83d\"", false},
      {"\"\\ud83dx\"", false},
      {"\"\\ude00\"", false},
      {"\"\\ud83d\\u0041\"", false},
      {"\"\\u00\"", false},
      {"\"\\u00e", false},
      {"\"abc", false},
      {"\"\\", false},
      {"\"\xFF\"", true},
      {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
      // depth: eight nested non-empty arrays around a number parse, nine do not
      {Nested(8, "1"), true},
      {Nested(9, "1"), false},
      {Nested(9, ""), true},
      {Nested(10, ""), false},
  };
  for (const GrammarCase& c : cases) {
    EXPECT_EQ(Parse(c.text).has_value(), c.ok) << "text: " << c.text;
  }
}

void CheckNumberValues() {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},         {"1.5e3", 1500.0},  {"2E-2", 0.02},
      {"-12.25", -12.25}, {"0.1", 0.1},       {"123456789012345678", 123456789012345678.0},
      {"1e-400", 0.0},    {"5e-324", 5e-324}, {"1.7976931348623157e308", std::numeric_limits<double>::max()},
  };
  for (const auto& c : cases) {
    const auto doc = Parse(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(doc->kind, JsonKind::Number) << c.text;
    EXPECT_EQ(doc->numberValue, c.value) << c.text;
  }
  const auto big = Parse("1e400");
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf(big->numberValue) && big->numberValue > 0);
  const auto negativeBig = Parse("-123456789e999999999999999999");
  ASSERT_TRUE(negativeBig);
  EXPECT_TRUE(std::isinf(negativeBig->numberValue) && negativeBig->numberValue < 0);
  const auto tiny = Parse("-0.000001e-999999999999999999");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->numberValue, 0.0);
  EXPECT_TRUE(std::signbit(tiny->numberValue));
  const auto negativeZero = Parse("-0");
  ASSERT_TRUE(negativeZero);
  EXPECT_TRUE(std::signbit(negativeZero->numberValue));
}

TEST(JsonReader, AcceptsAndRejectsByTheGrammar) {
  CheckGrammarTable();
}

TEST(JsonReader, ConvertsNumbersToTheNearestDouble) {
  CheckNumberValues();
}

TEST(JsonReader, ConvertsNumbersTheSameUnderACommaDecimalLocale) {
  // Must live until both tables have run, since its destructor puts the old locale back. A
  // conversion that follows the locale, as strtod does, would stop at the point and read "1.5e3"
  // as 1.
  testing::CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no comma-decimal locale could be made";
  CheckNumberValues();
  CheckGrammarTable();
}

TEST(JsonReader, UnescapesStrings) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\u20AC\"", "\xE2\x82\xAC"},
      {"\"\\u0041\\u007f\"", "A\x7F"},
      {"\"\\u0000\"", std::string(1, '\0')},
      {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "/\b\f\n\r\t\"\\"},
      {"\"caf\xC3\xA9 \xFF\xFE\"", "caf\xC3\xA9 \xFF\xFE"},  // raw bytes pass unchanged
  };
  for (const auto& c : cases) {
    const auto doc = Parse(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(doc->kind, JsonKind::String);
    EXPECT_EQ(doc->stringValue, c.bytes) << c.text;
  }
}

TEST(JsonReader, BuildsTheTreeInDocumentOrder) {
  const auto doc = Parse(R"( {"a":1,"b":[true,null,"x"],"a":2,"c":{"d":-1.5}} )");
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->kind, JsonKind::Object);
  ASSERT_EQ(doc->members.size(), 4u);  // duplicates are kept
  EXPECT_EQ(doc->members[0].key, "a");
  EXPECT_EQ(doc->members[2].key, "a");
  EXPECT_EQ(doc->members[2].value.numberValue, 2.0);

  const JsonValue* a = doc->Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->numberValue, 1.0);  // the first member of a name decides

  const JsonValue* b = doc->Find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kind, JsonKind::Array);
  ASSERT_EQ(b->items.size(), 3u);
  EXPECT_EQ(b->items[0].kind, JsonKind::Bool);
  EXPECT_TRUE(b->items[0].boolValue);
  EXPECT_EQ(b->items[1].kind, JsonKind::Null);
  EXPECT_EQ(b->items[2].stringValue, "x");
  EXPECT_TRUE(b->members.empty());
  EXPECT_EQ(b->Find("0"), nullptr);           // Find on an array
  EXPECT_EQ(b->items[2].Find("x"), nullptr);  // Find on a string

  const JsonValue* c = doc->Find("c");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->Find("d"), nullptr);
  EXPECT_EQ(c->Find("d")->numberValue, -1.5);
  EXPECT_EQ(doc->Find("missing"), nullptr);
  EXPECT_EQ(doc->Find("A"), nullptr);
}

TEST(JsonQuote, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {std::string("a\"b\\\n", 5), "\"a\\\"b\\\\\\n\""},
      {"\x01", "\"\\u0001\""},
      {"\x1F", "\"\\u001f\""},
      {"\b\f", "\"\\u0008\\u000c\""},
      {"\r\t", "\"\\r\\t\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"/\x7F", "\"/\x7F\""},
      {"caf\xC3\xA9\xFF", "\"caf\xC3\xA9\xFF\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonQuote(c.in), c.out);
    // What the writer makes, the reader turns back into the same bytes.
    const auto back = Parse(JsonQuote(c.in));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->stringValue, c.in);
  }
}

}  // namespace
}  // namespace tessivar::updates
