/*
 * Tests reading connection type presets: the data file shipped with the sources, a missing file,
 * and text read line by line until one line fails, with an error naming that line. Each line holds
 * '#'-separated fields: name, speed text, sections, downloads and minimum section size; extra
 * fields are ignored.
 */
#include "downloads/ConnectionType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "fakes/TestPaths.h"

namespace {

TEST(ConnectionTypes, TheShippedFileOffersTypesTheDialogCanShow) {
  const TConnectionTypes read =
      LoadConnectionTypes((SourceDir() / "data" / kConnectionTypesFile).string());
  ASSERT_TRUE(read.FileFound);
  EXPECT_EQ(read.Error, "");
  // At least five presets are required, and each must fit the dialog's ranges: 1 to 8 sections, 1
  // to 10 downloads, and a minimum size from the list below.
  ASSERT_GE(read.Types.size(), 5u);
  // Each suggestion must be one of the choices of the settings page's lists, or choosing the
  // type would leave a list with a value it cannot show.
  const std::vector<int> minimumSizes{10000, 20000, 30000, 50000, 70000, 100000, 200000};
  for (const TConnectionType& type : read.Types) {
    SCOPED_TRACE(type.TypeName);
    EXPECT_FALSE(type.TypeName.empty());
    EXPECT_FALSE(type.SpeedText.empty());
    EXPECT_GE(type.TypeSections, 1);
    EXPECT_LE(type.TypeSections, 8);
    EXPECT_GE(type.TypeDownloads, 1);
    EXPECT_LE(type.TypeDownloads, 10);
    EXPECT_NE(std::find(minimumSizes.begin(), minimumSizes.end(), type.TypeMinSectionSize),
              minimumSizes.end());
  }
}

TEST(ConnectionTypes, AMissingFileIsNoListAndNoError) {
  TTempFolder folder;
  // A missing file is not an error: FileFound is false and no types come back.
  const TConnectionTypes read = LoadConnectionTypes(folder / kConnectionTypesFile);
  EXPECT_FALSE(read.FileFound);
  EXPECT_TRUE(read.Types.empty());
  EXPECT_EQ(read.Error, "");
}

TEST(ConnectionTypes, LinesAreReadUntilOneCannotBe) {
  const struct {
    const char* Name;
    const char* Text;
    std::vector<std::string> Names;  // the types read
    const char* ErrorPart;           // "" = no error
  } cases[] = {
      {"empty file", "", {}, ""},
      {"one type", "Modem#56 kbit/s#2#1#20000", {"Modem"}, ""},
      {"line ends of both kinds and blank lines",
       "A#1#2#1#20000\r\n\r\nB#2# 3 #2#30000\n\n",
       {"A", "B"},
       ""},
      {"a missing field ends the reading",
       "A#1#2#1#20000\nB#2#3#2\nC#3#4#3#50000\n",
       {"A"},
       "line 2"},
      {"letters in a number", "A#1#2#1#20000\nB#2#3x#2#30000\n", {"A"}, "line 2"},
      {"a number too large for 32 bits", "A#1#2#1#99999999999\n", {}, "line 1"},
      {"an empty number", "A#fast##1#20000\n", {}, "line 1"},
      {"no separators at all", "just a name\n", {}, "line 1"},
      {"extra fields are ignored", "A#1#2#1#20000#more\n", {"A"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reading from text always reports FileFound, and the types before a failing line are kept.
    const TConnectionTypes read = ReadConnectionTypes(c.Text);
    EXPECT_TRUE(read.FileFound);
    std::vector<std::string> names;
    for (const TConnectionType& type : read.Types)
      names.push_back(type.TypeName);
    EXPECT_EQ(names, c.Names);
    // An empty ErrorPart requires no error at all.
    if (*c.ErrorPart == '\0')
      EXPECT_EQ(read.Error, "");
    else
      EXPECT_NE(read.Error.find(c.ErrorPart), std::string::npos) << read.Error;
  }
}

TEST(ConnectionTypes, FieldsKeepTheirMeaning) {
  // The spaces inside the speed text are kept as they are.
  const TConnectionTypes read = ReadConnectionTypes("Cable#up to 250 Mbit/s#6#5#200000\n");
  ASSERT_EQ(read.Types.size(), 1u);
  const TConnectionType& type = read.Types[0];
  EXPECT_EQ(type.TypeName, "Cable");
  EXPECT_EQ(type.SpeedText, "up to 250 Mbit/s");
  EXPECT_EQ(type.TypeSections, 6);
  EXPECT_EQ(type.TypeDownloads, 5);
  EXPECT_EQ(type.TypeMinSectionSize, 200000);
}

}  // namespace
