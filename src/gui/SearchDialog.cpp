/*
 * Runs the web search dialog and builds its search addresses. There are four tabs; each has an
 * editable search box with its own history and a search button, and every tab but the files tab
 * also has a list of search kinds taken from SearchKinds. A search, started by the button or by
 * Enter in the box, stores the query in that tab's history and resolves the chosen kind with
 * ChosenSearchKind. RunSearch then builds the address with SearchURL from the options' server and
 * language and opens it in the desktop browser. ApplyLanguage refills the kind lists and clears
 * their choice; ShowSearch reloads the histories, puts empty lists back on their first item and
 * runs the dialog modally.
 */
#include "gui/SearchDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/History.h"
#include "base/Platform.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/UserPrompts.h"
#include "gui/UiText.h"

namespace {

// These are the smallest client size; ApplyLanguage grows the window past it when the translated
// layout needs more room.
constexpr int kClientWidth = 430;
constexpr int kClientHeight = 75;
constexpr const char* kSearchPath = "/tvx/search/search.phtml";

// Used for a tab without a kind list: sid 0, and a query is required. Its text number and caption
// are never shown.
const TSearchKind kFilesKind = {0, "", 0, true};

struct TTabCaption {
  int TextNumber;
  const char* BuiltIn;
};
// Indexed by tab number, so the order must stay that of TSearchTab.
constexpr TTabCaption kTabCaptions[kSearchTabCount] = {
    {30510, "Файлы"}, {30511, "Программы"}, {30512, "Игры"}, {30513, "Музыка"}};

}  // namespace

// The lists are built once; stFiles and any tab number outside the enum get the empty one.
const std::vector<TSearchKind>& SearchKinds(int tab) {
  static const std::vector<TSearchKind> none;
  static const std::vector<TSearchKind> programs = {{30540, "По названию", 0, true},
                                                    {30541, "По разработчику", 1, true},
                                                    {30542, "Популярные", 100, false},
                                                    {30543, "Новые", 200, false}};
  static const std::vector<TSearchKind> games = {{30540, "По названию", 0, true},
                                                 {30542, "Популярные", 100, false},
                                                 {30543, "Новые", 200, false}};
  static const std::vector<TSearchKind> music = {{30550, "Музыка", 0, true},
                                                 {30551, "Популярные", 100, false}};
  switch (tab) {
    case stPrograms:
      return programs;
    case stGames:
      return games;
    case stMusic:
      return music;
    default:
      return none;
  }
}

TSearchKind ChosenSearchKind(int tab, int item) {
  const std::vector<TSearchKind>& kinds = SearchKinds(tab);
  if (kinds.empty()) return kFilesKind;
  // For example, on the games tab item 3 is past its three entries and becomes 0. Item -1, meaning
  // nothing chosen, also becomes 0.
  if (item < 0 || item >= static_cast<int>(kinds.size())) item = 0;
  return kinds[static_cast<std::size_t>(item)];
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several %XX groups, high nibble
// first. For example, "a b/c" becomes "a%20b%2Fc".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                            (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 0x0F];
    }
  }
  return encoded;
}

std::string SearchURL(std::string_view server, int tab, std::string_view language, int kind,
                      std::string_view query) {
  while (!server.empty() && server.back() == '/')
    server.remove_suffix(1);
  std::string url = std::string(server) + kSearchPath + "?";
  if (!query.empty()) url += "ss=" + PercentEncode(query) + "&";
  url += "pid=3&fid=" + std::to_string(tab) + "&lng=" + PercentEncode(language) +
         "&sid=" + std::to_string(kind);
  return url;
}

// ---------------------------------------------------------------------------------------

TSearchDialog::TSearchDialog(QWidget* parent, TProgramOptions* options, std::string tempDir)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      options_(options),
      tempDir_(std::move(tempDir)),
      SearchPageControl(new QTabWidget(this)) {
  setObjectName("SearchForm");
  SearchPageControl->setObjectName("SearchPageControl");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(SearchPageControl);
  CreateTab(stFiles, "Files", "F");
  CreateTab(stPrograms, "Programs", "P");
  CreateTab(stGames, "Games", "G");
  CreateTab(stMusic, "Music", "M");
  // Switching tabs moves the focus to the new tab's search box.
  connect(SearchPageControl, &QTabWidget::currentChanged, this, [this] { FocusSearchBox(); });
  ApplyLanguage();
}

