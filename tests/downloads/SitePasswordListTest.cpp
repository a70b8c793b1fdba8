/*
 * Checks TSitePasswordList, the list of site entries (site, user, password, save folder and
 * section count) kept in a scrambled .SPL file. Adding, deleting and sorting each write the file
 * at once. A failed write is shown to the user and leaves FileUpToDate false. LoadSites reads the
 * file back with the seed derived from its name, and ReadSitesText parses list text, keeping
 * whatever entries it can read. FindSite matches addresses the way site rules do, preferring the
 * closer entry and, among equal ones, the earlier.
 */
#include "downloads/SitePasswordList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Language.h"
#include "base/Scrambling.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace {

class SitePasswordListTest : public ::testing::Test {
 protected:
  // The English language file must load, because the tests compare message captions and texts
  // through Text().
  void SetUp() override {
    ASSERT_TRUE(language.LoadLanguage(TVX_SOURCE_DIR "/data/Languages/English.lng"));
    SetCurrentLanguage(&language);
  }
  // Clearing the current language keeps it from pointing at this fixture's TLanguage after the
  // fixture is gone.
  void TearDown() override { SetCurrentLanguage(nullptr); }

  // The number in the name sets the file's scrambling seed, so every list opened on this name in a
  // test uses the same seed.
  std::string SiteFile() const { return folder / "1234567.SPL"; }
  const std::vector<THeadlessMainWindow::TMessage>& Messages() { return platform.Window.Messages; }

  TFakePlatform platform;
  TTempFolder folder;
  TLanguage language;
};

// Collects site names in list order through GetSiteAt; that order is what sorting and deleting
// change.
std::vector<std::string> SiteNames(TSitePasswordList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.SiteCount(); ++i)
    names.push_back(list.GetSiteAt(i)->Site);
  return names;
}

