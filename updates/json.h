// A small strict JSON reader (RFC 8259) and a string-literal writer.
//
// The reader builds a tree of JsonValue nodes. It is deliberately strict: the whole
// text must be one value, nesting is bounded, escaped surrogates must pair up and
// nothing but space, tab, LF and CR counts as white space. Strings are not checked
// for valid UTF-8; their bytes pass through as received. It never throws on
// malformed input, it reports failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar::updates {

enum class JsonKind : std::int32_t {
  Null = 0,
  Bool = 1,
  Number = 2,
  String = 3,
  Array = 4,
  Object = 5,
};

struct JsonMember;

// One parsed value. Only the fields of its kind are filled; the others keep their
// defaults. A value owns its whole subtree.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolValue = false;
  double numberValue = 0.0;
  std::string stringValue;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // document order, duplicates kept

  // The value of the first member named `key` (byte for byte) when this is an
  // object; null for any other kind or when no member matches.
  const JsonValue* Find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// The state of one parse. `text` is not owned and must outlive the reader.
struct JsonReader {
  // Containers nest at most this deep: the document's value is depth 0, and a
  // scalar or empty container is still accepted at this depth.
  static constexpr int kMaxDepth = 8;

  std::string_view text;
  std::size_t pos = 0;

  explicit JsonReader(std::string_view documentText) : text(documentText) {}
  // The reader keeps a view of the text: a temporary would be gone before the parse.
  explicit JsonReader(std::string&&) = delete;

  // The whole text must be exactly one value with optional white space around it.
  std::optional<JsonValue> ParseDocument();
  // Reads one value at `pos`; false on any grammar error or when nested too deep.
  bool ParseValue(JsonValue& out, int depth);
  // Reads the string literal at `pos` (which must be the opening quote) and appends
  // its unescaped bytes to `out`.
  bool ParseString(std::string& out);
  void SkipWhitespace();

 private:
  bool ParseObject(JsonValue& out, int depth);
  bool ParseArray(JsonValue& out, int depth);
  bool ParseNumber(JsonValue& out);
  bool ParseWord(std::string_view word);
  bool ParseHex4(std::uint32_t& out);
};

// The JSON string literal of `bytes`, quotes included. Control bytes other than
// LF, CR and tab are written as \u00xx; every byte from 0x20 up passes unchanged.
std::string JsonQuote(std::string_view bytes);

}  // namespace tessivar::updates