void TSearchDialog::CreateTab(int tab, const char* name, const char* shortName) {
  TTab& t = tabs_[static_cast<std::size_t>(tab)];
  const QString n = QString::fromUtf8(name);
  t.Sheet = new QWidget(SearchPageControl);
  t.Sheet->setObjectName(n + "TabSheet");
  auto* grid = new QGridLayout(t.Sheet);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setHorizontalSpacing(12);
  int column = 0;
  if (tab != stFiles) {
    t.ByLabel = new QLabel(t.Sheet);
    t.ByLabel->setObjectName(n + "ByLabel");
    t.ByComboBox = new QComboBox(t.Sheet);
    t.ByComboBox->setObjectName(n + "ByComboBox");
    t.ByLabel->setBuddy(t.ByComboBox);
    grid->addWidget(t.ByLabel, 0, column);
    grid->addWidget(t.ByComboBox, 1, column);
    // A new kind can enable or disable the search box, so the tab is rechecked.
    connect(t.ByComboBox, &QComboBox::currentIndexChanged, this, [this, tab] { KindChanged(tab); });
    ++column;
  }
  t.SSLabel = new QLabel(t.Sheet);
  t.SSLabel->setObjectName(QString::fromUtf8(shortName) + "SSLabel");
  t.SearchBox = new QComboBox(t.Sheet);
  t.SearchBox->setObjectName(n + "ComboBox");
  // NoInsert keeps typed text out of the list; the list grows only through the history saved on
  // each search.
  t.SearchBox->setEditable(true);
  t.SearchBox->setInsertPolicy(QComboBox::NoInsert);
  t.SearchBox->setMaxVisibleItems(kHistoryLimit);
  t.SearchBox->lineEdit()->setMaxLength(kMaxQueryLength);
  t.SearchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  t.SSLabel->setBuddy(t.SearchBox);
  t.SearchButton = new QPushButton(t.Sheet);
  t.SearchButton->setObjectName("S" + n + "SpeedButton");
  t.SearchButton->setAutoDefault(false);
  grid->addWidget(t.SSLabel, 0, column);
  grid->addWidget(t.SearchBox, 1, column);
  grid->addWidget(t.SearchButton, 1, column + 1);
  grid->setColumnStretch(column, 1);
  // A larger window gives the room below the fields, so each label stays above its field.
  grid->setRowStretch(2, 1);
  t.HistoryName = std::string("SF") + name + "ComboBox";
  connect(t.SearchButton, &QPushButton::clicked, this, [this, tab] { SearchButtonClick(tab); });
  // Enter in the box searches; the key is taken there so that nothing else acts on it too.
  t.SearchBox->lineEdit()->installEventFilter(this);
  // The tab's caption stays empty until ApplyLanguage sets it.
  SearchPageControl->addTab(t.Sheet, QString());
}

void TSearchDialog::ApplyLanguage() {
  setWindowTitle(UiText(lsOtherForms, 30500, "Поиск в Интернет"));
  for (int tab = 0; tab < kSearchTabCount; ++tab) {
    TTab& t = tabs_[static_cast<std::size_t>(tab)];
    SearchPageControl->setTabText(
        tab, UiText(lsOtherForms, kTabCaptions[tab].TextNumber, kTabCaptions[tab].BuiltIn));
    t.SSLabel->setText(UiText(lsOtherForms, 30521, "Строка поиска:"));
    t.SearchButton->setText(UiText(lsOtherForms, 30522, "Искать"));
    t.SearchBox->setAccessibleName(t.SSLabel->text());
    t.SearchButton->setAccessibleName(t.SearchButton->text());
    // The files tab has no kind list, so nothing below applies to it.
    if (t.ByComboBox == nullptr) continue;
    t.ByLabel->setText(UiText(lsOtherForms, 30520, "Искать:"));
    t.ByComboBox->setAccessibleName(t.ByLabel->text());
    // Filled anew: the choice goes, ShowSearch puts the list on its first item again.
    const QSignalBlocker quiet(t.ByComboBox);
    t.ByComboBox->clear();
    for (const TSearchKind& kind : SearchKinds(tab))
      t.ByComboBox->addItem(UiText(lsOtherForms, kind.TextNumber, kind.BuiltIn));
    // At index -1, ChosenSearchKind counts the list as being on its first item, so KindChanged
    // enables the box the way the first kind needs.
    t.ByComboBox->setCurrentIndex(-1);
    KindChanged(tab);
  }
  // The window becomes at least 430×75, or the layout's minimum if the translated texts need more.
  const QSize needed = layout()->minimumSize();
  resize(std::max(kClientWidth, needed.width()), std::max(kClientHeight, needed.height()));
}

