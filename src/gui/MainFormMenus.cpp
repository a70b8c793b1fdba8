// Menus, bars and language: the commands' actions, the menus, the toolbar, the list view,
// the status bar and the tray icon, their texts in the current language, and the commands'
// enabled state.

#include "gui/MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "app/Antivirus.h"
#include "app/MainActions.h"
#include "app/NetworkReaction.h"
#include "app/ProgramSession.h"
#include "base/Language.h"
#include "base/ProgramRegistry.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "gui/AboutDialog.h"
#include "gui/AddDownloadDialog.h"
#include "gui/AddDownloadDialogPool.h"
#include "gui/DialUpWindow.h"
#include "gui/DownloadListModel.h"
#include "gui/MainFormHelpers.h"
#include "gui/Pictures.h"
#include "gui/RateLimitControls.h"
#include "gui/SearchDialog.h"
#include "gui/SiteManagerDialog.h"
#include "gui/SpeedGraph.h"
#include "gui/UpdateCheckWindow.h"
#include "gui/settings/SettingsDialog.h"

using mainform::FormatSpeed;
using mainform::kColumnWidths;
using mainform::kGraphHeight;
using mainform::kGraphWidth;
using mainform::kMinimumColumnWidth;
using mainform::Q;
using mainform::TextOr;
using mainform::TextOrStd;

// Every action is made with its built-in caption and hint, and is also recorded in actionTexts_
// together with its language numbers. ApplyLanguage falls back to these texts when the language
// has none. A null hint means the caption serves as the hint. A number of 0 means there is no
// language text to look up.
QAction* TMainForm::MakeAction(const char* name, const char* caption, const char* hint,
                               int captionNumber, int hintNumber, const QString& icon) {
  // The action is a child of the main window. Later lookups find it through findChild by the
  // object name set next.
  auto* action = new QAction(QString::fromUtf8(caption), this);
  action->setObjectName(name);
  action->setToolTip(QString::fromUtf8(hint != nullptr ? hint : caption));
  action->setStatusTip(action->toolTip());
  if (!icon.isEmpty()) action->setIcon(ActionIcon(icon));
  actionTexts_.push_back({action, QString::fromUtf8(caption),
                          QString::fromUtf8(hint != nullptr ? hint : caption), captionNumber,
                          hintNumber});
  return action;
}