TEST_F(SitePasswordListTest, FindsTheSiteThatServesTheAddressNotOneNamedInIt) {
  TSitePasswordList list(SiteFile());
  ASSERT_TRUE(list.AddSite(".example.com", "", 0, "/dl/domain", ""));
  // Mixed capitals in an entry still match lowercase addresses.
  ASSERT_TRUE(list.AddSite("WWW.Files.Example.COM", "", 0, "/dl/host", ""));
  ASSERT_TRUE(list.AddSite("www.other.org", "", 0, "/dl/other", ""));
  struct TCase {
    const char* Text;
    const char* Expected;  // the site's folder, "" for no match
  };
  // A bare host with no scheme is accepted as the text. Hosts below example.com get the domain
  // entry unless the more specific host entry matches, and a host named only in the path or query
  // matches nothing.
  const TCase cases[] = {
      {"http://files.example.com/a.zip", "/dl/host"},
      {"http://www.files.example.com/a.zip", "/dl/host"},
      {"FILES.EXAMPLE.COM", "/dl/host"},
      {"http://www.example.com/b.zip", "/dl/domain"},
      {"ftp://mirror.example.com/c.zip", "/dl/domain"},
      {"http://other.org/", "/dl/other"},
      {"http://sub.other.org/", ""},
      {"http://unrelated.net/?from=files.example.com", ""},
      {"http://unrelated.net/files.example.com/a.zip", ""},
      {"http://example.net/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The matching entry is told apart by its SaveTo folder.
    const TSitePassword* site = list.FindSite(c.Text);
    EXPECT_EQ(site != nullptr ? site->SaveTo : "", c.Expected) << c.Text;
  }
}

TEST_F(SitePasswordListTest, RefusesInvalidNamesAndExactDuplicatesWithAMessage) {
  TSitePasswordList list(SiteFile());
  ASSERT_TRUE(list.AddSite("example.com", "first", 0, "", ""));
  struct TCase {
    const char* Site;
    int Text;
  };
  // Every refusal shows one error message with the same caption, an OK button and a Seconds value
  // of 60. Invalid names share one text id and the exact duplicate gets another; the check after
  // the loop proves these are different texts.
  const TCase cases[] = {{"localhost", 15521}, {"a.", 15521}, {".", 15521},
                         {"", 15521},          {"я.", 15521}, {"example.com", 15522}};
  for (const auto& c : cases) {
    // Messages are cleared for each case so every refusal is counted on its own.
    platform.Window.Messages.clear();
    EXPECT_FALSE(list.AddSite(c.Site, "", 0, "", "")) << c.Site;
    ASSERT_EQ(Messages().size(), 1u) << c.Site;
    EXPECT_EQ(Messages()[0].Icon, miError);
    EXPECT_EQ(Messages()[0].Caption, Text(lsOptionsForm, 15520));
    EXPECT_EQ(Messages()[0].Text, Text(lsOptionsForm, c.Text)) << c.Site;
    EXPECT_EQ(Messages()[0].ButtonTokens, "OK");
    EXPECT_EQ(Messages()[0].Seconds, 60);
  }
  EXPECT_EQ(SiteNames(list), std::vector<std::string>{"example.com"});
  EXPECT_NE(Text(lsOptionsForm, 15521), Text(lsOptionsForm, 15522));

  // Other capitals make another site; both match the same URLs, the earlier one first.
  platform.Window.Messages.clear();
  // The duplicate check is case-sensitive, so this is a new entry, yet FindSite still returns the
  // older entry for an address both match.
  ASSERT_TRUE(list.AddSite("Example.com", "second", 0, "", ""));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(list.FindSite("http://example.com/x")->User, "first");
}

TEST_F(SitePasswordListTest, UpdateReplacesEveryValueAndIgnoresTheEntryItselfAsDuplicate) {
  TSitePasswordList list(SiteFile());
  ASSERT_TRUE(list.AddSite("example.com", "u", 0, "/dl", "p"));
  ASSERT_TRUE(list.AddSite("other.org", "", 0, "", ""));
  // A reference into the list, so the updates below change this entry in place.
  TSitePassword& entry = *list.GetSiteAt(0);

  // Empty strings overwrite the user, password and folder instead of keeping the old values, and
  // an entry renamed to its own name is not a duplicate.
  ASSERT_TRUE(list.UpdateSite(entry, "example.com", 3, "", "", ""));
  EXPECT_EQ(entry.User, "");
  EXPECT_EQ(entry.Password, "");
  EXPECT_EQ(entry.SaveTo, "");
  EXPECT_EQ(entry.NumberOfSections, 3);
  EXPECT_TRUE(Messages().empty());

  // Renaming onto another entry's name, or to an invalid name, is refused under a caption id other
  // than AddSite's, and the entry keeps its old name.
  for (const auto& [site, text] : {std::pair{"other.org", 15522}, std::pair{"org", 15521}}) {
    platform.Window.Messages.clear();
    EXPECT_FALSE(list.UpdateSite(entry, site, 0, "", "", "")) << site;
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].Caption, Text(lsOptionsForm, 15523));
    EXPECT_EQ(Messages()[0].Text, Text(lsOptionsForm, text));
  }
  EXPECT_EQ(entry.Site, "example.com");
}

