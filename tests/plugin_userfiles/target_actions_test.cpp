#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "plugin_fixture.h"
#include "userfiles/user_folders.h"
#include "tests/support/ondivale_probe.h"

using namespace ondivale;
using namespace ondivale::testing;
namespace fs = std::filesystem;

namespace {

// The kind is kept as a 32-bit integer in CurrentTarget, so the enum values are cast once here for
// the comparisons.
constexpr auto kSaved = static_cast<std::int32_t>(dsp::TargetKind::Saved);
constexpr auto kLearned = static_cast<std::int32_t>(dsp::TargetKind::Learned);

// The expected text comes from the plug-in's own formatter. The tests thus check which name and
// curves were written, not the format itself.
std::string TargetFile(const dsp::CurrentTarget& t, const std::string& name) {
  return userfiles::FormatTargetText(name, t.source, t.curve, t.spread);
}

// Makes a file undeletable even for root (the ext4/xfs immutable flag); false where the file
// system or the process cannot.
bool SetImmutable(const fs::path& p, bool on) {
  // Opening for reading is enough, since the flags are changed through ioctl and not by writing to
  // the file.
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that the file's other flags are kept. If reading fails,
  // nothing is set.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

using TargetActionsTest = PluginFixture;

TEST_F(TargetActionsTest, StartsBalancedAndReplacesTheTargetWhole) {
  const dsp::CurrentTarget start = plugin->CopyCurrentTarget();
  EXPECT_EQ(start.kind, 0);
  EXPECT_EQ(start.name, "Balanced");
  EXPECT_EQ(start.curve, dsp::Curve{});
  const dsp::CurrentTarget t = MakeTarget(kLearned, "Live", -1.0);
  plugin->SetCurrentTarget(t);
  const dsp::CurrentTarget now = plugin->CopyCurrentTarget();
  EXPECT_EQ(now.kind, kLearned);
  EXPECT_EQ(now.name, "Live");
  EXPECT_EQ(now.source, t.source);
  EXPECT_EQ(now.curve, t.curve);
  EXPECT_EQ(now.spread, t.spread);
  ASSERT_EQ(Probe(*plugin).factoryTargets().size(), 5u);
  EXPECT_EQ(Probe(*plugin).factoryTargets()[4].name, "Schlager");
}

TEST_F(TargetActionsTest, SavingUnderBalancedIsRefused) {
  OpenEditor();
  plugin->SaveTarget(" Balanced\t");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "\xE2\x80\x9C"
            "Balanced\xE2\x80\x9D is the built-in target. Choose another name.");
  EXPECT_EQ(Boxes()[0].title, "Save target");
  EXPECT_EQ(Boxes()[0].type, kMB_OK);
  EXPECT_FALSE(fs::exists(TargetsDir()));

  plugin->SaveTarget("  \t ");
  EXPECT_EQ(Boxes().size(), 1u);

  plugin->SaveTarget("balanced");
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(fs::exists(TargetsDir() / "balanced.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);
}

TEST_F(TargetActionsTest, SaveWritesTheCurvesAndMakesTheTargetSaved) {
  OpenEditor();
  const dsp::CurrentTarget learned = MakeTarget(kLearned, "Live", 0.5);
  plugin->SetCurrentTarget(learned);
  plugin->SaveTarget("  Club ");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile(TargetsDir() / "Club.odtarget"), TargetFile(learned, "Club"));
  // Only the kind and the name change. The curves stay as they were learned, so saving does not
  // alter what the target holds.
  const dsp::CurrentTarget now = plugin->CopyCurrentTarget();
  EXPECT_EQ(now.kind, kSaved);
  EXPECT_EQ(now.name, "Club");
  EXPECT_EQ(now.source, learned.source);
  EXPECT_EQ(now.curve, learned.curve);
  EXPECT_EQ(plugin->ListUserTargets().size(), 1u);

  // The flat built-in target saves as flat curves.
  plugin->SetCurrentTarget(dsp::CurrentTarget{});
  plugin->SaveTarget("Flat");
  EXPECT_EQ(ReadFile(TargetsDir() / "Flat.odtarget"), TargetFile(dsp::CurrentTarget{}, "Flat"));
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Flat");
}

TEST_F(TargetActionsTest, ReplacingAsksFirst) {
  auto& editor = OpenEditor();
  WriteFile(TargetsDir() / "Club.odtarget", "old");
  const dsp::CurrentTarget learned = MakeTarget(kLearned, "Live", 1.5);
  plugin->SetCurrentTarget(learned);

  editor.messageBoxAnswers = {kNO};
  plugin->SaveTarget("Club");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "A target named \xE2\x80\x9C"
            "Club\xE2\x80\x9D already exists. Replace it?");
  EXPECT_EQ(Boxes()[0].title, "Save target");
  EXPECT_EQ(Boxes()[0].type, kMB_YESNO);
  EXPECT_EQ(ReadFile(TargetsDir() / "Club.odtarget"), "old");
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kLearned);