void TMainForm::CreateActions() {
  // Connects an action's triggered signal to a member function of this window. The lambda's
  // generic parameter lets any slot pointer be passed in.
  auto on = [this](QAction* action, auto method) {
    connect(action, &QAction::triggered, this, method);
  };
  // Insert adds a download. The action's caption and hint both come from number 11011, because
  // hint number 0 means no separate hint.
  QAction* a = MakeAction("AddDownloadAction", "Добавить URL", nullptr, 11011, 0, "list-add");
  a->setShortcut(Qt::Key_Insert);
  on(a, &TMainForm::AddDownload);
  a = MakeAction("StartAction", "Закачка", "Возобновить закачку", 11021, 11121,
                 "media-playback-start");
  a->setShortcut(QKeySequence("Ctrl+S"));
  on(a, &TMainForm::StartSelected);
  a = MakeAction("PauseAction", "Пауза", nullptr, 11022, 11122, "media-playback-pause");
  a->setShortcut(QKeySequence("Ctrl+P"));
  on(a, &TMainForm::PauseSelected);
  on(MakeAction("StartAllAction", "Стартовать все", "Стартовать все", 11041, 11141,
                "media-seek-forward"),
     &TMainForm::StartAll);
  on(MakeAction("StopAllAction", "Приостановить все", "Приостановить все", 11042, 11142,
                "media-playback-stop"),
     &TMainForm::StopAll);
  a = MakeAction("DeleteAction", "Удалить", "Удалить закачку", 11023, 11123, "edit-delete");
  // Shown in the menus; the key itself acts only in the list (see eventFilter).
  a->setShortcut(Qt::Key_Delete);
  a->setShortcutContext(Qt::WidgetShortcut);
  on(a, &TMainForm::DeleteSelected);
  // A check mark that UpdateActions sets from the selection.
  a = MakeAction("SheduleFileAction", "Запланировать", nullptr, 11024, 0, "appointment-new");
  a->setCheckable(true);
  on(a, &TMainForm::ToggleScheduled);
  a = MakeAction("CopyURLAction", "Копировать URL", nullptr, 11025, 0, "edit-copy");
  a->setShortcut(QKeySequence("Ctrl+C"));
  on(a, &TMainForm::CopyURL);
  on(MakeAction("OpenFileAction", "Открыть файл", "Запустить файл на выполнение", 11026, 0,
                "document-open"),
     &TMainForm::OpenFile);
  on(MakeAction("OpenFolderAction", "Открыть папку", "Открыть папку в которой находится файл",
                11027, 0, "folder-open"),
     &TMainForm::OpenFolder);
  on(MakeAction("AntiVirusAction", "Проверить антивирусом", nullptr, 11028, 0, "security-high"),
     &TMainForm::AntiVirusExecute);
  on(MakeAction("RedownloadAction", "Перекачать заново", nullptr, 11029, 0, "view-refresh"),
     &TMainForm::Redownload);
  on(MakeAction("PropertiesAction", "Свойства...", "Свойства закачки", 11030, 0,
                "document-properties"),
     &TMainForm::Properties);
  on(MakeAction("ExitAction", "Выход", nullptr, 11016, 0, "application-exit"),
     &TMainForm::ExitProgram);
  on(MakeAction("NewDListAction", "Новый", nullptr, 11013, 0, "document-new"), &TMainForm::NewList);
  on(MakeAction("LoadListAction", "Открыть...", nullptr, 11014, 0, "document-open"),
     &TMainForm::OpenList);
  on(MakeAction("SaveListAsAction", "Сохранить Как...", nullptr, 11015, 0, "document-save-as"),
     &TMainForm::SaveListAs);
  on(MakeAction("DeleteAllDownloadedAction", "Удалить все закачанные", nullptr, 11043, 11143,
                "edit-clear"),
     &TMainForm::DeleteAllDownloaded);
  // Menu sorting passes true to SortByDateAdded.
  connect(MakeAction("SortByDateAddedAction", "Отсортировать по дате добавления", nullptr, 11044, 0,
                     "view-sort-descending"),
          &QAction::triggered, this, [this] { SortByDateAdded(true); });
  a = MakeAction("ShedulerAction", "Расписание", nullptr, 11045, 0, "x-office-calendar");
  // Pressed on the tool bar while a start or stop schedule is on.
  a->setCheckable(true);
  // Both this command and Options open the settings dialog, each on its own page.
  connect(a, &QAction::triggered, this, [this] { OpenOptionsDialog(TSettingsDialog::pgSchedule); });
  connect(MakeAction("OptionsAction", "Настройки...", nullptr, 11046, 0, "preferences-system"),
          &QAction::triggered, this, [this] { OpenOptionsDialog(TSettingsDialog::pgGeneral); });
  on(MakeAction("ShowMinimizeAction", "Открыть/Закрыть", nullptr, 11017, 0),
     &TMainForm::ShowMinimizeExecute);
  a = MakeAction("BrwIntAction", "Интеграция в броузер", nullptr, 11018, 0, "web-browser");
  a->setCheckable(true);
  on(a, &TMainForm::BrowserIntegration);
  // Checkable options whose marks UpdateActions takes from the program options each time it runs.
  a = MakeAction("AutoHangUpAction", "Отключится от Интернет после завершения закачек", nullptr,
                 11061, 0);
  a->setCheckable(true);
  on(a, &TMainForm::AutoHangUpExecute);
  a = MakeAction("AutoShutDownAction", "Выключить ПК после завершения всех закачек", nullptr, 11062,
                 0);
  a->setCheckable(true);
  on(a, &TMainForm::AutoShutDownExecute);
  a = MakeAction("AntiVirusCheckWhenDownloadAction", "Проверять файлы на вирусы после закачки",
                 nullptr, 11063, 0);
  a->setCheckable(true);
  on(a, &TMainForm::AntiVirusCheckWhenDownloadExecute);
  // These actions have no handler connected here. The "%1" in this caption is replaced with the
  // program title in ApplyLanguage.
  MakeAction("FastUpdateAction", "Проверить обновление %1", nullptr, 11064, 0);
  MakeAction("SearchFilesAction", "Файлы", nullptr, 11071, 0);
  MakeAction("SearchProgramsAction", "Программы", nullptr, 11072, 0);
  MakeAction("SearchGamesAction", "Игры", nullptr, 11073, 0);
  MakeAction("SearchMusicAction", "Музыка", nullptr, 11074, 0);
  connect(MakeAction("ContentsAction", "Содержание", nullptr, 11081, 0, "help-contents"),
          &QAction::triggered, this, [this] { ShowHelpTopic("index.html"); });
  MakeAction("HomePageAction", "Домашняя страница", nullptr, 11082, 0, "go-home");
  MakeAction("AboutAction", "О программе...", nullptr, 11085, 0, "help-about");
  // Each action keeps WidgetShortcut if it was given one, as Delete was, and every other action
  // gets WindowShortcut. Adding the actions to the window lets their keys work anywhere in it,
  // even when no menu is open.
  for (const TActionText& text : actionTexts_) {
    if (text.Action->shortcutContext() != Qt::WidgetShortcut)
      text.Action->setShortcutContext(Qt::WindowShortcut);
    addAction(text.Action);
  }
}

