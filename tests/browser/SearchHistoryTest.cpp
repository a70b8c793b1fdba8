/*
 * Tests TSearchHistory over a real INI-backed store. AddToHistory puts a search first, drops an
 * earlier entry equal to it ignoring case, ignores blank text, keeps ten entries and returns the
 * new list; LoadHistory reads the list back. A history made later over the same store sees the
 * same list. A store that cannot be written still gets the list returned, with the failure logged.
 */
#include "programs/browserhost/SearchHistory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/IniRegistryStore.h"
#include "fakes/TestPaths.h"

namespace {

using TList = std::vector<std::string>;

// The real store: the order of the values on disk is the order of the history.
class SearchHistoryTest : public ::testing::Test {
 protected:
  TTempFolder folder;
  TIniRegistryStore store{folder.Path()};
};

TEST_F(SearchHistoryTest, SearchesComeFirstAndReplaceTheirEqualsIgnoringCase) {
  struct TCase {
    TList Before;
    std::string Text;
    TList After;
  };
  // Non-ASCII text is matched ignoring case too, and "=", ";" and "[ ]" are stored unchanged. When
  // the list is full, a repeated entry moves to the front instead of pushing the oldest out.
  const TCase cases[] = {
      {{}, "tarvex", {"tarvex"}},
      {{"b", "a"}, "c", {"c", "b", "a"}},
      {{"b", "a"}, "a", {"a", "b"}},
      {{"b", "Linux ISO"}, "linux iso", {"linux iso", "b"}},
      {{"b", "Привет"}, "ПРИВЕТ", {"ПРИВЕТ", "b"}},
      {{"b", "a"}, "", {"b", "a"}},
      {{"b", "a"}, "   ", {"b", "a"}},
      {{"b", "a"}, " x ", {" x ", "b", "a"}},
      {{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"},
       "new",
       {"new", "9", "8", "7", "6", "5", "4", "3", "2", "1"}},
      {{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"},
       "0",
       {"0", "9", "8", "7", "6", "5", "4", "3", "2", "1"}},
      {{"a=b", "[c]"}, "d;e", {"d;e", "a=b", "[c]"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSearchHistory history(store);
    // The stored list is cleared so each case starts from its Before entries alone. Adding them
    // last to first rebuilds them in order, since each add goes to the front.
    store.DeleteKey(TRegistryRoot::CurrentUser, kSearchHistoryKey);
    for (auto entry = c.Before.rbegin(); entry != c.Before.rend(); ++entry)
      history.AddToHistory(*entry);
    ASSERT_EQ(history.LoadHistory(), c.Before);
    EXPECT_EQ(history.AddToHistory(c.Text), c.After);
    // Another browser window's panel, made later, sees the same list.
    EXPECT_EQ(TSearchHistory(store).LoadHistory(), c.After);
  }
}

TEST_F(SearchHistoryTest, ElevenSearchesKeepTheTenNewest) {
  TSearchHistory history(store);
  TList expected;
  for (int i = 1; i <= 11; ++i) {
    history.AddToHistory("query " + std::to_string(i));
    expected.insert(expected.begin(), "query " + std::to_string(i));
  }
  expected.pop_back();
  EXPECT_EQ(history.LoadHistory(), expected);
  // Ten values remain, so the oldest search is deleted from the store, not just left out of the
  // list.
  EXPECT_EQ(store.ValueNames(TRegistryRoot::CurrentUser, kSearchHistoryKey).size(), 10u);
  // Each search is stored as a value name; the newest, query 11, has the data "1".
  EXPECT_EQ(store.ReadValue(TRegistryRoot::CurrentUser, kSearchHistoryKey, "query 11").Data, "1");
}

// The store's folder is a regular file: the search is shown but not kept, and the log says so.
TEST(SearchHistoryFailure, ASearchThatCannotBeStoredIsReported) {
  TTempFolder folder;
  // A file named Orvel where the store's folder should be makes the save fail with ENOTDIR.
  WriteFileBytes(folder.Path() / "Orvel", "a file");
  TIniRegistryStore store(folder.Path() / "Orvel");
  testing::internal::CaptureStderr();
  EXPECT_EQ(TSearchHistory(store).AddToHistory("linux iso"), TList{"linux iso"});
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, std::string("Tarvex: settings ") + kSearchHistoryKey +
                        " was not saved: " + std::strerror(ENOTDIR) + "\n");
}

}  // namespace