void TSearchDialog::ShowSearch(int tab) {
  if (tab >= 0 && tab < kSearchTabCount) SearchPageControl->setCurrentIndex(tab);
  for (int i = 0; i < kSearchTabCount; ++i) {
    TTab& t = tabs_[static_cast<std::size_t>(i)];
    std::vector<std::string> history;
    // Every tab's history is reloaded, not only the selected tab's, because each tab keeps its own
    // history name.
    LoadHistory(tempDir_, t.HistoryName, history);
    t.SearchBox->clear();
    for (const std::string& line : history)
      t.SearchBox->addItem(Q(line));
    // With no current item and empty edit text, the box starts blank while its history stays in
    // the drop-down.
    t.SearchBox->setCurrentIndex(-1);
    t.SearchBox->setEditText(QString());
    // A kind chosen earlier is kept from one showing to the next; only a list that ApplyLanguage
    // emptied is set back to its first item.
    if (t.ByComboBox != nullptr && t.ByComboBox->currentIndex() < 0)
      t.ByComboBox->setCurrentIndex(0);
    KindChanged(i);
  }
  // Blocks until RunSearch accepts the dialog or the user closes it.
  exec();
}

std::string TSearchDialog::QueryText(int tab) const {
  return tabs_[static_cast<std::size_t>(tab)].SearchBox->currentText().toStdString();
}

void TSearchDialog::SearchButtonClick(int tab) {
  const TTab& t = tabs_[static_cast<std::size_t>(tab)];
  const std::string query = QueryText(tab);
  // The history is written before RunSearch checks the query, and it is written even for kinds
  // that send no query.
  SaveHistoryReported(tempDir_, t.HistoryName, query, kHistoryLimit);
  const int item = t.ByComboBox != nullptr ? t.ByComboBox->currentIndex() : 0;
  const TSearchKind kind = ChosenSearchKind(tab, item);
  RunSearch(kind.Kind, query, kind.QueryNeeded);
}

void TSearchDialog::RunSearch(int kind, const std::string& query, bool queryNeeded) {
  if (queryNeeded && query.empty()) {
    UserPrompts().ShowMessageBox(miError, Text(lsOtherForms, 30530), "OK", "OK", 30,
                                 Text(lsOtherForms, 30531));
    return;
  }
  // Without options the product site is used, with an empty language.
  const std::string server = options_ != nullptr ? options_->SearchServer : kProductSite;
  const std::string language = options_ != nullptr ? options_->Language : "";
  // The tab sent is the visible page's index. The query is left out when the kind needs none, so
  // kinds such as kind 100 carry no leftover text.
  const std::string url = SearchURL(server, SearchPageControl->currentIndex(), language, kind,
                                    queryNeeded ? query : std::string());
  // An address, never a program: the desktop's browser opens it.
  Platform().OpenDocument(url);
  // Accepting the dialog ends the exec in ShowSearch.
  accept();
}

void TSearchDialog::KindChanged(int tab) {
  const TTab& t = tabs_[static_cast<std::size_t>(tab)];
  // The files tab has no kind list, so its box stays enabled.
  if (t.ByComboBox == nullptr) return;
  const bool needed = ChosenSearchKind(tab, t.ByComboBox->currentIndex()).QueryNeeded;
  // A kind that needs no query, such as kind 100 on the programs tab, greys out the search box and
  // its label.
  t.SearchBox->setEnabled(needed);
  t.SSLabel->setEnabled(needed);
}

bool TSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The filter sits on all four tabs' line edits, so the loop finds which tab the Enter came
      // from; returning true keeps the key from going further.
      for (int tab = 0; tab < kSearchTabCount; ++tab) {
        if (watched == tabs_[static_cast<std::size_t>(tab)].SearchBox->lineEdit()) {
          SearchButtonClick(tab);
          return true;
        }
      }
    }
  }
  // Other events, and keys other than Enter, take their usual course.
  return QDialog::eventFilter(watched, event);
}

void TSearchDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The focus is set after the base show, once the dialog is visible.
  FocusSearchBox();
}

void TSearchDialog::FocusSearchBox() {
  // A disabled box takes no focus; that is as it should be.
  tabs_[static_cast<std::size_t>(SearchPageControl->currentIndex())].SearchBox->setFocus();
}
