#include "framework/graphics/text_entry.h"

#include <algorithm>

namespace iplug::igraphics {

std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
      minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
      minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
      minimum = 0x10000;
    }
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are invalid too.
    if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += static_cast<size_t>(len);
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

void TextEntry::Open(std::string_view initial, int maxChars) {
  mChars = DecodeUtf8(initial);
  mMaxChars = maxChars;
  mSelStart = 0;
  mSelEnd = mCaret = NChars();
}

void TextEntry::SetCaret(int pos) {
  mCaret = std::clamp(pos, 0, NChars());
  mSelStart = mSelEnd = mCaret;
}

std::string TextEntry::Text() const {
  return Prefix(NChars());
}

std::string TextEntry::Prefix(int n) const {
  std::string out;
  for (int i = 0; i < std::min(n, NChars()); ++i) AppendUtf8(out, mChars[static_cast<size_t>(i)]);
  return out;
}

void TextEntry::DeleteSelection() {
  if (!HasSelection()) return;
  const int a = SelectionStart();
  const int b = SelectionEnd();
  mChars.erase(mChars.begin() + a, mChars.begin() + b);
  mCaret = mSelStart = mSelEnd = a;
}

void TextEntry::Insert(std::string_view utf8) {
  std::vector<char32_t> add = DecodeUtf8(utf8);
  // Control characters never enter a one-line field.
  std::erase_if(add, [](char32_t c) { return c < 0x20 || c == 0x7F; });
  // Input with nothing usable returns before the selection is deleted, so a lone control character
  // does not wipe it.
  if (add.empty()) return;
  DeleteSelection();
  if (mMaxChars > 0) {
    // Counted after the selection is gone: limit 5 with 4 characters, 2 of them selected, leaves
    // room for 3. An initial text over the limit gives 0, not a negative size.
    const int room = std::max(0, mMaxChars - NChars());
    if (static_cast<int>(add.size()) > room) add.resize(static_cast<size_t>(room));
  }
  mChars.insert(mChars.begin() + mCaret, add.begin(), add.end());
  mCaret += static_cast<int>(add.size());
  mSelStart = mSelEnd = mCaret;
}

bool TextEntry::Key(EKey key, std::string_view utf8) {
  switch (key) {
    case EKey::kChar:
      Insert(utf8);
      return true;
    case EKey::kBackspace:
      if (HasSelection()) {
        DeleteSelection();
      } else if (mCaret > 0) {
        mChars.erase(mChars.begin() + (mCaret - 1));
        SetCaret(mCaret - 1);
      }
      return true;
    case EKey::kDelete:
      if (HasSelection()) {
        DeleteSelection();
      } else if (mCaret < NChars()) {
        mChars.erase(mChars.begin() + mCaret);
        SetCaret(mCaret);
      }
      return true;
    case EKey::kLeft:
      SetCaret(HasSelection() ? SelectionStart() : mCaret - 1);
      return true;
    case EKey::kRight:
      SetCaret(HasSelection() ? SelectionEnd() : mCaret + 1);
      return true;
    case EKey::kHome:
      SetCaret(0);
      return true;
    case EKey::kEnd:
      SetCaret(NChars());
      return true;
    case EKey::kSelectAll:
      mSelStart = 0;
      mSelEnd = mCaret = NChars();
      return true;
    default:
      return false;
  }
}

}  // namespace iplug::igraphics
