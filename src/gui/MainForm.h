#pragma once

#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/MainLoop.h"
#include "app/Scheduler.h"
#include "base/ProgramTitle.h"
#include "downloads/MainWindow.h"
#include "engine/BrowserContext.h"
#include "gui/EntryWindowRegistry.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QSystemTrayIcon;
class QToolButton;
class QTableView;
class QToolBar;
class TClipboardMonitor;
class TDialUpWindow;
class TDownloadCompleteDialog;
class TDownloadEntry;
class TDownloadQueue;
class TProgressWindow;
class TFileExistsDialog;
class TDownloadListModel;
class TAboutDialog;
class TUpdateCheckWindow;
class TSearchDialog;
class TAddDownloadDialog;
class TAddDownloadDialogPool;
class THandOffServer;
class TLanguage;
class TLoginDialog;
class TMessageDialog;
class TDialUp;
class TNetworkReaction;
class TSettingsDialog;
class TProgramRegistry;
class TProgramOptions;
class TProgramSession;
class TSiteManagerDialog;
class TSitePasswordList;
class TSpeedGraph;

// The window's place from the stored values (top, left, height, width; "" = not stored).
// Missing values take their defaults, a value that is not a number ends the reading (the rest
// keep `designed`), and a place that lies off every screen, or is larger than all of them,
// is brought back onto the first screen, so the window can never be out of reach.
QRect RestorePlacement(const std::array<std::string, 4>& values, const QRect& designed,
                       const QList<QRect>& screens);

// The window's first place, when none is stored: two thirds of the available area, made wider
// or taller up to `wanted` (what the list's columns at their default widths, the toolbar and
// the menus need) as far as nine tenths of the area allow, never below `minimum` unless the
// area itself is smaller; centred in the area.
QRect FirstPlacement(const QSize& wanted, const QSize& minimum, const QRect& available);

// The list's column widths in `room` pixels: the given widths when they fit, else each shrunk
// in proportion, none below `minimum`, so that the last column ends inside the view.
std::vector<int> FittedColumnWidths(const std::vector<int>& widths, int room, int minimum);
// The list's default column widths for a font whose lines are `fontHeight` pixels high: a
// larger font than the one they were chosen for widens every column alike, so that the texts
// fit as they do at the designed size; a smaller one keeps them.
std::vector<int> ColumnWidthsFor(int fontHeight);

// What the desktop opens for a help topic: the page below the program folder's help/, as a
// file: address when the topic names a place in the page ("settings.html#proxy").
std::string HelpTopicTarget(const std::string& programFolder, const std::string& topic);
// The help topic of the settings dialog's page (0 general ... 7 other); the page's overview
// for an index outside them.
std::string SettingsHelpTopic(int page);

// The names of the language files in folder ("English" for "English.lng"), sorted.
std::vector<std::string> ListLanguages(const std::string& folder);

