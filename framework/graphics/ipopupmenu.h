// A popup menu: items with text, flags and a tag, optional submenus, and the choice the
// user made. Menus are plain data; the graphics object shows them and reports the choice.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace iplug::igraphics {

class IPopupMenu {
 public:
  class Item {
   public:
    enum Flags { kNoFlags = 0, kDisabled = 1, kTitle = 2, kChecked = 4, kSeparator = 8 };

    Item(std::string_view text, int flags = kNoFlags, int tag = -1) : mText(text), mFlags(flags), mTag(tag) {}
    Item(std::string_view text, std::unique_ptr<IPopupMenu> submenu)
        : mText(text), mTag(-1), mSubmenu(std::move(submenu)) {}

    const std::string& GetText() const { return mText; }
    void SetText(std::string_view text) { mText = text; }
    int GetFlags() const { return mFlags; }
    int GetTag() const { return mTag; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    void SetEnabled(bool on) { SetFlag(kDisabled, !on); }
    // Separators, titles and disabled items cannot be chosen.
    bool IsChoosable() const { return GetEnabled() && !GetIsSeparator() && !GetIsTitle(); }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }

   private:
    void SetFlag(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    std::string mText;
    int mFlags = kNoFlags;
    int mTag = -1;
    std::unique_ptr<IPopupMenu> mSubmenu;
  };

  explicit IPopupMenu(std::string_view rootTitle = "") : mRootTitle(rootTitle) {}
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Adds an item and returns it. The item text is shown literally.
  Item* AddItem(std::string_view text, int flags = Item::kNoFlags, int tag = -1) {
    mItems.push_back(std::make_unique<Item>(text, flags, tag));
    return mItems.back().get();
  }
  // Adds an item that opens `submenu`; the menu takes ownership.
  Item* AddItem(std::string_view text, IPopupMenu* submenu) {
    mItems.push_back(std::make_unique<Item>(text, std::unique_ptr<IPopupMenu>(submenu)));
    return mItems.back().get();
  }
  Item* AddItem(std::string_view text, std::unique_ptr<IPopupMenu> submenu) {
    mItems.push_back(std::make_unique<Item>(text, std::move(submenu)));
    return mItems.back().get();
  }
  Item* AddSeparator() { return AddItem("", Item::kSeparator); }

  void Clear() {
    mItems.clear();
    mChosenItemIdx = -1;
  }

  int NItems() const { return static_cast<int>(mItems.size()); }
  Item* GetItem(int i) const { return (i >= 0 && i < NItems()) ? mItems[static_cast<size_t>(i)].get() : nullptr; }
  const std::string& GetItemText(int i) const;

  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int i) { mChosenItemIdx = i; }
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  const std::string& GetRootTitle() const { return mRootTitle; }

 private:
  std::string mRootTitle;
  std::vector<std::unique_ptr<Item>> mItems;
  int mChosenItemIdx = -1;
};

inline const std::string& IPopupMenu::GetItemText(int i) const {
  static const std::string kEmpty;
  const Item* item = GetItem(i);
  return item ? item->GetText() : kEmpty;
}

}  // namespace iplug::igraphics
