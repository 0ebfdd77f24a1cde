#include <gtest/gtest.h>

#include "fake_delegate.h"
#include "framework/graphics/headless.h"

namespace gtest_graphics {
namespace {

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
    EXPECT_EQ(g.ShowMessageBox("Replace \xE2\x80\x9CVox\xE2\x80\x9D?", "Save preset", c.type), c.expected);
  }
  ASSERT_EQ(h->messageBoxes.size(), std::size(cases));
  EXPECT_EQ(h->messageBoxes[0].title, "Save preset");
  EXPECT_EQ(h->messageBoxes[0].text, "Replace \xE2\x80\x9CVox\xE2\x80\x9D?");
  EXPECT_EQ(h->messageBoxes[0].type, kMB_YESNO);
}

}  // namespace
}  // namespace gtest_graphics