void TMainForm::CreateMenus() {
  // Actions are looked up by the object names given in CreateActions, so a name here must match
  // one there exactly.
  auto act = [this](const char* name) { return findChild<QAction*>(name); };
  // Each menu's built-in caption and language number are recorded for ApplyLanguage. Each menu
  // also refreshes the commands' enabled state just before it opens.
  auto menu = [this](QMenu* parent, const char* name, const char* caption, int number) {
    QMenu* m = parent != nullptr ? parent->addMenu(QString::fromUtf8(caption))
                                 : menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
    menus_.push_back({m, {caption, number}});
    connect(m, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    return m;
  };
  // A null name in the list stands for a separator.
  auto fill = [&](QMenu* m, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name == nullptr)
        m->addSeparator();
      else
        m->addAction(act(name));
    }
  };
  QMenu* url = menu(nullptr, "URLMenu", "URL", 11010);
  fill(url, {"AddDownloadAction", nullptr});
  listFileMenu_ = menu(url, "ListFileMenu", "Список Закачек", 11012);
  fill(listFileMenu_, {"NewDListAction", "LoadListAction", "SaveListAsAction"});
  fill(url, {nullptr, "ExitAction"});
  // The same items fill the File menu and the list's popup menu, so both show the same actions.
  const std::initializer_list<const char*> fileItems = {
      "StartAction",      "PauseAction", "DeleteAction",    "SheduleFileAction", nullptr,
      "CopyURLAction",    nullptr,       "OpenFileAction",  "OpenFolderAction",  "AntiVirusAction",
      "RedownloadAction", nullptr,       "PropertiesAction"};
  fill(menu(nullptr, "FileMenu", "Файл", 11020), fileItems);
  fill(menu(nullptr, "DownloadsMenu", "Закачки", 11040),
       {"StartAllAction", "StopAllAction", "DeleteAllDownloadedAction", "SortByDateAddedAction",
        nullptr, "ShedulerAction", "OptionsAction"});
  viewMenu_ = menu(nullptr, "ViewMenu", "Вид", 11050);
  // The View menu stays hidden until BuildLanguageMenu finds at least two language files.
  viewMenu_->menuAction()->setVisible(false);
  fill(menu(nullptr, "AutomationMenu", "Автоматизация", 11060),
       {"AutoHangUpAction", "AutoShutDownAction", "AntiVirusCheckWhenDownloadAction", nullptr,
        "FastUpdateAction"});
  fill(menu(nullptr, "SearchMenu", "Поиск", 11070),
       {"SearchFilesAction", "SearchProgramsAction", "SearchGamesAction", "SearchMusicAction"});
  fill(menu(nullptr, "HelpMenu", "Помощь", 11080),
       {"ContentsAction", "HomePageAction", nullptr, "AboutAction"});

  listMenu_ = new QMenu(this);
  listMenu_->setObjectName("ListViewPopupMenu");
  fill(listMenu_, fileItems);
  connect(listMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
  rateMenu_ = new QMenu(this);
  rateMenu_->setObjectName("RateLimitMenu");
  // The rate menu reads options_ through a lambda each time it is used, rather than once here.
  // After a change it refreshes the status bar.
  BindRateLimitMenu(
      rateMenu_, [this] { return options_; }, [this] { UpdateStatusBar(); });
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName("TrayIconPopupMenu");
  fill(trayMenu_, {"ShowMinimizeAction", "AddDownloadAction", nullptr, "AboutAction",
                   "HomePageAction", nullptr, "BrwIntAction", "OptionsAction"});
  // The rate menu is placed in the tray menu here. CreateStatusBar also sets it as its button's
  // menu, so CreateMenus must run first.
  trayMenu_->addMenu(rateMenu_);
  trayMenu_->addSeparator();
  fill(trayMenu_, {"ExitAction"});
  connect(trayMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar("ToolBar");
  bar->setObjectName("ToolBar");
  bar->setMovable(false);
  // Pictures with their captions as hints: the bar fits narrow windows and long captions.
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Toolbar pictures are drawn at 32 by 32 pixels.
  bar->setIconSize(QSize(32, 32));
  auto act = [this](const char* name) { return findChild<QAction*>(name); };
  bar->addAction(act("AddDownloadAction"));
  bar->addSeparator();
  bar->addAction(act("StartAction"));
  bar->addAction(act("PauseAction"));
  bar->addSeparator();
  bar->addAction(act("StartAllAction"));
  bar->addAction(act("StopAllAction"));
  bar->addSeparator();
  bar->addAction(act("ShedulerAction"));
  // The expanding spacer pushes whatever is added after it, the speed graph from
  // CreateSpeedIndicator, to the right end of the bar.
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  toolBar_ = bar;
}

// Made at start-up, when the program folder that may hold its background picture is known.
void TMainForm::CreateSpeedIndicator(const QString& pictureFile) {
  // Made at most once. The toolbar from CreateToolBar must already exist, because the graph is its
  // child and is added to it.
  if (speedIndicator_ != nullptr) return;
  speedIndicator_ = new TSpeedGraph(toolBar_, pictureFile, 5120, kGraphHeight, kGraphWidth);
  speedIndicator_->setObjectName("IndicatorPaintBox");
  speedIndicator_->setAccessibleName("Speed graph");
  speedIndicator_->setToolTip(TextOr(lsMainForm, 12034, "Общая скорость"));
  toolBar_->addWidget(speedIndicator_);
}

void TMainForm::CreateListView() {
  listView_ = new QTableView(this);
  listView_->setObjectName("ListView");
  listView_->setAccessibleName("Downloads");
  listView_->setModel(model_);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setShowGrid(true);
  listView_->setWordWrap(false);
  listView_->setAlternatingRowColors(true);
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->verticalHeader()->hide();
  // Row height is the list font's line height plus 8 pixels, so rows grow with a larger font.
  listView_->verticalHeader()->setDefaultSectionSize(listView_->fontMetrics().height() + 8);
  listView_->setIconSize(QSize(12, 12));
  QHeaderView* header = listView_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(kMinimumColumnWidth);
  // The name keeps its width in a narrow window (the view scrolls); the description takes
  // what a wide one has left.
  header->setStretchLastSection(true);
  // Each column from lcName to the last gets its width from kColumnWidths, which holds one entry
  // per column.
  for (int c = lcName; c < kListColumnCount; ++c)
    header->resizeSection(c, kColumnWidths[c]);
  // Header clicks go to HeaderClicked. Qt's own sorting indicator stays hidden until the model
  // reports a sort column.
  connect(header, &QHeaderView::sectionClicked, this, &TMainForm::HeaderClicked);
  connect(listView_, &QTableView::doubleClicked, this, [this] { ListDoubleClicked(); });
  // The enabled state is brought up to date before the popup opens at the click point, mapped from
  // viewport to screen coordinates.
  connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateActions();
    listMenu_->popup(listView_->viewport()->mapToGlobal(at));
  });
  // Selection changes only start the coalescing timer, so a drag across many rows gives one
  // update.
  connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainForm::ScheduleActionUpdate);
  // When the model changes its header data, the indicator shows the model's sort column and
  // direction. A negative sort column hides it.
  connect(model_, &QAbstractItemModel::headerDataChanged, this, [this, header] {
    header->setSortIndicatorShown(model_->SortColumn() >= 0);
    if (model_->SortColumn() >= 0)
      header->setSortIndicator(model_->SortColumn(),
                               model_->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  // Both the view and its viewport go through this window's eventFilter. Keys reach the view,
  // while mouse and drop events reach the viewport, which accepts drops.
  listView_->installEventFilter(this);
  listView_->viewport()->setAcceptDrops(true);
  listView_->viewport()->installEventFilter(this);
  setCentralWidget(listView_);
}

// Five panels are made. Panel 0 takes the URL, stretches on the left and is at least 200 pixels
// wide. Panels 1 to 3 carry the downloading, waiting and paused icons, at icon index i minus 1,
// before their counts. Panel 4 holds the speed. Panels 1 to 4 and the two widgets added after the
// loop sit on the right as permanent widgets.
void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  bar->setSizeGripEnabled(true);
  const int icons[3] = {dsDownloading, dsWaiting, dsPause};
  for (int i = 0; i < 5; ++i) {
    auto* box = new QWidget(bar);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    if (i >= 1 && i <= 3) {
      panelIcons_[i - 1] = new QLabel(box);
      panelIcons_[i - 1]->setPixmap(StateIcon(icons[i - 1]).pixmap(12, 12));
      layout->addWidget(panelIcons_[i - 1]);
    }
    panels_[i] = new QLabel(box);
    panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    panels_[i]->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(panels_[i], 1);
    if (i == 0) {
      panels_[i]->setMinimumWidth(200);
      bar->addWidget(box, 1);
    } else {
      bar->addPermanentWidget(box);
    }
  }
  offlinePanel_ = new QLabel(bar);
  offlinePanel_->setObjectName("OfflinePanel");
  // The offline notice is made hidden. ShowOffline, called from ApplyLanguage when a network
  // watcher exists, decides when it shows.
  offlinePanel_->setStyleSheet("QLabel { color: #b00020; font-weight: bold; padding: 0 6px; }");
  offlinePanel_->setVisible(false);
  bar->addPermanentWidget(offlinePanel_);
  rateButton_ = new QToolButton(bar);
  rateButton_->setObjectName("RateLimitButton");
  rateButton_->setAutoRaise(true);
  rateButton_->setPopupMode(QToolButton::InstantPopup);
  // The rate button opens rateMenu_ at once on a click, so CreateMenus must have made that menu
  // before this runs.
  rateButton_->setMenu(rateMenu_);
  bar->addPermanentWidget(rateButton_);
}

// Indexes outside 0 to 4 give null instead of reading past the panel array.
QLabel* TMainForm::StatusPanel(int index) const {
  return index >= 0 && index < 5 ? panels_[index] : nullptr;
}

void TMainForm::CreateTray() {
  tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
  tray_->setContextMenu(trayMenu_);
  tray_->setToolTip(kProgramTitle);
  // Either a single click (Trigger) or a double click toggles the window through
  // ShowMinimizeExecute. A right click is left to the context menu.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger)
      ShowMinimizeExecute();
  });
}

