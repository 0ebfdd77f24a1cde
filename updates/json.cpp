#include "updates/json.h"

#include "framework/platform/platform.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace tessivar::updates {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal exponent of the leading significant digit of a number that matched
// the JSON grammar, saturated far outside the double range. Only its sign matters:
// it tells an overflow (to infinity) from an underflow (to zero).
long long DecimalMagnitude(std::string_view number) {
  std::size_t i = 0;
  if (number[i] == '-') ++i;
  long long integerDigits = 0;
  long long firstSignificant = 0;  // position relative to the decimal point
  bool found = false;
  for (; i < number.size() && IsDigit(number[i]); ++i) {
    if (!found && number[i] != '0') {
      found = true;
      firstSignificant = integerDigits;
    }
    ++integerDigits;
  }
  long long magnitude = 0;
  // "250" has three integer digits with the first significant one at position 0: 3 - 0 - 1 = 2.
  if (found) magnitude = integerDigits - firstSignificant - 1;
  if (i < number.size() && number[i] == '.') {
    ++i;
    for (long long k = 1; i < number.size() && IsDigit(number[i]); ++i, ++k) {
      if (!found && number[i] != '0') {
        found = true;
        magnitude = -k;
      }
    }
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    constexpr long long kSaturation = 1'000'000'000;
    for (; i < number.size(); ++i) {
      // Once the limit is reached further digits are skipped, so the exponent stays below ten
      // billion and cannot overflow however many digits the text has.
      if (exponent < kSaturation) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent;
}

// The nearest double to a number text that matched the grammar, independent of the
// process locale. Values outside the double range become infinity or zero.
double ConvertNumber(std::string_view number) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  // from_chars reports overflow and underflow with the same code and leaves value untouched, so
  // the magnitude decides: "1e400" becomes infinity, "1e-400" zero.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = number.front() == '-';
    if (DecimalMagnitude(number) > 0) {
      value = std::numeric_limits<double>::infinity();
    } else {
      value = 0.0;
    }
    // The sign is applied last, so "-1e400" gives minus infinity and "-1e-400" gives negative
    // zero.
    if (negative) value = -value;
  }
  return value;
}

}  // namespace

// A linear search in document order: with duplicate keys the first one wins. The pointer refers
// into this value's own members, so it lasts only while they are unchanged.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  for (const JsonMember& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

void JsonReader::SkipWhitespace() {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos;
  }
}

// The cursor is not rewound, so a reader serves for one document. Anything but whitespace after
// the value fails the parse.
std::optional<JsonValue> JsonReader::ParseDocument() {
  JsonValue value;
  if (!ParseValue(value, 0)) return std::nullopt;
  SkipWhitespace();
  if (pos != text.size()) return std::nullopt;
  return value;
}

bool JsonReader::ParseValue(JsonValue& out, int depth) {
  // The document itself is at depth 0 and each container adds one. The limit bounds the recursion,
  // so deeply nested input fails instead of exhausting the stack.
  if (depth > kMaxDepth) return false;
  SkipWhitespace();
  if (pos >= text.size()) return false;
  switch (text[pos]) {
    case '{':
      return ParseObject(out, depth);
    case '[':
      return ParseArray(out, depth);
    case '"':
      out.kind = JsonKind::String;
      return ParseString(out.stringValue);
    case 't':
      out.kind = JsonKind::Bool;
      out.boolValue = true;
      return ParseWord("true");
    case 'f':
      out.kind = JsonKind::Bool;
      out.boolValue = false;
      return ParseWord("false");
    case 'n':
      out.kind = JsonKind::Null;
      return ParseWord("null");
    default:
      return ParseNumber(out);
  }
}

bool JsonReader::ParseObject(JsonValue& out, int depth) {
  out.kind = JsonKind::Object;
  ++pos;  // '{'
  SkipWhitespace();
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    SkipWhitespace();
    JsonMember member;
    // A key is required after every comma, so {"a":1,} fails here.
    if (!ParseString(member.key)) return false;
    SkipWhitespace();
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!ParseValue(member.value, depth + 1)) return false;
    // Duplicate keys are all kept, in the order they were read.
    out.members.push_back(std::move(member));
    SkipWhitespace();
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    if (c == '}') return true;
    if (c != ',') return false;
  }
}

bool JsonReader::ParseArray(JsonValue& out, int depth) {
  out.kind = JsonKind::Array;
  ++pos;  // '['
  SkipWhitespace();
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
    return true;
  }
  for (;;) {
    JsonValue item;
    // A trailing comma as in [1,] fails here: the bracket falls through to ParseNumber, which
    // finds no digit.
    if (!ParseValue(item, depth + 1)) return false;
    out.items.push_back(std::move(item));
    SkipWhitespace();
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    if (c == ']') return true;
    if (c != ',') return false;
  }
}

bool JsonReader::ParseWord(std::string_view word) {
  // substr shortens at the end of the text, so a cut-off word compares unequal. What follows is
  // left to the caller: in "truex" the x is rejected there.
  if (text.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

bool JsonReader::ParseNumber(JsonValue& out) {
  const std::size_t start = pos;
  const auto digitAt = [this](std::size_t i) { return i < text.size() && IsDigit(text[i]); };
  if (pos < text.size() && text[pos] == '-') ++pos;
  if (!digitAt(pos)) return false;
  // A leading zero ends the integer part, so "012" is read as 0 and the caller then rejects the
  // "1".
  if (text[pos] == '0') {
    ++pos;
  } else {
    while (digitAt(pos)) ++pos;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (!digitAt(pos)) return false;
    while (digitAt(pos)) ++pos;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (!digitAt(pos)) return false;
    while (digitAt(pos)) ++pos;
  }
  out.kind = JsonKind::Number;
  out.numberValue = ConvertNumber(text.substr(start, pos - start));
  return true;
}

bool JsonReader::ParseHex4(std::uint32_t& out) {
  // pos never exceeds the size, so this subtraction cannot wrap.
  if (text.size() - pos < 4) return false;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigitValue(text[pos + static_cast<std::size_t>(i)]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  // The cursor moves only after all four digits have proved valid.
  pos += 4;
  out = value;
  return true;
}

bool JsonReader::ParseString(std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  while (pos < text.size()) {
    // Copy the run of plain bytes up to the next quote, backslash or control byte at once.
    const std::size_t runStart = pos;
    while (pos < text.size()) {
      const auto b = static_cast<unsigned char>(text[pos]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++pos;
    }
    out.append(text.data() + runStart, pos - runStart);
    if (pos >= text.size()) break;
    const char c = text[pos++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (pos >= text.size()) return false;
    switch (text[pos++]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!ParseHex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate on its own
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text.size() - pos < 2 || text[pos] != '\\' || text[pos + 1] != 'u') return false;
          pos += 2;
          std::uint32_t low = 0;
          if (!ParseHex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return false;
          cp = (cp - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
        }
        iplug::platform::AppendUtf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return false;
    }
  }
  return false;  // the text ended before the closing quote
}

std::string JsonQuote(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tessivar::updates