  editor.messageBoxAnswers = {kYES};
  plugin->SaveTarget("Club");
  EXPECT_EQ(ReadFile(TargetsDir() / "Club.odtarget"), TargetFile(learned, "Club"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Club");
}

TEST_F(TargetActionsTest, AFailedWriteKeepsTheTarget) {
  OpenEditor();
  // The folder cannot be created while a plain file has its path, so the write fails for root as
  // well.
  WriteFile(TargetsDir(), "a file where the folder should be");
  plugin->SetCurrentTarget(MakeTarget(kLearned, "Live", 0.0));
  plugin->SaveTarget("Club");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Could not save the target: could not write " + (TargetsDir() / "Club.odtarget").string());
  EXPECT_EQ(Boxes()[0].title, "Save target");
  // The kind and name change only once the file is written, so after the error the target is still
  // the learned "Live".
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kLearned);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Live");
}

TEST_F(TargetActionsTest, WithoutAnEditorQuestionsCountAsNo) {
  // OpenEditor is not called in this test, so there is nobody to answer and both the replace and
  // the delete question count as no.
  WriteFile(TargetsDir() / "Club.odtarget", "old");
  plugin->SetCurrentTarget(MakeTarget(kLearned, "Live", 0.0));
  plugin->SaveTarget("Club");
  EXPECT_EQ(ReadFile(TargetsDir() / "Club.odtarget"), "old");
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kLearned);

  plugin->SetCurrentTarget(MakeTarget(kSaved, "Club", 0.0));
  // The file is made valid and named Club, so the refused question is the one thing that keeps it
  // from being deleted.
  WriteFile(TargetsDir() / "Club.odtarget", TargetFile(MakeTarget(kSaved, "Club", 0.0), "Club"));
  plugin->DeleteSavedTarget();
  EXPECT_TRUE(fs::exists(TargetsDir() / "Club.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);

  // A save that needs no question still works.
  plugin->SaveTarget("Other");
  EXPECT_TRUE(fs::exists(TargetsDir() / "Other.odtarget"));
}

TEST_F(TargetActionsTest, DeleteRemovesEveryFileOfTheName) {
  auto& editor = OpenEditor();
  // Only a saved target can be deleted; the others ask nothing.
  for (std::int32_t kind : {0, 1, 3}) {
    plugin->SetCurrentTarget(MakeTarget(kind, "Club", 0.0));
    plugin->DeleteSavedTarget();
  }
  EXPECT_TRUE(Boxes().empty());

  const dsp::CurrentTarget club = MakeTarget(kSaved, "Club", 2.0);
  WriteFile(TargetsDir() / "Club.odtarget", TargetFile(club, "Club"));
  WriteFile(TargetsDir() / "club copy.odtarget", TargetFile(club, "Club"));
  WriteFile(TargetsDir() / "Other.odtarget", TargetFile(club, "Other"));
  plugin->SetCurrentTarget(club);

  editor.messageBoxAnswers = {kNO};
  plugin->DeleteSavedTarget();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "Delete the saved target \xE2\x80\x9C"
            "Club\xE2\x80\x9D? This cannot be undone.");
  EXPECT_EQ(Boxes()[0].title, "Delete target");
  EXPECT_TRUE(fs::exists(TargetsDir() / "Club.odtarget"));

  editor.messageBoxAnswers = {kYES};
  plugin->DeleteSavedTarget();
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_FALSE(fs::exists(TargetsDir() / "Club.odtarget"));
  EXPECT_FALSE(fs::exists(TargetsDir() / "club copy.odtarget"));
  EXPECT_TRUE(fs::exists(TargetsDir() / "Other.odtarget"));
  const dsp::CurrentTarget now = plugin->CopyCurrentTarget();
  EXPECT_EQ(now.kind, kLearned);
  EXPECT_EQ(now.name, "Club");
  EXPECT_EQ(now.curve, club.curve);

  // Its file already gone: nothing to remove, no error, and the target becomes learned.
  plugin->SetCurrentTarget(club);
  editor.messageBoxAnswers = {kYES};
  plugin->DeleteSavedTarget();
  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kLearned);
}

