// The editing model of the one-line text entry: UTF-8 text edited by characters (code
// points), a caret, a selection, and a length limit in characters. Platform-free so that
// the headless and X11 platforms share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/platform.h"

namespace iplug::igraphics {

// Keys a text entry understands.
enum class EKey { kNone, kChar, kEnter, kEscape, kBackspace, kDelete, kLeft, kRight, kHome, kEnd, kTab, kSelectAll };

class TextEntry {
 public:
  // Starts editing `initial` with all of it selected. `maxChars` <= 0 means no limit. An
  // initial text longer than the limit is kept whole; only growth is refused.
  void Open(std::string_view initial, int maxChars);
  // Applies a key; for kChar `utf8` holds the typed characters. Enter and Escape are the
  // caller's business and return false here.
  bool Key(EKey key, std::string_view utf8 = "");
  // Moves the caret to character `pos` (a click in the entry) and drops the selection.
  void SetCaret(int pos);

  std::string Text() const;
  int NChars() const { return static_cast<int>(mChars.size()); }
  int MaxChars() const { return mMaxChars; }
  int Caret() const { return mCaret; }
  bool HasSelection() const { return mSelStart != mSelEnd; }
  int SelectionStart() const { return mSelStart < mSelEnd ? mSelStart : mSelEnd; }
  int SelectionEnd() const { return mSelStart < mSelEnd ? mSelEnd : mSelStart; }
  // The UTF-8 text of the first `n` characters (for caret placement).
  std::string Prefix(int n) const;

 private:
  void DeleteSelection();
  void Insert(std::string_view utf8);

  std::vector<char32_t> mChars;
  int mCaret = 0;
  int mSelStart = 0;
  int mSelEnd = 0;
  int mMaxChars = 0;
};

// Decodes UTF-8 leniently: every invalid byte becomes U+FFFD, so any byte string is text.
std::vector<char32_t> DecodeUtf8(std::string_view utf8);
using iplug::platform::AppendUtf8;

}  // namespace iplug::igraphics
