/*
 * Tests the combo-box history files of base/History.h inside a TTempFolder. The tests cover file
 * names, newest-first order with case-insensitive removal of duplicates, the one-line trim over
 * the limit, line-end handling, and missing, unreadable and unwritable files. SaveHistory reports
 * success as a bool; with an error pointer it also stores an errno value, or 0 after a successful
 * save.
 */
#include "base/History.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/TestPaths.h"
#include "fakes/WithoutFileModeOverride.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Histories.

std::vector<std::string> Load(const TTempFolder& folder, const std::string& name) {
  // Starts with a sentinel line, so an untouched list can be told apart from one that was emptied
  // or replaced.
  std::vector<std::string> lines{"untouched"};
  LoadHistory(folder.Path().string(), name, lines);
  return lines;
}

TEST(History, FileIsNamedAfterTheComboBox) {
  EXPECT_EQ(HistoryFileName("/tmp/x", "URLComboBox"), "/tmp/x/URLComboBox.hnt");
  // A trailing slash on the folder must not double the separator.
  EXPECT_EQ(HistoryFileName("/tmp/x/", "URLComboBox"), "/tmp/x/URLComboBox.hnt");
}

TEST(History, NewestFirstWithoutDuplicates) {
  TTempFolder folder;
  const std::string dir = folder.Path().string();
  SaveHistory(dir, "URLComboBox", "http://a.example/1", 20);
  SaveHistory(dir + "/", "URLComboBox", "http://b.example/2", 20);
  // The case-only duplicate moves to the top in its new spelling and replaces the old entry.
  SaveHistory(dir, "URLComboBox", "HTTP://A.example/1", 20);
  EXPECT_EQ(Load(folder, "URLComboBox"),
            (std::vector<std::string>{"HTTP://A.example/1", "http://b.example/2"}));
  // One entry per line, each ended by LF, newest first.
  EXPECT_EQ(ReadFileBytes(folder / "URLComboBox.hnt"), "HTTP://A.example/1\nhttp://b.example/2\n");
}

TEST(History, CaseIsIgnoredInCyrillicAndLatinLettersToo) {
  TTempFolder folder;
  WriteFileBytes(
      folder / "SaveToComboBox.hnt",
      "/home/u/\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8\n"  // Загрузки
      "/home/u/Caf\xC3\xA9\n");                                                     // Café
  SaveHistory(folder.Path().string(), "SaveToComboBox",
              "/home/u/\xD0\xB7\xD0\xB0\xD0\x93\xD0\xA0\xD0\xA3\xD0\x97\xD0\x9A\xD0\x98", 20);
  SaveHistory(folder.Path().string(), "SaveToComboBox", "/home/u/CAF\xC3\x89", 20);
  EXPECT_EQ(Load(folder, "SaveToComboBox"),
            (std::vector<std::string>{
                "/home/u/CAF\xC3\x89",
                "/home/u/\xD0\xB7\xD0\xB0\xD0\x93\xD0\xA0\xD0\xA3\xD0\x97\xD0\x9A\xD0\x98"}));
}

// Traced: 20 old lines plus "new" make 21, so the oldest goes and line18 ends the list; 25 over a
// limit of 20 become 25, one line per save and not the limit; limit 0 leaves nothing.
TEST(History, DropsOneLineOverTheLimit) {
  const struct {
    int Lines;
    int Limit;
    std::size_t After;
  } cases[] = {{19, 20, 20}, {20, 20, 20}, {25, 20, 25}, {0, 0, 0}, {3, 1, 3}};
  for (const auto& c : cases) {
    TTempFolder folder;
    std::string text;
    for (int i = 0; i < c.Lines; ++i)
      text += "line" + std::to_string(i) + "\n";
    WriteFileBytes(folder / "H.hnt", text);
    SaveHistory(folder.Path().string(), "H", "new", c.Limit);
    const auto lines = Load(folder, "H");
    ASSERT_EQ(lines.size(), c.After) << c.Lines << " " << c.Limit;
    if (c.After == 0) continue;
    EXPECT_EQ(lines.front(), "new");
    if (c.Lines >= c.Limit && c.Lines > 0) {
      EXPECT_EQ(lines.back(), "line" + std::to_string(c.Lines - 2));
    }
  }
}

TEST(History, ReadsOtherLineEndsAndKeepsEntriesOnOneLine) {
  TTempFolder folder;
  WriteFileBytes(folder / "H.hnt", "first\r\nsecond\r\nthird");
  EXPECT_EQ(Load(folder, "H"), (std::vector<std::string>{"first", "second", "third"}));
  // CR and LF inside an entry are removed, so it stays on one line.
  SaveHistory(folder.Path().string(), "H", "split\r\nentry", 20);
  EXPECT_EQ(Load(folder, "H"),
            (std::vector<std::string>{"splitentry", "first", "second", "third"}));
}

TEST(History, MissingUnreadableAndUnwritableFilesEndQuietly) {
  TTempFolder folder;
  const std::string dir = folder.Path().string();
  // No file: the lines stay as they were.
  EXPECT_EQ(Load(folder, "Missing"), std::vector<std::string>{"untouched"});
  // A file that cannot be read (here a folder) empties them, and is not overwritten.
  fs::create_directory(folder / "Dir.hnt");
  EXPECT_TRUE(Load(folder, "Dir").empty());
  // The save reports failure and leaves the unreadable directory in place.
  EXPECT_FALSE(SaveHistory(dir, "Dir", "entry", 20));
  EXPECT_TRUE(fs::is_directory(folder / "Dir.hnt"));
  // A folder that does not exist: nothing is written.
  EXPECT_FALSE(SaveHistory(dir + "/none", "H", "entry", 20));
  EXPECT_FALSE(fs::exists(dir + "/none"));
  // No folder at all: nothing is read or written.
  std::vector<std::string> lines{"kept"};
  LoadHistory("", "H", lines);
  SaveHistory("", "H", "entry", 20);
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

// A history that cannot be written says so: a folder of mode 0555 takes no new file.
TEST(History, ASaveIntoAReadOnlyFolderReportsTheFailure) {
  TTempFolder folder;
  // Only owner read and search remain on the folder, so no new file can be created in it.
  fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  bool saved = true;
  int error = 0;
  WithoutFileModeOverride([&] {
    saved = SaveHistory(folder.Path().string(), "URLs", "http://a.example/x", 20, &error);
  });
  // Write permission is restored before the checks so the second save below can succeed.
  fs::permissions(folder.Path(), fs::perms::owner_all);
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(fs::exists(folder / "URLs.hnt"));
  // The error out-parameter is written on success too: it goes back to 0.
  EXPECT_TRUE(SaveHistory(folder.Path().string(), "URLs", "http://a.example/x", 20, &error));
  EXPECT_EQ(error, 0);
}

}  // namespace
