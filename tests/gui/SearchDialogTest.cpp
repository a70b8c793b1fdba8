/*
 * Tests the search dialog at two levels. The first level is the free functions that build the
 * search address and map a tab plus a kind-list row to a search kind. The second is the dialog
 * itself, driven through its widgets inside a modal loop. The fixture builds one dialog per test
 * on the rig's options and temporary folder, so the history files a test writes are read back from
 * that folder. Each dialog case calls ShowSearch in RunModal's first callback and acts on the
 * widgets in the second. It then checks the rig's fake platform for opened documents and shown
 * messages.
 */
#include "gui/SearchDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <fstream>
#include <string>

#include "base/History.h"
#include "gui/GuiRig.h"
#include "gui/MainWindowRig.h"

namespace {

// kServer has no trailing slash, and kPath is what every expected address starts with, so each
// case spells out only the query string.
constexpr const char* kServer = "http://127.0.0.1:8080";
constexpr const char* kPath = "http://127.0.0.1:8080/tvx/search/search.phtml?";

// The expected strings fix the parameter order ss, pid, fid, lng, sid. In them fid follows the tab
// (files 0, programs 1, games 2, music 3) and sid is the kind number. Example: files, English,
// kind 0, query "tarvex" gives kPath followed by "ss=tarvex&pid=3&fid=0&lng=English&sid=0".
TEST(SearchURL, QueryTabLanguageAndKind) {
  const struct {
    const char* Server;
    int Tab;
    const char* Language;
    int Kind;
    const char* Query;
    std::string Expected;
  } cases[] = {
      {kServer, stFiles, "English", 0, "tarvex",
       std::string(kPath) + "ss=tarvex&pid=3&fid=0&lng=English&sid=0"},
      // A trailing slash of the setting does not double the path's.
      {"http://127.0.0.1:8080/", stFiles, "English", 0, "a",
       std::string(kPath) + "ss=a&pid=3&fid=0&lng=English&sid=0"},
      {kServer, stPrograms, "Russian", 1, "Orvel",
       std::string(kPath) + "ss=Orvel&pid=3&fid=1&lng=Russian&sid=1"},
      // Without a query there is no "ss" at all.
      {kServer, stPrograms, "English", 100, "",
       std::string(kPath) + "pid=3&fid=1&lng=English&sid=100"},
      {kServer, stGames, "English", 200, "",
       std::string(kPath) + "pid=3&fid=2&lng=English&sid=200"},
      {kServer, stMusic, "English", 100, "",
       std::string(kPath) + "pid=3&fid=3&lng=English&sid=100"},
      // Characters that would change the request travel encoded, letters as UTF-8.
      {kServer, stFiles, "English", 0, "a&b #c",
       std::string(kPath) + "ss=a%26b%20%23c&pid=3&fid=0&lng=English&sid=0"},
      {kServer, stFiles, "English", 0, "100%+=?/",
       std::string(kPath) + "ss=100%25%2B%3D%3F%2F&pid=3&fid=0&lng=English&sid=0"},
      {kServer, stMusic, "English", 0, "Ария",
       std::string(kPath) + "ss=%D0%90%D1%80%D0%B8%D1%8F&pid=3&fid=3&lng=English&sid=0"},
      {kServer, stFiles, "English", 0, "-._~",
       std::string(kPath) + "ss=-._~&pid=3&fid=0&lng=English&sid=0"},
      // The language is a stored setting: it cannot add keys either.
      {kServer, stFiles, "En&sid=9", 0, "x",
       std::string(kPath) + "ss=x&pid=3&fid=0&lng=En%26sid%3D9&sid=0"},
  };
  // Streaming the query names the failing case, since several cases share a server and a tab.
  for (const auto& c : cases)
    EXPECT_EQ(SearchURL(c.Server, c.Tab, c.Language, c.Kind, c.Query), c.Expected) << c.Query;
}

// From these cases, row 0 of any list is kind 0 and needs a query, and programs row 1 is kind 1.
// Rows giving 100 or 200 need no query. A row outside a tab's list, such as programs 4 or -1, and
// any row on the files tab fall back to kind 0 with a query needed.
TEST(SearchURL, KindsOfEachTab) {
  const struct {
    int Tab;
    int Item;
    int Kind;
    bool QueryNeeded;
  } cases[] = {
      {stFiles, 0, 0, true},    {stFiles, 3, 0, true},       {stPrograms, 0, 0, true},
      {stPrograms, 1, 1, true}, {stPrograms, 2, 100, false}, {stPrograms, 3, 200, false},
      {stPrograms, 4, 0, true}, {stPrograms, -1, 0, true},   {stGames, 0, 0, true},
      {stGames, 1, 100, false}, {stGames, 2, 200, false},    {stMusic, 0, 0, true},
      {stMusic, 1, 100, false},
  };
  for (const auto& c : cases) {
    const TSearchKind kind = ChosenSearchKind(c.Tab, c.Item);
    EXPECT_EQ(kind.Kind, c.Kind) << c.Tab << ' ' << c.Item;
    EXPECT_EQ(kind.QueryNeeded, c.QueryNeeded) << c.Tab << ' ' << c.Item;
  }
  // The list sizes match the rows the loop treats as real: programs 0 to 3, games 0 to 2, music 0
  // to 1, and none for files.
  EXPECT_EQ(SearchKinds(stFiles).size(), 0u);
  EXPECT_EQ(SearchKinds(stPrograms).size(), 4u);
  EXPECT_EQ(SearchKinds(stGames).size(), 3u);
  EXPECT_EQ(SearchKinds(stMusic).size(), 2u);
}

// GuiApplication runs before the dialog is built, since Qt widgets need an application object. The
// dialog is pointed at kServer and English through the rig's options.
class SearchDialog : public ::testing::Test {
 protected:
  SearchDialog() {
    GuiApplication();
    rig.Options.SearchServer = kServer;
    rig.Options.Language = "English";
    // The folder is passed with a trailing "/", which History also adds, so both name the same
    // history files.
    form = std::make_unique<TSearchDialog>(nullptr, &rig.Options, rig.Folder.Path().string() + "/");
  }

