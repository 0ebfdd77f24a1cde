#include <gtest/gtest.h>

#include "fake_delegate.h"
#include "framework/graphics/controls.h"
#include "framework/graphics/headless.h"
#include "resources/embedded_resources.h"

namespace gtest_graphics {
namespace {

// Opens a menu on a press and a text entry on a right press; records the answers.
class AskingControl : public IControl {
 public:
  explicit AskingControl(const IRECT& r) : IControl(r) { SetTextEntryLength(5); }
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod& mod) override {
    if (mod.R) {
      GetUI()->CreateTextEntry(*this, IText(12.0f), mRECT, initial, 0);
    } else {
      // The 3 is an arbitrary index that must come back as valIdx, which is why the expected
      // strings end in "@3".
      GetUI()->CreatePopupMenu(*this, menu, mRECT, 3);
    }
  }
  // Records title/text#tag@index, or "dismissed" when there is no menu or no chosen item in it.
  // For a choice in a submenu, `chosen` is that submenu: picking "Deep" gives "sub/Deep#20@3", not
  // "root/...".
  void OnPopupMenuSelection(IPopupMenu* chosen, int valIdx) override {
    const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
    if (!item) {
      answers.emplace_back("dismissed");
      return;
    }
    std::string a = chosen->GetRootTitle();
    a += '/';
    a += item->GetText();
    a += '#';
    a += std::to_string(item->GetTag());
    a += '@';
    a += std::to_string(valIdx);
    answers.push_back(a);
  }
  void OnTextEntryCompletion(const char* str, int) override { answers.push_back(std::string("text:") + str); }