// The delete question is answered later. Yes removes the files; the target turns into a learned
// one only when it is still the one asked about (the host may load another meanwhile).
TEST_F(TargetActionsTest, TheDeleteQuestionIsAnsweredLater) {
  auto& editor = OpenEditor();
  editor.holdMessageBoxes = true;
  const dsp::CurrentTarget club = MakeTarget(kSaved, "Club", 2.0);
  WriteFile(TargetsDir() / "Club.odtarget", TargetFile(club, "Club"));
  plugin->SetCurrentTarget(club);
  plugin->DeleteSavedTarget();
  ASSERT_TRUE(editor.MessageBoxOpen());
  EXPECT_TRUE(fs::exists(TargetsDir() / "Club.odtarget"));
  ASSERT_TRUE(editor.AnswerMessageBox(kYES));
  EXPECT_FALSE(fs::exists(TargetsDir() / "Club.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kLearned);

  WriteFile(TargetsDir() / "Club.odtarget", TargetFile(club, "Club"));
  plugin->SetCurrentTarget(club);
  plugin->DeleteSavedTarget();
  const dsp::CurrentTarget other = MakeTarget(kSaved, "Other", -1.0);
  plugin->SetCurrentTarget(other);  // a host state load while the box is open
  ASSERT_TRUE(editor.AnswerMessageBox(kYES));
  EXPECT_FALSE(fs::exists(TargetsDir() / "Club.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);
  EXPECT_EQ(plugin->CopyCurrentTarget().name, "Other");

  // Closing the editor with the question open deletes nothing.
  WriteFile(TargetsDir() / "Other.odtarget", TargetFile(other, "Other"));
  plugin->DeleteSavedTarget();
  ASSERT_TRUE(editor.MessageBoxOpen());
  ui->CloseWindow();
  plugin->SetUI(nullptr);
  ui.reset();
  EXPECT_TRUE(fs::exists(TargetsDir() / "Other.odtarget"));
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);
}

TEST_F(TargetActionsTest, AFailedRemovalStopsAndKeepsTheTargetSaved) {
  auto& editor = OpenEditor();
  const dsp::CurrentTarget club = MakeTarget(kSaved, "Club", 2.0);
  WriteFile(TargetsDir() / "a.odtarget", TargetFile(club, "Club"));
  WriteFile(TargetsDir() / "b.odtarget", TargetFile(club, "Club"));
  // The listing tells which file is second. With that one locked, the first is already removed
  // when the failure occurs.
  const auto listed = userfiles::ListFilesWithExtension(TargetsDir(), ".odtarget");
  ASSERT_EQ(listed.size(), 2u);
  // The skip comes before anything is deleted, because without the flag both removals would
  // succeed and there would be no failure to check.
  if (!SetImmutable(listed[1], true)) GTEST_SKIP() << "no immutable files on this file system";

  plugin->SetCurrentTarget(club);
  editor.messageBoxAnswers = {kYES};
  plugin->DeleteSavedTarget();
  // The flag is cleared before the first ASSERT, which would leave the test early and leave behind
  // a file that cannot be deleted.
  SetImmutable(listed[1], false);
  // The first box is the question and the second the error.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "Could not delete the target: could not delete " + listed[1].filename().string());
  EXPECT_EQ(Boxes()[1].title, "Delete target");
  EXPECT_FALSE(fs::exists(listed[0]));
  EXPECT_TRUE(fs::exists(listed[1]));
  // The removal is not undone: one file is gone, the other remains and the target still counts as
  // saved.
  EXPECT_EQ(plugin->CopyCurrentTarget().kind, kSaved);
}