  struct TBoxes {
    QComboBox* Kinds;  // null on the files tab
    QComboBox* Query;
    QLabel* QueryLabel;
    QPushButton* Search;
  };
  // Builds object names from the tab name. For stGames these are "GamesByComboBox",
  // "GamesComboBox", "GSSLabel" and "SGamesSpeedButton". Both arrays are indexed by tab, so tab
  // must be 0 to 3, in the order files, programs, games, music. The kind list is looked up with
  // findChild alone, so it can be null on the files tab; the other three go through Child.
  TBoxes Boxes(int tab) {
    const char* names[] = {"Files", "Programs", "Games", "Music"};
    const char* shortNames[] = {"F", "P", "G", "M"};
    const QString n = names[tab];
    return {form->findChild<QComboBox*>(n + "ByComboBox"),
            Child<QComboBox>(*form, (n + "ComboBox").toUtf8()),
            Child<QLabel>(*form, (QString(shortNames[tab]) + "SSLabel").toUtf8()),
            Child<QPushButton>(*form, ("S" + n + "SpeedButton").toUtf8())};
  }
  // Reads the whole history file in binary so that line endings are compared exactly. A file that
  // is not there gives an empty stream and so an empty string.
  std::string History(const char* name) {
    std::ifstream in(HistoryFileName(rig.Folder.Path().string() + "/", name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TGuiRig rig;
  std::unique_ptr<TSearchDialog> form;
};

// Each case types text, optionally picks a kind, and then sends. The dialog must close, open
// exactly one expected address and show no message. The third case shows that a kind chosen after
// typing decides: row 2 is kind 100, which needs no query, so "ignored" is not sent.
TEST_F(SearchDialog, EachTabSearchesAsTheUserChoseAndCloses) {
  const struct {
    int Tab;
    int Item;  // of the kind list; -1 on the files tab
    QString Typed;
    bool PressEnter;
    std::string Expected;
  } cases[] = {
      {stFiles, -1, "linux iso", false,
       std::string(kPath) + "ss=linux%20iso&pid=3&fid=0&lng=English&sid=0"},
      {stPrograms, 1, "Orvel & Co", true,
       std::string(kPath) + "ss=Orvel%20%26%20Co&pid=3&fid=1&lng=English&sid=1"},
      // Typed first, then "popular" chosen: the text is not sent.
      {stPrograms, 2, "ignored", false, std::string(kPath) + "pid=3&fid=1&lng=English&sid=100"},
      {stGames, 0, "chess", true, std::string(kPath) + "ss=chess&pid=3&fid=2&lng=English&sid=0"},
      {stGames, 2, "", false, std::string(kPath) + "pid=3&fid=2&lng=English&sid=200"},
      {stMusic, 0, QString::fromUtf8("Ария"), false,
       std::string(kPath) + "ss=%D0%90%D1%80%D0%B8%D1%8F&pid=3&fid=3&lng=English&sid=0"},
      {stMusic, 1, "", false, std::string(kPath) + "pid=3&fid=3&lng=English&sid=100"},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that the vector comparison sees only this case's address.
    rig.Fake.OpenedDocuments.clear();
    const TBoxes boxes = Boxes(c.Tab);
    RunModal(
        [&] {
          form->ShowSearch(c.Tab);
          return 0;
        },
        [&] {
          // ShowSearch must switch the page control to the requested tab before anything is typed
          // into it.
          EXPECT_EQ(form->findChild<QTabWidget*>("SearchPageControl")->currentIndex(), c.Tab);
          // Typed (inserted: the test's key events know no Cyrillic letters).
          boxes.Query->lineEdit()->insert(c.Typed);
          // Boxes gives null for the files tab's kind list, so the row is set only where a list
          // exists.
          if (boxes.Kinds != nullptr) boxes.Kinds->setCurrentIndex(c.Item);
          // Both ways of sending are covered: Return in the query's line edit and a click on the
          // tab's search button.
          if (c.PressEnter)
            QTest::keyClick(boxes.Query->lineEdit(), Qt::Key_Return);
          else
            QTest::mouseClick(boxes.Search, Qt::LeftButton);
        });
    // Checked after RunModal returns, that is, once the modal loop has ended.
    EXPECT_FALSE(form->isVisible()) << c.Expected;
    EXPECT_EQ(rig.Fake.OpenedDocuments, std::vector<std::string>{c.Expected});
    EXPECT_TRUE(rig.Fake.Window.Messages.empty());
  }
}

// Each tab's kind list is at its starting row, which needs a query, so clicking Search with
// nothing typed is refused. The dialog stays open and shows exactly one error message: caption
// "Search", this text, and Seconds of 30. Escape then closes it without opening any document.
TEST_F(SearchDialog, AnEmptyNeededQueryIsRefusedButRemembered) {
  for (const int tab : {int(stFiles), int(stPrograms), int(stGames), int(stMusic)}) {
    // Cleared for each tab so that the size check of one counts only this tab's refusal.
    rig.Fake.Window.Messages.clear();
    const TBoxes boxes = Boxes(tab);
    RunModal(
        [&] {
          form->ShowSearch(tab);
          return 0;
        },
        [&] {
          QTest::mouseClick(boxes.Search, Qt::LeftButton);
          // The dialog stays for a query; the user gives up.
          EXPECT_TRUE(form->isVisible());
          QTest::keyClick(form.get(), Qt::Key_Escape);
        });
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(rig.Fake.OpenedDocuments.empty());
    ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u) << tab;
    EXPECT_EQ(rig.Fake.Window.Messages[0].Icon, miError);
    EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, "Search");
    EXPECT_EQ(rig.Fake.Window.Messages[0].Text, "Enter the text to search for.");
    EXPECT_EQ(rig.Fake.Window.Messages[0].Seconds, 30);
  }
  // The empty text entered each history all the same.
  EXPECT_EQ(History("SFFilesComboBox"), "\n");
  // Even the refused query wrote its empty entry, giving a file that holds a single newline.
  EXPECT_EQ(History("SFMusicComboBox"), "\n");
}

// Two kind-0 searches record history newest first. Reopening the dialog shows an empty query box
// whose drop-down holds those entries in that order. The kind list keeps its row across openings:
// row 2 disables the query box and its label, and row 1 enables them again.
TEST_F(SearchDialog, ReopeningEmptiesTheBoxesShowsTheHistoryAndKeepsTheKinds) {
  const TBoxes programs = Boxes(stPrograms);
  for (const QString& query : {QString("first"), QString("second")}) {
    RunModal(
        [&] {
          form->ShowSearch(stPrograms);
          return 0;
        },
        [&] {
          // Row 0 needs a query, so the typed text is both sent and added to the history.
          programs.Kinds->setCurrentIndex(0);
          QTest::keyClicks(programs.Query->lineEdit(), query);
          QTest::mouseClick(programs.Search, Qt::LeftButton);
        });
  }
  // One line per search, newest first, so "second" comes before "first".
  EXPECT_EQ(History("SFProgramsComboBox"), "second\nfirst\n");

  // Popular chosen: the search box and its label are off.
  RunModal(
      [&] {
        form->ShowSearch(stPrograms);
        return 0;
      },
      [&] {
        EXPECT_EQ(programs.Query->currentText(), "");
        ASSERT_EQ(programs.Query->count(), 2);
        EXPECT_EQ(programs.Query->itemText(0), "second");
        EXPECT_EQ(programs.Query->itemText(1), "first");
        // Programs row 2 is kind 100, which needs no query, so the box and its label are switched
        // off.
        programs.Kinds->setCurrentIndex(2);
        EXPECT_FALSE(programs.Query->isEnabled());
        EXPECT_FALSE(programs.QueryLabel->isEnabled());
        QTest::keyClick(form.get(), Qt::Key_Escape);
      });
  RunModal(
      [&] {
        form->ShowSearch(stPrograms);
        return 0;
      },
      [&] {
        // The row chosen before Escape survives the reopening, unlike the query text.
        EXPECT_EQ(programs.Kinds->currentIndex(), 2);
        EXPECT_FALSE(programs.Query->isEnabled());
        programs.Kinds->setCurrentIndex(1);
        EXPECT_TRUE(programs.Query->isEnabled());
        EXPECT_TRUE(programs.QueryLabel->isEnabled());
        QTest::keyClick(form.get(), Qt::Key_Escape);
      });
}

// Tab 7 names no page, so the page control keeps games, the tab shown by the first opening. Escape
// in both openings means no document is opened.
TEST_F(SearchDialog, ABadTabIndexKeepsTheTabAndTheQueryLengthIsBounded) {
  RunModal(
      [&] {
        form->ShowSearch(stGames);
        return 0;
      },
      [&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
  RunModal(
      [&] {
        form->ShowSearch(7);
        return 0;
      },
      [&] {
        EXPECT_EQ(form->findChild<QTabWidget*>("SearchPageControl")->currentIndex(), stGames);
        const TBoxes games = Boxes(stGames);
        // The equality below holds only if the extra key presses were refused, which requires
        // kMaxQueryLength to be under 400.
        QTest::keyClicks(games.Query->lineEdit(), QString(400, 'x'));
        EXPECT_EQ(games.Query->currentText().size(), TSearchDialog::kMaxQueryLength);
        QTest::keyClick(form.get(), Qt::Key_Escape);
      });
  EXPECT_TRUE(rig.Fake.OpenedDocuments.empty());
}

}  // namespace