// Lists the language names found in folder, in name order. The three name patterns catch the
// common spellings of the extension, and the name is the part before the first ".lng" found
// without regard to case. For example, "Russian.LNG" gives "Russian". A file named only ".lng"
// gives position 0 and is skipped.
std::vector<std::string> ListLanguages(const std::string& folder) {
  std::vector<std::string> names;
  const QStringList files =
      QDir(Q(folder)).entryList({"*.lng", "*.LNG", "*.Lng"}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    const int at = file.indexOf(".lng", 0, Qt::CaseInsensitive);
    if (at > 0) names.push_back(file.left(at).toStdString());
  }
  return names;
}

void TMainForm::ApplyLanguage() {
  for (const TActionText& t : actionTexts_) {
    // A caption number of 0, or a language with no text for it, falls back to the built-in
    // caption. "%1" then becomes the program title, as in the update command.
    QString caption = t.CaptionNumber != 0 ? TextOr(lsMainMenu, t.CaptionNumber, "") : QString();
    if (caption.isEmpty()) caption = t.BuiltInCaption;
    caption.replace("%1", kProgramTitle);
    // With hint number 0, the hint is the caption just worked out. Otherwise it is the language's
    // hint text, and the built-in hint when that text is empty. For example, StartAllAction takes
    // its caption from 11041 and its hint from 11141.
    QString hint = t.HintNumber != 0 ? TextOr(lsMainMenu, t.HintNumber, "") : caption;
    if (hint.isEmpty()) hint = t.BuiltInHint;
    // The show-or-hide command carries the program title in both its caption and its hint.
    if (t.Action->objectName() == "ShowMinimizeAction")
      caption = hint = caption + ' ' + kProgramTitle;
    t.Action->setText(caption);
    t.Action->setToolTip(hint);
    t.Action->setStatusTip(hint);
  }
  // Each menu title comes from its recorded number, with the built-in caption when the language
  // lacks it.
  for (auto& [m, text] : menus_)
    m->setTitle(TextOr(lsMainMenu, text.second, text.first));
  rateMenu_->setTitle(TextOr(lsMainMenu, 11047, "Ограничение скорости"));
  // These texts are stored rather than set on the actions, because UpdateActions passes them to
  // EvaluateActions, which picks the captions those commands show.
  startAllCaption_ = TextOrStd(lsMainMenu, 11041, "Стартовать все");
  startAllHint_ = TextOrStd(lsMainMenu, 11141, "Стартовать все");
  stopAllCaption_ = TextOrStd(lsMainMenu, 11042, "Приостановить все");
  stopAllHint_ = TextOrStd(lsMainMenu, 11142, "Приостановить все");
  deleteAllDownloadedCaption_ = TextOrStd(lsMainMenu, 11043, "Удалить все закачанные");
  speedFormat_ = TextOrStd(lsMainForm, 12035, "Скорость: 0.0 KB/s");
  trayHintText_ = Text(lsUserMessages, 14071);
  // Panels 1 to 4 take texts 12031 to 12034. Entry 0 is unused, because the URL panel gets a fixed
  // accessible name instead. The hint goes on each panel's box, so it also shows over the icon.
  const char* hints[5] = {"", "Сейчас закачивается", "В очереди", "В состоянии \"Пауза\"",
                          "Общая скорость"};
  for (int i = 1; i < 5; ++i) {
    const QString hint = TextOr(lsMainForm, 12030 + i, hints[i]);
    panels_[i]->parentWidget()->setToolTip(hint);
    panels_[i]->setAccessibleName(hint);
  }
  panels_[0]->setAccessibleName("URL");
  if (speedIndicator_ != nullptr)
    speedIndicator_->setToolTip(TextOr(lsMainForm, 12034, "Общая скорость"));
  model_->ApplyLanguage();
  // The offline notice is redrawn in the new language only when a network watcher exists.
  if (network_) ShowOffline(network_->Offline());
  // Run last, so the start-all, stop-all and delete-all captions stored above replace the plain
  // texts set in the loop.
  UpdateActions();
}