TEST_F(SitePasswordListTest, ChangesAreSavedAtOnceAndSurviveARestart) {
  {
    TSitePasswordList list(SiteFile());
    // With no file yet, LoadSites still succeeds and leaves the list empty.
    EXPECT_TRUE(list.LoadSites());  // no file yet: empty
    // The space and the '<' in the password come back unchanged after the restart.
    ASSERT_TRUE(list.AddSite("example.com", "user", 0, "/home/u/Downloads", "pa ss<"));
    ASSERT_TRUE(list.AddSite("gone.org", "", 0, "", ""));
    ASSERT_TRUE(list.AddSite("kept.net", "k", 0, "", ""));
    // Deleting index 1 removes gone.org. IDs are not reused, so after reloading kept.net still has
    // ID 3 and NextID is 4.
    list.DeleteSite(1);
    list.DeleteSite(5);  // no such site: nothing happens
    // Every change has already been written, so the file is up to date without an explicit save.
    EXPECT_TRUE(list.FileUpToDate());
  }
  // A fresh object on the same file shows what a restarted program would read.
  TSitePasswordList list(SiteFile());
  ASSERT_TRUE(list.LoadSites());
  ASSERT_EQ(SiteNames(list), (std::vector<std::string>{"example.com", "kept.net"}));
  const TSitePassword& first = *list.GetSiteAt(0);
  EXPECT_EQ(first.ID, 1);
  EXPECT_EQ(first.User, "user");
  EXPECT_EQ(first.Password, "pa ss<");
  EXPECT_EQ(first.SaveTo, "/home/u/Downloads");
  EXPECT_EQ(list.GetSiteAt(1)->ID, 3);
  // Index follows the entry's new position after the deletion, while ID stays fixed.
  EXPECT_EQ(list.GetSiteAt(1)->Index, 1);
  EXPECT_EQ(list.NextID, 4);
  EXPECT_EQ(list.GetSiteAt(2), nullptr);
}

TEST_F(SitePasswordListTest, TheFileIsTheScrambledListText) {
  TSitePasswordList list(SiteFile());
  list.LoadSites();
  ASSERT_TRUE(list.AddSite("example.com", "", 0, "/dl", ""));
  const auto text = ReadScrambledFile(SiteFile(), list.FileSeed);
  ASSERT_TRUE(text.has_value());
  // Lines end in CRLF, and the empty User and Password are left out while NumberOfSections is
  // written even when it is zero.
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\" ?>\r\n"
            "<SitePasswordList\r\n"
            "   NextID=\"2\">\r\n"
            " <SitePassword>\r\n"
            "         <ID>1</ID>\r\n"
            "         <Site>example.com</Site>\r\n"
            "         <SaveTo>/dl</SaveTo>\r\n"
            "         <NumberOfSections>0</NumberOfSections>\r\n"
            " </SitePassword>\r\n"
            "</SitePasswordList>\r\n");
  EXPECT_EQ(list.FileSeed, SiteFileSeed(SiteFile()));
  std::ifstream raw(SiteFile(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(raw), {}};
  // The raw bytes do not contain the site name, so the list is not stored as plain text.
  EXPECT_EQ(bytes.find("example.com"), std::string::npos);
}

TEST_F(SitePasswordListTest, ARenamedFileReadsAsAnEmptyList) {
  {
    TSitePasswordList list(SiteFile());
    ASSERT_TRUE(list.AddSite("example.com", "user", 0, "", "secret"));
  }
  // The new number gives a new seed, so the old bytes no longer read as a list.
  const std::string renamed = folder / "7654321.SPL";
  std::filesystem::rename(SiteFile(), renamed);
  TSitePasswordList list(renamed);
  // This still counts as a successful load, with an empty list and NextID back at 1.
  ASSERT_TRUE(list.LoadSites());
  EXPECT_EQ(list.SiteCount(), 0);
  EXPECT_EQ(list.NextID, 1);
}