// The main window: the download list, its commands, the tray icon, the clipboard monitor and
// the program's start and end around them. The core reaches it through TMainWindow.
//
// Its member definitions are grouped by role:
//   MainForm.cpp             start-up and the session: FormCreate, FormShow, FormDestroy, the
//                            window's place, showing and hiding, start with the session, the
//                            settings dialog, notices
//   MainFormMenus.cpp        actions, menus, toolbar, list view, status bar, tray; language;
//                            the commands' enabled state
//   MainFormCoreCalls.cpp    the core's calls: message boxes, row refreshes, the queue's end,
//                            dial-up, the site list, the virus scanner
//   MainFormEntryWindows.cpp each download's windows (kept in TEntryWindowRegistry)
//   MainFormHandOff.cpp      hand-off from other instances and the browser, the clipboard,
//                            drops
//   MainFormListFile.cpp     the list file: load, lock, New, Open, Save As
//   MainFormCommands.cpp     the list's commands and the list view's keys
//   MainFormScheduler.cpp    the scheduler's wiring
//   MainFormUpdateCheck.cpp  the new-version check's wiring, web search, home page, about box
class TMainForm : public QMainWindow, public TMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The first instance's start-up, in its order; args are argv[1..]. `programFolder` ends
  // in "/". False when the program cannot run: its download list belongs to another process
  // (tvxget) and would be overwritten by one of the two; the user has been told.
  bool FormCreate(const std::string& programFolder, const std::vector<std::string>& args);
  // Shows the window unless the start was "-autorun", then takes a URL given as argument.
  void FormShow();
  // The end: saves and frees everything in its order. Runs once.
  void FormDestroy();

  // Ends the program as its Exit command does (saving everything), once the current event
  // is handled.
  void ExitProgram();

  // --- TUserPrompts ---
  int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                     const std::string& defaultTokens, const std::string& buttonTokens, int seconds,
                     const std::string& text) override;
  int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                       const std::string& checkText, const std::string& defaultTokens,
                       const std::string& buttonTokens, int seconds,
                       const std::string& text) override;
  // An installed program offers, once, when its window first shows; nothing is switched on
  // unless the user says so.
  void OfferAutoStart() override;
  // The entries' own windows: each made on first use and freed with its entry.
  void ShowCompleteDialog(TDownloadEntry& entry, const std::string& name, const std::string& path,
                          std::int64_t size, const std::string& url) override;
  void ShowLoginDialog(TDownloadEntry& entry, const std::string& message) override;
  void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                            bool startAfter) override;
  void ShowPropertiesDialog(TDownloadEntry& entry) override;

  // --- TListObserver ---
  void RefreshRow(int row) override;
  void RefreshList() override;
  void SelectRow(int row) override;
  void SetTotalSpeed(std::int64_t speed) override;
  bool TrayAnimating() override;
  void SetTrayAnimating(bool on) override;
  void DownloadReceiving() override;
  void QueueFinished() override;
  void ShowProgressForm(TDownloadEntry& entry) override;
  bool ProgressFormVisible(const TDownloadEntry& entry) override;
  void UpdateProgressForm(TDownloadEntry& entry, TProgressPart part,
                          const std::string& statusText) override;
  void AddProgressLogLine(TDownloadEntry& entry, const std::string& line) override;
  void CloseProgressForm(TDownloadEntry& entry) override;
  void ApplyEntryLanguage(TDownloadEntry& entry) override;
  void EntryDestroyed(TDownloadEntry& entry) override;

  // --- TSessionServices ---
  TSitePasswordList* SiteList() override;
  // A job needs a connection: dials it in the dial-up window unless a dial runs already;
  // false when there is no dial-up (the job then uses the network as it is).
  bool StartDialUp() override;
  void RunVirusScan(const std::string& fileName) override;
  void SetAutoStart(bool on) override;
  bool ScheduledRunInProgress() override;
  void RequestEntryRemoval(int index) override;
  bool IsOfferedUpdate(const std::string& url) override;
  void UpdateCheckDownloaded(TDownloadEntry& entry) override;
  void HideUpdateWindow() override;

  // --- Scheduler and automation ---
  // Start and stop schedules may fire again (start-up, settings applied); keeps the timer on.
  void ArmScheduler();
  // The settings dialog at page (0 the first, 4 automation, 6 the scheduler); a hidden main
  // window is shown first.
  void OpenOptionsDialog(int page);

  // --- Hand-off ---
  // The address in the AddingURL slot, with the browser's context that came with it over the
  // socket when that names the same address.
  void TakeHandedOffURL();
  // A batch of addresses from the socket: the valid ones are added as one batch.
  void TakeHandedOffURLs(const std::vector<std::string>& urls);
  void OpenFileInfoDialog(TDownloadEntry* entry, const std::string& url, const std::string& comment,
                          bool nonModal, const std::string& fileName, const std::string& referer,
                          const TBrowserContext& browser = {});
  // A message of another process (or of this one's clipboard) over the hand-off socket.
  void HandOffMessage(const std::string& message);
  // The browser's context that came over the socket with the next message.
  void HandOffBrowserContext(const std::string& context) { handedContext_ = context; }

  // --- Commands and their state ---
  void UpdateActions();
  void ApplyLanguage();
  void LanguageChanged();
  // Loads the language of that name; false (and nothing changes) when it does not load.
  bool SwitchLanguage(const std::string& name);
  void ShowMinimizeExecute();
  void DeleteSelected();
  void ClipboardChanged(const QString& text);
  // A socket error that escaped the download code.
  void AppException(const std::string& message);
  void SetClipboardMonitoring(bool on);

  // --- Dial-up ---
  // Makes the dial-up wrapper when there is none and the system can dial; without that,
  // switches the setting UseDialUp off (in memory). Ras() tells which it was.
  void InitDialUp();
  // The connection is up: every job that waits for it goes on.
  void DialUpConnected();
  // Dialing gave up or was called off: no job waits any more, and all downloads stop.
  void CancelDialUpWait();
  TDialUp* Ras() const { return ras_.get(); }
  // The dial-up window, null before the first dial.
  TDialUpWindow* DialUpForm() const { return dialUpForm_; }

  // --- Help and the site dialog ---
  // Opens a page of the program's help (topic as for HelpTopicTarget) in the desktop's browser.
  void ShowHelpTopic(const std::string& topic);
  // The one site dialog of the run, for the settings dialog's site page; null before
  // FormCreate.
  TSiteManagerDialog* SitePasswordForm() const { return sitePasswordForm_; }

  // --- Settings dialog ---
  // After the settings dialog stored the settings: the automation marks follow them and the
  // main timer runs again.
  void OptionsApplied();
  TSettingsDialog* OptionsForm() const { return optionsForm_; }
  void MakeOptionsForm();

  // --- Parts, for the program and its tests ---
  TDownloadQueue* DownloadList() const { return list_.get(); }
  TProgramOptions* Options() const { return options_; }
  TDownloadListModel* Model() const { return model_; }
  QTableView* ListView() const { return listView_; }
  TMainLoop& Loop() { return loop_; }
  TScheduler& Sheduler() { return sheduler_; }
  TClipboardMonitor* ClipboardMonitor() const { return clipboard_; }
  QMenu* ListMenu() const { return listMenu_; }
  QMenu* TrayMenu() const { return trayMenu_; }
  QLabel* StatusPanel(int index) const;
  // The status bar's word that the network is gone; hidden while it is there.
  QLabel* OfflinePanel() const { return offlinePanel_; }
  // The list's reaction to sleep and the network, null without a list.
  TNetworkReaction* NetworkReaction() const { return network_.get(); }
  bool MainWindowShown() const { return mainWindowShown_; }
  std::vector<int> SelectedRows() const;
  // The entry's windows, null until first used.
  TProgressWindow* ProgressFormOf(const TDownloadEntry& entry) const;
  TLoginDialog* LoginDialogOf(const TDownloadEntry& entry) const;
  TFileExistsDialog* FileExistsDialogOf(const TDownloadEntry& entry) const;
  TDownloadCompleteDialog* CompleteDialogOf(const TDownloadEntry& entry) const;
  // Desktop notices shown while the window was hidden (title and text), newest last.
  std::vector<std::string> Notifications;

  // --- New-version check, web search, home page, about box ---
  // A download receives data: the automatic check starts when it is due in this run.
  void StartAutoUpdateCheck();
  // The check asked for by hand; the automatic one is then no longer due in this run.
  void FastUpdateExecute();
  // The web search dialog on a tab (0 files, 1 programs, 2 games, 3 music), made on first use.
  void ShowSearch(int tab);
  void ShowAbout();
  void OpenHomePage();
  bool UpdateCheckDue() const { return FUpdateCheckDue; }
  TUpdateCheckWindow* FastUpdateForm() const { return fastUpdate_; }
  TSearchDialog* SearchForm() const { return FSearchForm; }
  TAboutDialog* AboutForm() const { return about_; }

 protected:
  // Whether this is an installed program (the offer to start with the session is made only
  // to one: a build tree or a portable copy may be gone tomorrow).
  virtual bool Installed() const;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct TActionText {
    QAction* Action;
    QString BuiltInCaption;
    QString BuiltInHint;
    int CaptionNumber;  // of section MainMenu; 0 = none
    int HintNumber;     // 0 = the caption
  };

  QAction* MakeAction(const char* name, const char* caption, const char* hint, int captionNumber,
                      int hintNumber, const QString& icon = {});
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateSpeedIndicator(const QString& pictureFile);
  void CreateListView();
  void CreateStatusBar();
  void CreateTray();
  void ConnectLoop();
  void ReadPlacement();
  void ShowAutoStartOffer();
  // The first place of a new user's window, and its columns shared out to fit it.
  void PlaceFirstTime();
  // The columns at their default widths for the list's font, shrunk in proportion when the
  // window is narrower.
  void FitColumns();
  void WritePlacement();
  void LoadDownloadList(const std::string& chosen);
  // Makes this process the list file's one owner; false (and the user told) when another
  // process holds it.
  bool LockListFile(const std::string& path);
  void CreateList();
  void FreeList();
  // The list follows sleep and the network (MainFormNetwork.cpp).
  void ConnectNetwork();
  void ShowOffline(bool offline);
  void ShowMeteredHold();
  void CreateAddDialogs();
  void BuildLanguageMenu();
  void UpdateStatusBar();
  void ScheduleActionUpdate();
  void HideProgram();
  void ShowProgram();
  void ShowNotice(const TNotice& notice);
  void NotifyFinished(TDownloadEntry& entry);
  void AddDropped(const QMimeData* data);
  std::string SettingValue(const char* name);

  // Commands.
  void AddDownload();
  void StartSelected();
  void PauseSelected();
  void StartAll();
  void StopAll();
  void StopAllUpdate();
  void ToggleScheduled();
  void CopyURL();
  void OpenFile();
  void OpenFolder();
  void Redownload();
  void Properties();
  void DeleteAllDownloaded();
  void SortByDateAdded(bool byUser);
  void NewList();
  void OpenList();
  void SaveListAs();
  // Locks file and makes it the program's list, empty first when startEmpty; on a refused
  // lock the current list stays.
  void SwitchToList(const std::string& file, bool startEmpty);
  void ListDoubleClicked();
  void HeaderClicked(int column);
  void BrowserIntegration();
  void AutoShutDownExecute();
  void AutoHangUpExecute();
  void AntiVirusCheckWhenDownloadExecute();
  void AntiVirusExecute();
  void UpdateShedulerAction();

  // Owned, freed in FormDestroy's order; the list reads the settings while it goes.
  std::unique_ptr<TProgramRegistry> registry_;
  // The settings, language, site list and list file lock of the run (see TProgramSession).
  std::unique_ptr<TProgramSession> session_;
  TProgramOptions* options_ = nullptr;  // the session's, null outside FormCreate..FormDestroy
  TSitePasswordList* sites_ = nullptr;  // the session's
  std::unique_ptr<TDownloadQueue> list_;
  std::unique_ptr<TNetworkReaction> network_;  // goes before the list
  std::unique_ptr<TAddDownloadDialogPool> pool_;
  std::unique_ptr<TDialUp> ras_;  // only while dial-up is on and available
  TMainLoop loop_;
  TScheduler sheduler_{loop_};

  // Widgets, owned by their Qt parents.
  TDownloadListModel* model_ = nullptr;
  QTableView* listView_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  TSpeedGraph* speedIndicator_ = nullptr;
  TAddDownloadDialog* fileInfo_ = nullptr;  // the shared add-download dialog
  // The site dialog works on sites_: it is freed before them.
  TSiteManagerDialog* sitePasswordForm_ = nullptr;
  TMessageDialog* noticeForm_ = nullptr;
  TClipboardMonitor* clipboard_ = nullptr;
  TDialUpWindow* dialUpForm_ = nullptr;
  TSettingsDialog* optionsForm_ = nullptr;
  THandOffServer* handOff_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QMenu* listFileMenu_ = nullptr;
  std::vector<std::pair<QMenu*, std::pair<const char*, int>>> menus_;  // built-in, number
  std::array<QLabel*, 5> panels_{};
  // The limit for all downloads together: a menu of presets, in the status bar and the tray.
  QMenu* rateMenu_ = nullptr;
  QToolButton* rateButton_ = nullptr;
  std::array<QLabel*, 3> panelIcons_{};
  QLabel* offlinePanel_ = nullptr;
  std::vector<TActionText> actionTexts_;
  QTimer actionUpdate_;
  QTimer trayAnimation_;
  int trayFrame_ = 0;

  std::string exeDir_;
  std::string tempDir_;
  std::vector<std::string> args_;
  std::string lastClipboardURL_;
  // The browser's context of the hand-off being taken; it holds cookies, so it lives only
  // until TakeHandedOffURL has passed it on.
  std::string handedContext_;
  std::string startAllCaption_, startAllHint_, stopAllCaption_, stopAllHint_;
  std::string deleteAllDownloadedCaption_, speedFormat_, trayHintText_;
  std::unordered_map<std::int32_t, int> lastStates_;  // entry ID -> the state seen last
  TEntryWindowRegistry entryWindows_{*this};
  bool created_ = false;
  bool destroyed_ = false;
  bool mainWindowShown_ = true;
  bool shownOnce_ = false;
  bool offerAutoStart_ = false;  // a new user's first window asks about start with the session
  bool exiting_ = false;
  int sortByDateTag_ = 0;

  // New-version check, web search and about box.
  void ConnectUpdateSearchAbout();
  void CreateUpdateAndAbout();
  TUpdateCheckWindow* fastUpdate_ = nullptr;  // made at start, owned by Qt parent
  TSearchDialog* FSearchForm = nullptr;       // made on the first search
  TAboutDialog* about_ = nullptr;             // made at start
  bool FUpdateCheckDue = false;
};
