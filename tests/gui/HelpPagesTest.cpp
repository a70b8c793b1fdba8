// The shipped help pages: every link between them and every place the program opens in them
// must exist, so that no help command lands on a missing page or the top of a wrong one.

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fakes/TestPaths.h"
#include "gui/MainForm.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Captures(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

struct THelpFolder {
  std::map<std::string, std::set<std::string>> Anchors;  // page -> its ids
  std::vector<std::string> Problems;
};

// Reads every page of the folder and reports links to missing files or anchors, and ids that
// occur twice on one page. Addresses of other sites are not followed.
THelpFolder CheckHelpFolder(const fs::path& folder) {
  static const std::regex kId(R"re(\bid="([^"]*)")re");
  static const std::regex kLink(R"re(\b(?:href|src)="([^"]*)")re");
  THelpFolder result;
  std::map<std::string, std::vector<std::string>> links;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().extension() != ".html") continue;
    const std::string page = item.path().filename().string();
    const std::string text = ReadText(item.path());
    for (const std::string& id : Captures(text, kId))
      if (!result.Anchors[page].insert(id).second)
        result.Problems.push_back(page + ": id \"" + id + "\" twice");
    links[page] = Captures(text, kLink);
  }
  for (const auto& [page, targets] : links) {
    for (const std::string& link : targets) {
      if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) continue;
      const std::size_t hash = link.find('#');
      const std::string file = hash == std::string::npos ? link : link.substr(0, hash);
      const std::string target = file.empty() ? page : file;
      if (!fs::is_regular_file(folder / target)) {
        result.Problems.push_back(page + ": " + link + " leads to no file");
        continue;
      }
      if (hash == std::string::npos) continue;
      const std::string anchor = link.substr(hash + 1);
      if (result.Anchors[target].count(anchor) == 0)
        result.Problems.push_back(page + ": " + link + " leads to no anchor");
    }
  }
  return result;
}

TEST(HelpPages, EveryLinkAndEveryPlaceTheProgramOpensExists) {
  const fs::path folder = SourceDir() / "data" / "help";
  const THelpFolder help = CheckHelpFolder(folder);
  EXPECT_EQ(help.Problems, std::vector<std::string>{});
  // The help menu's page, and each settings page's place in the settings help.
  ASSERT_TRUE(fs::is_regular_file(folder / "index.html"));
  std::set<std::string> opened;
  for (int page = -1; page <= 8; ++page) {
    const std::string topic = SettingsHelpTopic(page);
    const std::size_t hash = topic.find('#');
    const std::string file = topic.substr(0, hash);
    EXPECT_EQ(file, "settings.html") << page;
    ASSERT_TRUE(fs::is_regular_file(folder / file));
    if (hash == std::string::npos) continue;
    const std::string anchor = topic.substr(hash + 1);
    EXPECT_EQ(help.Anchors.at(file).count(anchor), 1u) << page << " " << anchor;
    opened.insert(anchor);
  }
  EXPECT_EQ(opened.size(), 8u) << "each of the eight settings pages has a place of its own";
  EXPECT_EQ(SettingsHelpTopic(-1), "settings.html");
  EXPECT_EQ(SettingsHelpTopic(8), "settings.html");
}

TEST(HelpPages, TheCheckFindsBrokenLinksAndRepeatedAnchors) {
  TTempFolder folder;
  std::ofstream(folder.Path() / "a.html")
      << "<h1 id=\"top\">A</h1><h2 id=\"x\">x</h2><h2 id=\"x\">again</h2>\n"
         "<a href=\"b.html#there\">ok</a> <a href=\"b.html#gone\">no anchor</a>\n"
         "<a href=\"missing.html\">no page</a> <a href=\"#top\">ok</a> <a "
         "href=\"#nowhere\">no</a>\n"
         "<link rel=\"stylesheet\" href=\"style.css\"> <a href=\"https://example.com/#q\">out</a>";
  std::ofstream(folder.Path() / "b.html") << "<p id=\"there\">b</p><a href=\"a.html\">back</a>";
  const THelpFolder help = CheckHelpFolder(folder.Path());
  EXPECT_EQ(help.Problems, (std::vector<std::string>{
                               "a.html: id \"x\" twice",
                               "a.html: b.html#gone leads to no anchor",
                               "a.html: missing.html leads to no file",
                               "a.html: #nowhere leads to no anchor",
                               "a.html: style.css leads to no file",
                           }));
}

TEST(HelpTopicTarget, APageIsAPathAndAPlaceInItAnAddress) {
  const struct {
    const char* Folder;
    const char* Topic;
    const char* Target;
  } cases[] = {
      {"/opt/tarvex/", "index.html", "/opt/tarvex/help/index.html"},
      {"/opt/tarvex", "index.html", "/opt/tarvex/help/index.html"},
      {"/opt/tarvex/", "settings.html#proxy", "file:///opt/tarvex/help/settings.html#proxy"},
      {"/home/anna/My Files/", "settings.html#sites",
       "file:///home/anna/My%20Files/help/settings.html#sites"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HelpTopicTarget(c.Folder, c.Topic), c.Target) << c.Folder << " " << c.Topic;
  }
  // The address leads back to the same file, whatever its name holds.
  const std::string odd = HelpTopicTarget("/tmp/a#b?c%d/", "settings.html#general");
  const QUrl url(QString::fromStdString(odd));
  EXPECT_EQ(url.toLocalFile().toStdString(), "/tmp/a#b?c%d/help/settings.html");
  EXPECT_EQ(url.fragment().toStdString(), "general");
}

}  // namespace
