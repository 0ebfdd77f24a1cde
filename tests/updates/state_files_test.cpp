/*
 * Checks that ReadSmallFile returns content only for regular files within the size limit, and that
 * WriteFileReplacing swaps in a whole file or leaves the old state alone. Each test works in its
 * own TempFolder, removed when the test ends.
 */
#include "updates/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace tessivar::updates {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(ReadSmallFile, ReadsRegularFilesUpToTheLimit) {
  TempFolder folder;
  const fs::path file = folder.Path() / "f";
  WriteBytes(file, "");
  // An empty file gives an empty string, which differs from the empty optional that stands for a
  // refusal.
  EXPECT_EQ(ReadSmallFile(file), std::string());
  const std::string full(kMaxStateFileBytes, 'a');
  WriteBytes(file, full);
  EXPECT_EQ(ReadSmallFile(file), full);
  // One byte over the limit must refuse the file, not cut it short.
  WriteBytes(file, full + "b");
  EXPECT_FALSE(ReadSmallFile(file).has_value());
  EXPECT_FALSE(ReadSmallFile(folder.Path() / "missing").has_value());
}

TEST(ReadSmallFile, RefusesWhatIsNotARegularFile) {
  TempFolder folder;
  const fs::path fifo = folder.Path() / "updates.json";
  // A plain blocking open of a FIFO waits for a writer, so a careless reader would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadSmallFile(fifo).has_value());  // and returns at once: no writer needed
  EXPECT_FALSE(ReadSmallFile(folder.Path()).has_value());
  EXPECT_FALSE(ReadSmallFile("/dev/zero").has_value());  // endless, not a file
}

TEST(WriteFileReplacing, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempFolder folder;
  const fs::path file = folder.Path() / "a" / "b" / "updates.json";  // parents are created
  ASSERT_TRUE(WriteFileReplacing(file, "first, longer text"));
  // The second text is shorter on purpose: overwriting in place would leave "second longer text".
  ASSERT_TRUE(WriteFileReplacing(file, "second"));
  EXPECT_EQ(ReadBytes(file), "second");
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileReplacing, AFailedRenameLeavesTheTargetAndNoTemporary) {
  TempFolder folder;
  // A non-empty folder in the target's place cannot be replaced by a file.
  const fs::path target = folder.Path() / "updates.json";
  fs::create_directories(target / "inside");
  EXPECT_FALSE(WriteFileReplacing(target, "text"));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    (void)entry;
    ++entries;
  }
  // Only the target folder may remain; a leftover temporary file beside it would make two entries.
  EXPECT_EQ(entries, 1);

  // A parent that is a file: nothing can be created.
  WriteBytes(folder.Path() / "plain", "x");
  EXPECT_FALSE(WriteFileReplacing(folder.Path() / "plain" / "updates.json", "text"));
  EXPECT_EQ(ReadBytes(folder.Path() / "plain"), "x");
}

}  // namespace
}  // namespace tessivar::updates