  IPopupMenu menu{"root"};
  // Read at the moment of the right press, so a test can change it after building the fixture and
  // before calling Press.
  std::string initial = "ab";
  std::vector<std::string> answers;
};

// Member order matters: `g` takes the address of `d`, and `h` and `c` are obtained from `g`, so
// they must be declared in this order. Destruction runs backwards, so the delegate outlives the
// graphics. `c` is a plain pointer to a control that goes away with the graphics' controls.
struct Fixture {
  FakeDelegate d;
  IGraphics g{&d, 640, 400};
  HeadlessPlatform* h = g.GetHeadless();
  AskingControl* c = static_cast<AskingControl*>(g.AttachControl(new AskingControl(IRECT(0, 0, 100, 20))));
  Fixture() {
    // The items get the indices used in the menu paths: 0 Green, 1 Off, 2 the separator, 3 More.
    // Path {3, 0} therefore means "Deep" inside the submenu.
    c->menu.AddItem("Green", 0, 10);
    c->menu.AddItem("Off", IPopupMenu::Item::kDisabled, 11);
    c->menu.AddSeparator();
    auto* sub = new IPopupMenu("sub");
    sub->AddItem("Deep", IPopupMenu::Item::kChecked, 20);
    c->menu.AddItem("More", sub);
  }
  // Presses and releases at 10,10, inside the control's 100 by 20 rectangle. Time moves on by 1000
  // for each press, so two presses in one test never share a time.
  void Press(bool right = false) {
    g.OnMouseDown(10, 10, IMouseMod(!right, right), t += 1000.0);
    g.OnMouseUp(10, 10, IMouseMod(!right, right));
  }
  double t = 0.0;
};

TEST(Menu, ChoicesFlagsSubmenusAndDismissal) {
  struct Case {
    HeadlessPlatform::MenuPath path;
    const char* expected;
  };
  const Case cases[] = {
      {{0}, "root/Green#10@3"},  {{1}, "dismissed"},  // disabled
      {{2}, "dismissed"},                             // separator
      {{3}, "dismissed"},                             // an item with a submenu is not itself a choice
      {{3, 0}, "sub/Deep#20@3"}, {{}, "dismissed"},  {{9}, "dismissed"},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.Press();
    ASSERT_EQ(f.h->OpenMenu(), &f.c->menu);
    EXPECT_EQ(f.g.GetCapturedControl(), nullptr);  // opening the menu released the capture
    f.h->AnswerMenu(k.path);
    ASSERT_EQ(f.c->answers.size(), 1u);
    EXPECT_EQ(f.c->answers[0], k.expected);
    EXPECT_EQ(f.g.GetActiveMenu(), nullptr);
  }
  Fixture f;
  const IPopupMenu::Item* more = f.c->menu.GetItem(3);
  ASSERT_NE(more, nullptr);
  ASSERT_NE(more->GetSubmenu(), nullptr);
  const IPopupMenu::Item* deep = more->GetSubmenu()->GetItem(0);
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(deep->GetChecked());
}

TEST(Menu, AnswerReachesAHiddenControlAndAClickOutsideDismisses) {
  Fixture f;
  f.Press();
  f.c->Hide(true);
  // The answer is queued first and delivered by RunPending, by which time the control is already
  // hidden.
  f.h->menuAnswers.push_back({0});
  f.h->RunPending();
  EXPECT_EQ(f.c->answers, (std::vector<std::string>{"root/Green#10@3"}));
  f.c->Hide(false);
  f.Press();
  // No answer is queued for this second menu, so it is still open when the click lands at 500,300,
  // far from the control.
  f.g.OnMouseDown(500, 300, IMouseMod(true), 99999.0);
  EXPECT_EQ(f.c->answers.back(), "dismissed");
  EXPECT_EQ(f.h->OpenMenu(), nullptr);
}

TEST(Menu, RemovingControlsOrClosingCancelsWithoutCallingBack) {
  Fixture f;
  f.Press();
  // This destroys the control, so `f.c` dangles from here on and the rest of the test must not
  // touch it.
  f.g.RemoveAllControls();
  EXPECT_EQ(f.h->OpenMenu(), nullptr);
  EXPECT_FALSE(f.h->AnswerMenu({0}));  // nothing open: nothing reaches a destroyed control
  // A second graphics object on the heap lets the test choose the moment of closing. It shares the
  // fixture's delegate, which outlives it.
  auto* g = new IGraphics(&f.d, 640, 400);
  auto* c = static_cast<AskingControl*>(g->AttachControl(new AskingControl(IRECT(0, 0, 100, 20))));
  c->menu.AddItem("x");
  g->OnMouseDown(10, 10, IMouseMod(true), 0.0);
  g->GetHeadless()->PromptForFile("", "", true, "wav", [](const std::string&) { FAIL() << "called after close"; });
  delete g;  // closing with a menu and a prompt open must not call anything
}

TEST(TextEntry, LimitEnterEscapeAndClickOutside) {
  {
    Fixture f;
    f.Press(true);
    ASSERT_EQ(f.g.GetControlInTextEntry(), f.c);
    EXPECT_TRUE(f.h->textEntryFocused);
    // The initial text is selected: typing replaces it. The limit is 5 characters.
    f.g.OnKey(EKey::kChar,
              "\xE2\x88\x92"
              "12");
    f.g.OnKey(EKey::kChar, ".5dB");
    EXPECT_EQ(f.g.GetTextEntry()->Text(),
              "\xE2\x88\x92"
              "12.5");
    f.g.OnKey(EKey::kLeft);
    f.g.OnKey(EKey::kBackspace);
    f.g.OnKey(EKey::kHome);
    f.g.OnKey(EKey::kDelete);
    EXPECT_EQ(f.g.GetTextEntry()->Text(), "125");
    f.g.OnKey(EKey::kEnter);
    EXPECT_EQ(f.c->answers, (std::vector<std::string>{"text:125"}));
    EXPECT_EQ(f.g.GetControlInTextEntry(), nullptr);
    EXPECT_FALSE(f.h->textEntryFocused);
  }
  {
    Fixture f;
    f.Press(true);
    f.g.OnKey(EKey::kEscape);
    EXPECT_TRUE(f.c->answers.empty());
  }
  {
    // A click elsewhere commits (always calling back, even unchanged) and is swallowed.
    Fixture f;
    f.Press(true);
    f.g.OnMouseDown(300, 300, IMouseMod(true), 5.0e5);
    EXPECT_EQ(f.c->answers, (std::vector<std::string>{"text:ab"}));
    EXPECT_EQ(f.g.GetCapturedControl(), nullptr);
    f.g.OnMouseUp(300, 300, IMouseMod(true));
  }
  {
    // An initial text beyond the limit is kept whole; it may shrink but not grow.
    Fixture f;
    f.c->initial = "1234567";
    f.Press(true);
    f.g.OnKey(EKey::kEnd);
    f.g.OnKey(EKey::kChar, "8");
    EXPECT_EQ(f.g.GetTextEntry()->Text(), "1234567");
    f.g.OnKey(EKey::kBackspace);
    f.g.OnKey(EKey::kBackspace);
    f.g.OnKey(EKey::kBackspace);
    f.g.OnKey(EKey::kChar, "xy");
    EXPECT_EQ(f.g.GetTextEntry()->Text(), "1234x");
    // The wheel cancels; a second entry cannot open over the first.
    f.g.OnMouseWheel(10, 10, IMouseMod(), 1.0f);
    EXPECT_EQ(f.g.GetControlInTextEntry(), nullptr);
    EXPECT_TRUE(f.c->answers.empty());
  }
}

TEST(TextEntry, AClickInsidePlacesTheCaret) {
  // Declared before the fixture so that it outlives the graphics holding its address.
  FakeTextMeasurer measurer;  // 6 units per character at size 12
  Fixture f;
  f.g.SetTextMeasurer(&measurer);
  f.Press(true);  // "ab" centred in 0..100: characters at 44..50..56
  // 51 falls in "b", which spans 50 to 56, and is nearer its left edge than its right, so the
  // caret goes between the letters, at 1.
  f.g.OnMouseDown(51, 10, IMouseMod(true), 1.0e6);
  f.g.OnMouseUp(51, 10, IMouseMod(true));
  const TextEntry* entry = f.g.GetTextEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Caret(), 1);
  // The click also cleared the selection, so "X" is inserted; over a selected "ab" it would have
  // left just "X".
  f.g.OnKey(EKey::kChar, "X");
  EXPECT_EQ(entry->Text(), "aXb");
}