// Passes the new language to every window that currently exists, so each redraws its own texts.
// Windows that are null are skipped.
void TMainForm::LanguageChanged() {
  ApplyLanguage();
  if (fileInfo_ != nullptr) fileInfo_->ApplyLanguage();
  if (sitePasswordForm_ != nullptr) sitePasswordForm_->ApplyLanguage();
  if (pool_) pool_->ApplyLanguage();
  if (list_) list_->ApplyLanguage();
  if (dialUpForm_ != nullptr) dialUpForm_->ApplyLanguage();
  if (fastUpdate_ != nullptr) fastUpdate_->ApplyLanguage();
  if (FSearchForm != nullptr) FSearchForm->ApplyLanguage();
  if (optionsForm_ != nullptr) optionsForm_->ApplyLanguage();
}

bool TMainForm::SwitchLanguage(const std::string& name) {
  // Without a session or a loaded language object, nothing changes and the call reports false.
  TLanguage* language = session_ ? session_->Language() : nullptr;
  if (language == nullptr) return false;
  auto loaded = std::make_unique<TLanguage>();
  // The file is loaded into a separate object first. A file that fails to load leaves the current
  // language as it was.
  if (!loaded->LoadLanguage(exeDir_ + "Languages/" + name + ".lng")) return false;
  *language = *loaded;
  // The name is recorded in the options and in the stored settings only when options exist.
  // LanguageChanged runs either way.
  if (options_) {
    options_->Language = name;
    registry_->WriteValue("Language", name);
  }
  LanguageChanged();
  return true;
}

