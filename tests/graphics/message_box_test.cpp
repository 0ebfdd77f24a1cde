#include <gtest/gtest.h>

#include <memory>

#include "fake_delegate.h"
#include "framework/graphics/headless.h"

namespace gtest_graphics {
namespace {

class Pressable : public IControl {
 public:
  explicit Pressable(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(COLOR_WHITE, mRECT); }
  void OnMouseDown(float, float, const IMouseMod&) override { ++downs; }
  int downs = 0;
};

TEST(MessageBox, ScriptedAnswersAndDefaults) {
  FakeDelegate d;
  IGraphics g(&d, 640, 400);
  HeadlessPlatform* h = g.GetHeadless();
  ASSERT_NE(h, nullptr);

  struct Case {
    EMsgBoxType type;
    std::optional<EMsgBoxResult> scripted;
    EMsgBoxResult expected;
  };
  const Case cases[] = {
      {kMB_YESNO, kYES, kYES},        {kMB_YESNO, kNO, kNO},
      {kMB_YESNO, kCANCEL, kNO},  // closing the box counts as No
      {kMB_YESNO, kOK, kNO},      // only Yes is yes
      {kMB_YESNO, std::nullopt, kNO}, {kMB_OK, std::nullopt, kOK},
      {kMB_OK, kCANCEL, kOK},
  };
  for (const Case& c : cases) {
    if (c.scripted) h->messageBoxAnswers.push_back(*c.scripted);
    int calls = 0;
    EMsgBoxResult got = kCANCEL;
    g.ShowMessageBox("Replace \xE2\x80\x9CVox\xE2\x80\x9D?", "Save preset", c.type, [&](EMsgBoxResult r) {
      ++calls;
      got = r;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(g.IsMessageBoxOpen());
  }
  ASSERT_EQ(h->messageBoxes.size(), std::size(cases));
  EXPECT_EQ(h->messageBoxes[0].title, "Save preset");
  EXPECT_EQ(h->messageBoxes[0].text, "Replace \xE2\x80\x9CVox\xE2\x80\x9D?");
  EXPECT_EQ(h->messageBoxes[0].type, kMB_YESNO);
}

// A box that a person answers later: the call returns at once, frames go on, the editor takes
// no clicks meanwhile, and the continuation runs once, with the answer, when the box closes.
TEST(MessageBox, AnsweredLaterRunsTheContinuationOnce) {
  FakeDelegate d;
  IGraphics g(&d, 640, 400);
  HeadlessPlatform* h = g.GetHeadless();
  h->holdMessageBoxes = true;
  auto* knob = new Pressable(IRECT(10, 10, 50, 50));
  g.AttachPanelBackground(COLOR_BLACK);
  g.AttachControl(knob);

  IMouseMod left;
  left.L = true;
  std::vector<EMsgBoxResult> answers;
  g.ShowMessageBox("Delete the saved target?", "Delete target", kMB_YESNO,
                   [&](EMsgBoxResult r) { answers.push_back(r); });
  EXPECT_TRUE(g.IsMessageBoxOpen());
  EXPECT_TRUE(answers.empty());

  knob->SetDirty(false);
  EXPECT_TRUE(g.OnFrame());  // the editor keeps drawing
  g.OnMouseDown(20, 20, left);
  g.OnMouseUp(20, 20, left);
  EXPECT_EQ(knob->downs, 0);  // but takes no clicks

  ASSERT_TRUE(h->AnswerMessageBox(kYES));
  EXPECT_FALSE(h->AnswerMessageBox(kNO));  // a closed box has no second answer
  EXPECT_EQ(answers, std::vector<EMsgBoxResult>{kYES});
  EXPECT_FALSE(g.IsMessageBoxOpen());
  g.OnMouseDown(20, 20, left);
  EXPECT_EQ(knob->downs, 1);
}

// Boxes asked for while one is open wait in turn; one asked for from a continuation opens
// after the box that answered it has closed.
TEST(MessageBox, BoxesAskedInARowOpenOneAfterTheOther) {
  FakeDelegate d;
  IGraphics g(&d, 640, 400);
  HeadlessPlatform* h = g.GetHeadless();
  h->holdMessageBoxes = true;

  std::vector<std::string> log;
  g.ShowMessageBox("Replace it?", "Save preset", kMB_YESNO, [&](EMsgBoxResult r) {
    log.push_back(r == kYES ? "first yes" : "first no");
    g.ShowMessageBox("Could not save the preset: disk full", "Save preset", kMB_OK,
                     [&](EMsgBoxResult) { log.emplace_back("failure ok"); });
  });
  g.ShowMessageBox("Could not learn from the file: damaged.", "Learn from reference file", kMB_OK,
                   [&](EMsgBoxResult) { log.emplace_back("second ok"); });
  ASSERT_EQ(h->messageBoxes.size(), 1u);  // only the first is shown

  ASSERT_TRUE(h->AnswerMessageBox(kYES));
  ASSERT_EQ(h->messageBoxes.size(), 2u);
  EXPECT_EQ(h->messageBoxes[1].title, "Learn from reference file");
  ASSERT_TRUE(h->AnswerMessageBox(kOK));
  ASSERT_EQ(h->messageBoxes.size(), 3u);
  EXPECT_EQ(h->messageBoxes[2].text, "Could not save the preset: disk full");
  ASSERT_TRUE(h->AnswerMessageBox(kOK));
  EXPECT_EQ(log, (std::vector<std::string>{"first yes", "second ok", "failure ok"}));
  EXPECT_FALSE(g.IsMessageBoxOpen());
}

// Closing the editor with a box open (and one waiting) drops both: no continuation runs, and
// what the continuations hold is released.
TEST(MessageBox, ClosingTheEditorDropsOpenAndWaitingBoxes) {
  FakeDelegate d;
  auto g = std::make_unique<IGraphics>(&d, 640, 400);
  HeadlessPlatform* h = g->GetHeadless();
  h->holdMessageBoxes = true;
  auto held = std::make_shared<int>(0);
  int calls = 0;
  g->ShowMessageBox("Replace it?", "Save target", kMB_YESNO, [&calls, held](EMsgBoxResult) { ++calls; });
  g->ShowMessageBox("Failed.", "Save target", kMB_OK, [&calls, held](EMsgBoxResult) { ++calls; });
  EXPECT_EQ(held.use_count(), 3);
  g->CloseWindow();
  EXPECT_FALSE(g->IsMessageBoxOpen());
  EXPECT_FALSE(h->AnswerMessageBox(kYES));
  EXPECT_EQ(held.use_count(), 1);
  g.reset();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace gtest_graphics
