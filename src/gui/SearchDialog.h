#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TProgramOptions;

// The search categories, in the order of the dialog's tabs; the index is sent as "fid".
enum TSearchTab { stFiles = 0, stPrograms = 1, stGames = 2, stMusic = 3 };
inline constexpr int kSearchTabCount = 4;

// One item of a tab's list of search kinds.
struct TSearchKind {
  int TextNumber;       // of section OtherForms
  const char* BuiltIn;  // the caption without a language file
  int Kind;             // sent as "sid"
  bool QueryNeeded;
};

// The kinds a tab offers; none for files, which always searches by name and needs a query.
const std::vector<TSearchKind>& SearchKinds(int tab);
// The kind chosen by item (its place in the tab's list) and whether it needs a query. An
// item outside the list counts as the first.
TSearchKind ChosenSearchKind(int tab, int item);

// UTF-8 bytes with everything but letters, digits and "-._~" as "%XX".
std::string PercentEncode(std::string_view text);
// The search service's address for a search: server (the setting, a trailing "/" ignored)
// and the fixed path, then the query (percent-encoded; left out when empty), the tab, the
// interface language and the kind.
std::string SearchURL(std::string_view server, int tab, std::string_view language, int kind,
                      std::string_view query);

// The web search dialog: four tabs of search boxes with their histories; a search opens the
// search service's result page in the default browser.
class TSearchDialog : public QDialog {
  Q_OBJECT
 public:
  // options (not owned): the service's address and the language; tempDir: the histories.
  TSearchDialog(QWidget* parent, TProgramOptions* options, std::string tempDir);

  // Selects the tab (a bad index is ignored), empties the search boxes and loads their
  // histories, and shows the dialog modally.
  void ShowSearch(int tab);
  void ApplyLanguage();
  // Opens the search and closes the dialog; a needed query that is empty gives the error
  // message instead and the dialog stays.
  void RunSearch(int kind, const std::string& query, bool queryNeeded);

  static constexpr int kHistoryLimit = 20;
  static constexpr int kMaxQueryLength = 150;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TTab {
    QWidget* Sheet = nullptr;
    QLabel* ByLabel = nullptr;        // none on the files tab
    QComboBox* ByComboBox = nullptr;  // none on the files tab
    QLabel* SSLabel = nullptr;
    QComboBox* SearchBox = nullptr;
    QPushButton* SearchButton = nullptr;
    std::string HistoryName;
  };

  void CreateTab(int tab, const char* name, const char* shortName);
  void SearchButtonClick(int tab);
  void KindChanged(int tab);
  void FocusSearchBox();
  std::string QueryText(int tab) const;

  TProgramOptions* options_;  // not owned
  std::string tempDir_;
  QTabWidget* SearchPageControl;
  std::array<TTab, kSearchTabCount> tabs_;
};