TEST_F(SitePasswordListTest, DamagedSitesAreDroppedAndTheRestKept) {
  // One well-formed entry is reused across the cases and must survive the damage around it.
  const std::string site =
      " <SitePassword>\r\n<ID>1</ID><Site>ok.com</Site>\r\n</SitePassword>\r\n";
  struct TCase {
    const char* What;
    std::string Text;
    std::vector<std::string> Sites;
    int NextID;
  };
  // An ID or section count that is not a number drops that entry. An unclosed entry and anything
  // after </SitePasswordList> are ignored, and bare line feeds work as line ends. A NextID that is
  // missing, unclosed or not a number leaves NextID at 1.
  const TCase cases[] = {
      {"random bytes", std::string("\x8f\x00\xffNextID=<<SitePassword>", 24), {}, 1},
      {"ID not a number",
       "NextID=\"9\">" + site + "<SitePassword><ID>x</ID><Site>a.b</Site></SitePassword>",
       {"ok.com"},
       9},
      {"sections not a number",
       site + "<SitePassword><ID>2</ID><Site>a.b</Site><NumberOfSections>x</NumberOfSections></"
              "SitePassword>",
       {"ok.com"},
       1},
      {"unclosed site", site + "<SitePassword><ID>2</ID><Site>a.b</Site>", {"ok.com"}, 1},
      {"sites after the list's end", site + "</SitePasswordList>" + site, {"ok.com"}, 1},
      {"line feeds only",
       "NextID=\"5\">\n<SitePassword>\n<ID>4</ID>\n<Site>lf.org</Site>\n</SitePassword>\n",
       {"lf.org"},
       5},
      {"NextID not a number", "NextID=\"many\">" + site, {"ok.com"}, 1},
      {"NextID unclosed", "NextID=\"7" + site, {"ok.com"}, 1},
  };
  for (const auto& c : cases) {
    TSitePasswordList list(SiteFile());
    list.ReadSitesText(c.Text);
    EXPECT_EQ(SiteNames(list), c.Sites) << c.What;
    EXPECT_EQ(list.NextID, c.NextID) << c.What;
  }
}

TEST_F(SitePasswordListTest, SortsByColumnAndReversesOnTheSameColumn) {
  TSitePasswordList list(SiteFile());
  ASSERT_TRUE(list.AddSite("b.org", "zed", 0, "/2", ""));
  ASSERT_TRUE(list.AddSite("c.org", "amy", 0, "/1", ""));
  ASSERT_TRUE(list.AddSite("a.org", "kim", 0, "/3", ""));
  int refreshed = 0;
  // OnSorted runs once for each SortSites call, which gives six in all.
  list.OnSorted = [&] { ++refreshed; };
  struct TCase {
    int Column;
    int Key;
    std::vector<std::string> Order;
  };
  // SortKey is the column plus one, and it is negated when the same column is sorted again. For
  // example, column 3 gives key 4 and the folders /1, /2, /3; sorting it again gives -4 and the
  // reverse.
  const TCase cases[] = {
      {0, 1, {"a.org", "b.org", "c.org"}},  {0, -1, {"c.org", "b.org", "a.org"}},
      {1, 2, {"c.org", "a.org", "b.org"}},  {3, 4, {"c.org", "b.org", "a.org"}},
      {3, -4, {"a.org", "b.org", "c.org"}}, {0, 1, {"a.org", "b.org", "c.org"}},
  };
  for (const auto& c : cases) {
    list.SortSites(c.Column);
    EXPECT_EQ(list.SortKey, c.Key);
    EXPECT_EQ(SiteNames(list), c.Order) << c.Column;
  }
  EXPECT_EQ(refreshed, 6);
  // The last sort was saved, so a fresh object loads the entries in that order.
  TSitePasswordList reread(SiteFile());
  reread.LoadSites();
  EXPECT_EQ(SiteNames(reread), (std::vector<std::string>{"a.org", "b.org", "c.org"}));
}

TEST_F(SitePasswordListTest, AFailedSaveIsReportedAndTheChangeKept) {
  // The missing subfolder makes every save fail, yet AddSite still returns true and keeps the
  // entry in memory.
  TSitePasswordList list((folder.Path() / "missing" / "42.SPL").string());
  ASSERT_TRUE(list.AddSite("example.com", "", 0, "", ""));
  EXPECT_FALSE(list.FileUpToDate());
  EXPECT_EQ(list.SiteCount(), 1);
  // An explicit SaveSites fails the same way and reports the failure through its return value.
  EXPECT_FALSE(list.SaveSites());
}

TEST(SitePasswordListName, WithoutANameTheFallbackNameAndItsSeedAreUsed) {
  const TSitePasswordList list("");
  // With an empty name the list uses "12345.SPL" and derives its seed from that name as for any
  // other file.
  EXPECT_EQ(list.SiteFileName, "12345.SPL");
  EXPECT_EQ(list.FileSeed, SiteFileSeed("12345.SPL"));
}

}  // namespace