void TMainForm::BuildLanguageMenu() {
  const std::vector<std::string> names = ListLanguages(exeDir_ + "Languages/");
  // With fewer than two language files there is nothing to choose between, so no menu is built and
  // the View menu stays hidden.
  if (names.size() < 2) return;
  viewMenu_->menuAction()->setVisible(true);
  languageMenu_ = viewMenu_->addMenu("Language");
  languageMenu_->setObjectName("LanguageMenu");
  auto* group = new QActionGroup(languageMenu_);
  for (const std::string& name : names) {
    // Each item's text is the file name without ".lng". The exclusive group keeps only one of them
    // checked.
    QAction* item = languageMenu_->addAction(Q(name));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, name] { SwitchLanguage(name); });
  }
  // Each time the View menu opens, the check mark is set on the item whose text equals the
  // options' language. No item is checked while there are no options.
  connect(viewMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* item : languageMenu_->actions())
      item->setChecked(options_ && item->text().toStdString() == options_->Language);
  });
}

// A call while the timer is running leaves it alone rather than restarting it. A burst of calls
// therefore leads to one UpdateActions when the timer fires.
void TMainForm::ScheduleActionUpdate() {
  if (!actionUpdate_.isActive()) actionUpdate_.start();
}

// Rows come back sorted, so the first one is the topmost selected row. The list is empty when the
// view or its selection model is missing.
std::vector<int> TMainForm::SelectedRows() const {
  std::vector<int> rows;
  if (listView_ == nullptr || listView_->selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : listView_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TMainForm::UpdateActions() {
  // Stops any pending timed update, since the work is being done now.
  actionUpdate_.stop();
  TActionInputs in;
  in.List = list_.get();
  in.Selection = SelectedRows();
  in.AddDialogVisible = fileInfo_ != nullptr && fileInfo_->isVisible();
  in.MainWindowActive = isActiveWindow();
  // The scan command counts as usable only when the options name a scanner program that
  // ScannerProgram can produce.
  in.ScannerUsable = options_ != nullptr && ScannerProgram(*options_).has_value();
  in.AboutVisible = about_ != nullptr && about_->isVisible();
  in.StartAllCaption = startAllCaption_;
  in.StartAllHint = startAllHint_;
  in.StopAllCaption = stopAllCaption_;
  in.StopAllHint = stopAllHint_;
  in.DeleteAllDownloadedCaption = deleteAllDownloadedCaption_;
  // EvaluateActions turns the list, the selection and the window states into the enabled flags and
  // captions used below. set skips any name that findChild does not find.
  const TActionStates s = EvaluateActions(in);
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = findChild<QAction*>(name)) a->setEnabled(enabled);
  };
  set("AddDownloadAction", s.Add);
  set("StartAction", s.Start);
  set("PauseAction", s.Pause);
  set("StartAllAction", s.StartAll);
  set("StopAllAction", s.StopAll);
  set("DeleteAction", s.Delete);
  set("SheduleFileAction", s.Schedule);
  set("CopyURLAction", s.CopyURL);
  set("OpenFileAction", s.OpenFile);
  set("OpenFolderAction", s.OpenFolder);
  set("RedownloadAction", s.Redownload);
  set("PropertiesAction", s.Properties && fileInfo_ != nullptr);
  set("DeleteAllDownloadedAction", s.DeleteAllDownloaded);
  set("SortByDateAddedAction", s.SortByDateAdded);
  set("ShowMinimizeAction", s.ShowMinimize);
  set("AntiVirusAction", s.AntiVirus);
  auto check = [this](const char* name, bool checked) {
    if (QAction* a = findChild<QAction*>(name)) a->setChecked(checked);
  };
  check("AutoShutDownAction", options_ != nullptr && options_->AutoShutDown);
  check("AutoHangUpAction", options_ != nullptr && options_->AutoHangUp);
  check("AntiVirusCheckWhenDownloadAction",
        options_ != nullptr && options_->UseAntivirusCheckingWhenDownload);
  UpdateShedulerAction();
  set("OptionsAction", s.Add);
  // These commands are enabled every time, whatever the list or the selection.
  for (const char* always : {"FastUpdateAction", "SearchFilesAction", "SearchProgramsAction",
                             "SearchGamesAction", "SearchMusicAction", "HomePageAction"})
    set(always, true);
  set("AboutAction", s.About);
  if (QAction* a = findChild<QAction*>("SheduleFileAction")) a->setChecked(s.ScheduleChecked);
  if (QAction* a = findChild<QAction*>("BrwIntAction"))
    a->setChecked(options_ != nullptr && options_->IEInt);
  auto caption = [this](const char* name, const std::string& text, const std::string& hint) {
    if (QAction* a = findChild<QAction*>(name)) {
      a->setText(Q(text));
      a->setToolTip(Q(hint));
    }
  };
  // Captions and hints chosen by EvaluateActions replace the texts that ApplyLanguage set. The
  // delete-all command uses its caption as its hint too.
  caption("StartAllAction", s.StartAllCaption, s.StartAllHint);
  caption("StopAllAction", s.StopAllCaption, s.StopAllHint);
  caption("DeleteAllDownloadedAction", s.DeleteAllDownloadedCaption, s.DeleteAllDownloadedCaption);
  UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
  // Anything thrown while filling the panels ends the refresh quietly. Panels already set keep
  // their new text, and the rest keep their old text.
  try {
    const std::vector<int> rows = SelectedRows();
    // Panel 0 shows the address of the topmost selected row, and is empty when nothing is selected
    // or there is no list.
    TDownloadEntry* first = !rows.empty() && list_ ? list_->At(rows.front()) : nullptr;
    panels_[0]->setText(first != nullptr ? Q(first->GetURLText()) : QString());
    const int running = list_ ? list_->CountActive() : 0;
    panels_[1]->setText(QString::number(running));
    // The tray animation stops as soon as no download is running. It is not started here.
    if (TrayAnimating() && running == 0) SetTrayAnimating(false);
    panels_[2]->setText(QString::number(list_ ? list_->CountWaiting() : 0));
    panels_[3]->setText(QString::number(list_ ? list_->CountPaused() : 0));
    const std::int64_t total = list_ ? list_->TotalSpeed() : 0;
    // The speed is written into the language's pattern. For example, with "Скорость: 0.0 KB/s" and
    // a total of 3072 bytes, the value is 3072 / 1024 = 3.0, the pattern "0.0" gives one decimal,
    // and the panel reads "Скорость: 3.0 KB/s".
    panels_[4]->setText(Q(FormatSpeed(speedFormat_, total)));
    if (rateButton_ != nullptr) {
      // A limit above 0 shows its rate text. A limit of 0, or no options at all, shows the
      // Unlimited text after the rate menu's title.
      const std::int32_t limit = options_ != nullptr ? options_->MaxDownloadRate : 0;
      rateButton_->setText(
          rateMenu_->title() + ": " +
          (limit > 0 ? Q(RateText(limit)) : UiText(lsMainMenu, 11048, "Unlimited")));
    }
    if (tray_ != nullptr) {
      // The whole of "0.0" is the pattern, so a total of 1536 bytes becomes "1.5". The tray hint
      // then shows the running count and this speed.
      const std::string speed = FormatSpeed("0.0", total);
      tray_->setToolTip(Q("TVX  " + trayHintText_ + " " + std::to_string(running) + ". " + speed));
    }
  } catch (...) {
    // the status bar shows what it could
  }
}

bool TMainForm::TrayAnimating() {
  return trayAnimation_.isActive();
}

void TMainForm::SetTrayAnimating(bool on) {
  // Asking for the state the timer already has does nothing.
  if (on == trayAnimation_.isActive()) return;
  if (on) {
    trayAnimation_.start();
  } else {
    trayAnimation_.stop();
    // Stopping puts back the plain program icon, so the tray is not left on an animation frame.
    if (tray_ != nullptr) tray_->setIcon(ApplicationIcon());
  }
}