TEST(TextEntry, DrawsOverTheControlInTheEntryColours) {
  FakeTextMeasurer measurer;
  Fixture f;
  f.g.SetTextMeasurer(&measurer);
  f.c->initial = "15 s";
  f.Press(true);
  RecordingCanvas rec;
  f.g.DrawRegion(rec, f.g.GetBounds());
  const auto fills = rec.Find("FillRect");
  ASSERT_FALSE(fills.empty());
  // AskingControl draws nothing and no panel is attached, so the first fill comes from the entry:
  // opaque white over the control's rectangle.
  EXPECT_EQ(fills[0], "FillRect (255,255,255,255) 0,0,100,20 a1");
  ASSERT_EQ(rec.Find("DrawText").size(), 1u);
  EXPECT_NE(rec.Find("DrawText")[0].find("\"15 s\""), std::string::npos);
}

TEST(FilePrompt, AnswersLaterWithThePathOrEmpty) {
  Fixture f;
  std::vector<std::string> got;
  f.h->fileAnswers.push_back("/tmp/ref file.wav");
  f.g.PromptForFile("", "/tmp", true, "wav wave aif aiff aifc mp3 flac",
                    [&](const std::string& p) { got.push_back(p); });
  f.g.PromptForFile("", "/tmp", true, "wav", [&](const std::string& p) { got.push_back(p); });
  EXPECT_TRUE(got.empty());  // never inside the call
  f.h->RunPending();
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/ref file.wav", ""}));
  EXPECT_EQ(f.h->filePrompts[0].extensions, "wav wave aif aiff aifc mp3 flac");
}

TEST(FilePrompt, PathEntryFallback) {
  Fixture f;
  std::vector<std::string> got;
  f.g.OpenPathEntry("/home/", [&](const std::string& p) { got.push_back(p); });
  // The entry is open but belongs to no control, so code that looks for an open entry has to ask
  // IsTextEntryOpen.
  EXPECT_EQ(f.g.GetControlInTextEntry(), nullptr);
  EXPECT_TRUE(f.g.IsTextEntryOpen());
  f.g.OnKey(EKey::kEnd);
  f.g.OnKey(EKey::kChar, "a.wav");
  f.g.OnKey(EKey::kEnter);
  f.g.OpenPathEntry("/x", [&](const std::string& p) { got.push_back(p); });
  // Unlike an entry opened for a control, where Escape calls nothing, cancelling a path entry
  // calls back with an empty string.
  f.g.OnKey(EKey::kEscape);
  EXPECT_EQ(got, (std::vector<std::string>{"/home/a.wav", ""}));
}

// Without a file chooser the typed path has a panel of its own: the prompt the caller gave, the
// keys that answer, an outlined field and a caret that stays in view however long the path.
TEST(FilePrompt, ThePathEntryIsLabelledAndKeepsItsCaretInView) {
  IGraphics g(nullptr, 640, 400, 60, 1.0f, ondivale::EmbeddedResources());
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  HeadlessPlatform* h = g.GetHeadless();
  const IColor back(255, 18, 18, 18);
  g.AttachPanelBackground(back);
  std::vector<std::string> got;
  g.PromptForFile(
      "", "", true, "wav", [&](const std::string& p) { got.push_back(p); }, "Path of a reference file:");
  // What the platform does when no chooser is installed:
  g.OpenPathEntry("", [&](const std::string& p) { got.push_back(p); });
  EXPECT_EQ(g.GetPathEntryPrompt(), "Path of a reference file:");
  const IRECT panel = g.GetPathEntryPanel();
  const IRECT field = g.GetTextEntryRect();
  ASSERT_FALSE(panel.Empty());
  EXPECT_TRUE(panel.Contains(field.L, field.T) && panel.Contains(field.R - 1, field.B - 1));
  h->RenderAll();
  if (const char* out = std::getenv("ONDIVALE_SHOT_DIR")) h->WritePNG(std::string(out) + "/path-entry.png");
  EXPECT_NE(h->Pixel(static_cast<int>(panel.L) + 4, static_cast<int>(panel.T) + 4), back);  // the panel
  // The heading is drawn: some pixel of its row is light.
  auto lightIn = [&](float x0, float x1, float y0, float y1) {
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
        if (h->Pixel(x, y).R > 150) return true;
    return false;
  };
  EXPECT_TRUE(lightIn(panel.L + 10, panel.L + 120, panel.T + 6, panel.T + 26));
  EXPECT_TRUE(lightIn(field.L + 1, field.L + 4, field.T + 4, field.B - 4)) << "the caret of the empty field";

  // A path longer than the field: the caret at its end stays inside the field.
  std::string longPath = "/";
  for (int i = 0; i < 30; ++i) longPath += "a folder with a long name/";
  g.OnKey(EKey::kChar, longPath);
  h->RenderAll();
  EXPECT_TRUE(lightIn(field.R - 8, field.R - 2, field.T + 4, field.B - 4)) << "the caret at the end";

  // A click on the panel beside the field keeps the entry; one outside answers it.
  g.OnMouseDown(panel.L + 3, panel.T + 3, IMouseMod(true, false));
  g.OnMouseUp(panel.L + 3, panel.T + 3, IMouseMod(true, false));
  EXPECT_TRUE(g.IsTextEntryOpen());
  g.OnMouseDown(5, 5, IMouseMod(true, false));
  g.OnMouseUp(5, 5, IMouseMod(true, false));
  EXPECT_FALSE(g.IsTextEntryOpen());
  EXPECT_TRUE(g.GetPathEntryPanel().Empty());
  EXPECT_EQ(got, std::vector<std::string>{longPath});
  // Without a prompt of the caller's, a plain one.
  g.PromptForFile("", "", true, "wav", nullptr);
  g.OpenPathEntry("", nullptr);
  EXPECT_EQ(g.GetPathEntryPrompt(), "Path of a file:");
}

TEST(OpenURL, OnlyWebAddresses) {
  Fixture f;
  EXPECT_TRUE(f.g.OpenURL("https://example.com/download?v=0.4.18"));
  EXPECT_TRUE(f.g.OpenURL("HTTP://example.com"));
  for (const char* bad :
       {"file:///etc/passwd", "javascript:alert(1)", "-https://x", "https://a b", "https://x\n--help", "ftp://x", ""}) {
    EXPECT_FALSE(f.g.OpenURL(bad)) << bad;
  }
  EXPECT_EQ(f.h->openedURLs.size(), 2u);
}

}  // namespace
}  // namespace gtest_graphics
