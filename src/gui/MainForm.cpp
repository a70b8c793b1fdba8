// Start-up and the session: making the window, the first instance's start, the end, the
// window's place, showing and hiding, start with the session, the settings dialog, notices.

#include "gui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "app/AutoStart.h"
#include "app/DialUp.h"
#include "app/MainActions.h"
#include "app/NetworkReaction.h"
#include "app/ProgramSession.h"
#include "app/VersionFile.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/ProgramFolder.h"
#include "base/ProgramRegistry.h"
#include "base/ProgramVersion.h"
#include "base/SystemActions.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "gui/AboutDialog.h"
#include "gui/AddDownloadDialog.h"
#include "gui/AddDownloadDialogPool.h"
#include "gui/ClipboardMonitor.h"
#include "gui/DialUpWindow.h"
#include "gui/DownloadListModel.h"
#include "gui/MainFormHelpers.h"
#include "gui/MessageDialog.h"
#include "gui/Pictures.h"
#include "gui/SearchDialog.h"
#include "gui/SiteManagerDialog.h"
#include "gui/SpeedGraph.h"
#include "gui/UiText.h"
#include "gui/UpdateCheckWindow.h"
#include "gui/settings/SettingsDialog.h"
#include "qtplatform/HandOff.h"

using mainform::kActionUpdateMs;
using mainform::kAddUrlArgument;
using mainform::kAutorunArgument;
using mainform::kColumnWidths;
using mainform::kDefaultHeight;
using mainform::kDefaultLeft;
using mainform::kDefaultTop;
using mainform::kDefaultWidth;
using mainform::kDesignFontHeight;
using mainform::kGraphWidth;
using mainform::kMinimumColumnWidth;
using mainform::kTrayFrameMs;
using mainform::ParseInt;
using mainform::Q;
using mainform::RenewBrowserHost;
using mainform::TextOr;
using mainform::ValidURL;

QRect RestorePlacement(const std::array<std::string, 4>& values, const QRect& designed,
                       const QList<QRect>& screens) {
  const int defaults[4] = {kDefaultTop, kDefaultLeft, kDefaultHeight, kDefaultWidth};
  int place[4] = {designed.top(), designed.left(), designed.height(), designed.width()};
  for (int i = 0; i < 4; ++i) {
    if (values[i].empty()) {
      place[i] = defaults[i];
      continue;
    }
    int value = 0;
    if (!ParseInt(values[i], value)) break;
    place[i] = value;
  }
  QRect rect(place[1], place[0], place[3], place[2]);
  if (screens.isEmpty()) return rect;
  const QRect& first = screens.front();
  // A size below a usable minimum or beyond the screen would hide the window's controls.
  if (rect.width() < 200 || rect.width() > first.width())
    rect.setWidth(std::min(kDefaultWidth, first.width()));
  if (rect.height() < 150 || rect.height() > first.height())
    rect.setHeight(std::min(kDefaultHeight, first.height()));
  // Reachable: enough of the window's top edge (where its title bar is) lies on a screen.
  const QRect grip(rect.left(), rect.top(), rect.width(), 30);
  for (const QRect& screen : screens) {
    const QRect common = screen.intersected(grip);
    if (common.width() >= 100 && common.height() >= 20) return rect;
  }
  rect.moveTopLeft(first.topLeft() + QPoint(kDefaultLeft, kDefaultTop));
  if (!first.contains(rect)) rect.moveTopLeft(first.topLeft());
  return rect;
}

QRect FirstPlacement(const QSize& wanted, const QSize& minimum, const QRect& available) {
  const auto side = [](int want, int least, int area) {
    const int share = std::max(area * 2 / 3, std::min(want, area * 9 / 10));
    return std::min(std::max(share, least), area);
  };
  const int width = side(wanted.width(), minimum.width(), available.width());
  const int height = side(wanted.height(), minimum.height(), available.height());
  return QRect(available.left() + (available.width() - width) / 2,
               available.top() + (available.height() - height) / 2, width, height);
}

std::vector<int> ColumnWidthsFor(int fontHeight) {
  const int height = std::max(fontHeight, kDesignFontHeight);
  std::vector<int> widths;
  for (const int width : kColumnWidths)
    widths.push_back((width * height + kDesignFontHeight / 2) / kDesignFontHeight);
  return widths;
}

std::vector<int> FittedColumnWidths(const std::vector<int>& widths, int room, int minimum) {
  long long total = 0;
  for (const int width : widths)
    total += width;
  if (total <= room || total <= 0) return widths;
  std::vector<int> fitted;
  long long sum = 0;
  for (const int width : widths) {
    fitted.push_back(
        std::max(minimum, static_cast<int>(width * static_cast<long long>(room) / total)));
    sum += fitted.back();
  }
  // Columns held at the minimum leave the others to give up what is still too much, the
  // widest first.
  while (sum > room) {
    const auto widest = std::max_element(fitted.begin(), fitted.end());
    if (*widest <= minimum) break;  // no room even for the minimums: the view scrolls
    const int cut = static_cast<int>(std::min<long long>(sum - room, *widest - minimum));
    *widest -= cut;
    sum -= cut;
  }
  return fitted;
}

std::string HelpTopicTarget(const std::string& programFolder, const std::string& topic) {
  const std::size_t hash = topic.find('#');
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string page = folder + "help/" + topic.substr(0, hash);
  if (hash == std::string::npos) return page;
  // A plain path cannot carry the place in the page; an address can.
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
  url.setFragment(QString::fromStdString(topic.substr(hash + 1)));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string SettingsHelpTopic(int page) {
  static const char* const kAnchors[] = {"general",    "connection", "downloads", "proxy",
                                         "automation", "sites",      "schedule",  "other"};
  constexpr int kPages = static_cast<int>(std::size(kAnchors));
  if (page < 0 || page >= kPages) return "settings.html";
  return std::string("settings.html#") + kAnchors[page];
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(kProgramTitle);
  setWindowIcon(ApplicationIcon());
  resize(kDefaultWidth, kDefaultHeight);
  setAcceptDrops(true);
  actionUpdate_.setSingleShot(true);
  actionUpdate_.setInterval(kActionUpdateMs);
  connect(&actionUpdate_, &QTimer::timeout, this, &TMainForm::UpdateActions);
  trayAnimation_.setInterval(kTrayFrameMs);
  connect(&trayAnimation_, &QTimer::timeout, this, [this] {
    if (tray_ == nullptr || TrayFrameCount() <= 0) return;
    trayFrame_ = (trayFrame_ + 1) % TrayFrameCount();
    tray_->setIcon(TrayFrame(trayFrame_));
  });

  model_ = new TDownloadListModel(this);
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateListView();
  CreateStatusBar();
  CreateTray();
  ConnectLoop();
  ConnectUpdateSearchAbout();
  ApplyLanguage();
}

TMainForm::~TMainForm() {
  FormDestroy();
}

void TMainForm::ConnectLoop() {
  loop_.GraphWidth = kGraphWidth;
  loop_.ShowNotice = [this](const TNotice& notice) { ShowNotice(notice); };
  loop_.AllowShowMainForm = [] {};
  loop_.ShowMinimize = [this] { ShowMinimizeExecute(); };
  loop_.StopAllUpdate = [this] { StopAllUpdate(); };
  loop_.AddSample = [this](std::int64_t value, int position) {
    if (speedIndicator_ != nullptr) speedIndicator_->AddSample(value, position);
  };
  loop_.TrayAnimating = [this] { return TrayAnimating(); };
  loop_.SetTrayAnimating = [this](bool on) { SetTrayAnimating(on); };
  loop_.CheckScheduleStart = [this] { sheduler_.CheckStart(); };
  loop_.CheckScheduleStop = [this] { sheduler_.CheckStop(); };
  loop_.StopScheduledDownloads = [this] { sheduler_.StopSheduledDownloads(); };
  sheduler_.RefreshListView = [this] { RefreshList(); };
  sheduler_.CloseDialUpWindow = [this] {
    if (dialUpForm_ != nullptr && dialUpForm_->isVisible()) dialUpForm_->close();
  };
  sheduler_.FormatDate = [](TDateTime day) {
    const TCalendarFields fields = DecodeDateTime(day);
    return QLocale()
        .toString(QDate(fields.Year, fields.Month, fields.Day), QLocale::ShortFormat)
        .toStdString();
  };
  loop_.ApplyWindowState = [this](int state) {
    if (state == 1)
      showMinimized();
    else if (state == 2)
      showMaximized();
    else
      showNormal();
  };
}

bool TMainForm::FormCreate(const std::string& programFolder, const std::vector<std::string>& args) {
  if (created_) return list_ != nullptr;
  created_ = true;
  args_ = args;
  const bool autorun = !args_.empty() && args_[0] == kAutorunArgument;

  registry_ = std::make_unique<TProgramRegistry>("Tarvex");
  WriteExeFile(*registry_);
  // The desktop program offers start with the session to a new user, makes its folders and
  // its site list, and runs on a recovered list rather than not at all.
  TSessionRules rules;
  rules.Folder = programFolder;
  rules.Prompts = this;
  rules.MakeFolders = true;
  rules.MakeSiteList = true;
  rules.RecoverUnreadableList = true;
  session_ = std::make_unique<TProgramSession>(std::move(rules));
  exeDir_ = session_->Folder();
  tempDir_ = exeDir_ + "temp/";

  session_->LoadOptions();
  options_ = session_->Options();
  CreateSpeedIndicator(QString::fromStdString(exeDir_ + "speed_ind.bmp"));
  if (options_->IEInt)
    RenewBrowserHost(BrowserPlacesFromEnvironment(),
                     std::filesystem::path(ProgramFilePath()).parent_path() / kHostProgram);
  session_->LoadSites();
  sites_ = session_->Sites();
  session_->LoadLanguage();
  ApplyLanguage();
  const std::string listFile = session_->ChooseListFile();
  if (!LockListFile(listFile)) return false;
  CreateList();
  LoadDownloadList(listFile);
  sitePasswordForm_ = new TSiteManagerDialog(this, sites_, tempDir_);
  sitePasswordForm_->SetDownloadList(list_.get());
  if (tray_ != nullptr) tray_->setToolTip(kProgramTitle);
  ReadPlacement();

  clipboard_ = new TClipboardMonitor(this);
  clipboard_->SetEnabled(options_->URLClipboardMonitoring);
  clipboard_->OnChanged = [this](const QString& text) { ClipboardChanged(text); };
  if (options_->UseDialUp) InitDialUp();

  // Also after "-autorun": the first tick then finds the window "shown" and hides it.
  mainWindowShown_ = !isMinimized();
  loop_.List = list_.get();
  loop_.Options = options_;
  loop_.Registry = registry_.get();
  loop_.AutoShutDown = options_->AutoShutDown;
  loop_.AutoHangUp = options_->AutoHangUp;
  BuildLanguageMenu();
  CreateUpdateAndAbout();

  handOff_ = new THandOffServer(this);
  handOff_->OnBrowserContext = [this](const std::string& context) {
    HandOffBrowserContext(context);
  };
  handOff_->OnMessage = [this](const std::string& message) { HandOffMessage(message); };
  handOff_->OnAddresses = [this](const std::vector<std::string>& urls) { TakeHandedOffURLs(urls); };
  if (!handOff_->Listen())
    std::fputs("tvx: other programs cannot hand URLs to this one (no local socket)\n", stderr);
  if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();

  // Made once and reused; it reads the connection types now.
  MakeOptionsForm();
  list_->ProcessQueue(true);
  ArmScheduler();
  loop_.Start(autorun);
  UpdateActions();
  return true;
}

void TMainForm::ReadPlacement() {
  std::array<std::string, 4> values;
  const char* names[4] = {"MainFormTop", "MainFormLeft", "MainFormHeight", "MainFormWidth"};
  for (int i = 0; i < 4; ++i)
    values[i] = SettingValue(names[i]);
  if (std::all_of(values.begin(), values.end(), [](const auto& v) { return v.empty(); }))
    return PlaceFirstTime();
  QList<QRect> screens;
  for (QScreen* screen : QGuiApplication::screens())
    screens.push_back(screen->availableGeometry());
  setGeometry(RestorePlacement(values, geometry(), screens));
  // The columns grow with the font: a window stored narrower than they are shares them out.
  FitColumns();
}

void TMainForm::PlaceFirstTime() {
  // The vertical scroll bar is counted as if shown: a longer list must not cut a column.
  const int chrome =
      2 * listView_->frameWidth() +
      listView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listView_);
  const std::vector<int> designed = ColumnWidthsFor(listView_->fontMetrics().height());
  int columns = 0;
  for (const int width : designed)
    columns += width;
  const int wantedWidth =
      std::max({columns + chrome, toolBar_->sizeHint().width(), menuBar()->sizeHint().width()});
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(FirstPlacement(QSize(wantedWidth, kDefaultHeight),
                               QSize(kDefaultWidth, kDefaultHeight), screen->availableGeometry()));
  FitColumns();
}

void TMainForm::FitColumns() {
  // The vertical scroll bar is counted as if shown: a longer list must not cut a column.
  const int chrome =
      2 * listView_->frameWidth() +
      listView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listView_);
  const std::vector<int> widths = FittedColumnWidths(
      ColumnWidthsFor(listView_->fontMetrics().height()), width() - chrome, kMinimumColumnWidth);
  QHeaderView* header = listView_->horizontalHeader();
  for (int c = lcName; c < kListColumnCount; ++c)
    header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
}

void TMainForm::WritePlacement() {
  if (!registry_) return;
  const Qt::WindowStates state = windowState();
  const int stateValue = state & Qt::WindowMinimized ? 1 : (state & Qt::WindowMaximized ? 2 : 0);
  // The first value that is not stored is reported; the others would only repeat it.
  if (!WriteSettingReported(*registry_, "MainFormWindowState", std::to_string(stateValue)) ||
      stateValue != 0)
    return;
  const QRect place = geometry();
  const std::pair<const char*, int> values[] = {{"MainFormTop", place.top()},
                                                {"MainFormLeft", place.left()},
                                                {"MainFormHeight", place.height()},
                                                {"MainFormWidth", place.width()}};
  for (const auto& [name, value] : values)
    if (!WriteSettingReported(*registry_, name, std::to_string(value))) return;
}

std::string TMainForm::SettingValue(const char* name) {
  if (!registry_) return {};
  try {
    return registry_->ReadValue(name);
  } catch (const ERegistryError&) {
    return {};  // a value of another kind counts as none
  }
}

void TMainForm::FormShow() {
  const bool autorun = !args_.empty() && args_[0] == kAutorunArgument;
  if (!autorun) {
    show();
    mainWindowShown_ = !isMinimized();
    if (offerAutoStart_) ShowAutoStartOffer();
  }
  if (shownOnce_ || args_.empty() || autorun) return;
  shownOnce_ = true;
  // Three or more arguments are all addresses, as a second start hands them over.
  if (args_.size() > 2 && args_[0] != kAddUrlArgument) {
    QTimer::singleShot(0, this, [this] { TakeHandedOffURLs(args_); });
    return;
  }
  const std::string& first = args_[0];
  if (first != kAddUrlArgument && !ValidURL(first)) return;
  const std::string url = first == kAddUrlArgument ? std::string() : first;
  const std::string referer = args_.size() > 1 ? args_[1] : std::string();
  // After the window has painted: the dialog (or the download it adds) comes second.
  QTimer::singleShot(0, this, [this, url, referer] {
    if (fileInfo_ != nullptr)
      fileInfo_->ShowFileInfo(!url.empty(), nullptr, url, referer, "", true, 0, "");
  });
}

void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  loop_.Stop();
  trayAnimation_.stop();
  actionUpdate_.stop();
  if (pool_) pool_->FreeAll();
  delete clipboard_;
  clipboard_ = nullptr;
  // The check's entry reads the settings; the dialogs read them when used.
  delete fastUpdate_;
  fastUpdate_ = nullptr;
  delete FSearchForm;
  FSearchForm = nullptr;
  delete about_;
  about_ = nullptr;
  // The list saves itself as it goes and reads the settings then: before the settings.
  FreeList();
  entryWindows_.FreeAll();
  if (optionsForm_ != nullptr) {
    // It may be open below this call (an exit from the tray while it is shown): it lets go of
    // the settings now and goes once its own loop has returned.
    optionsForm_->Detach();
    optionsForm_->reject();
    optionsForm_->deleteLater();
    optionsForm_ = nullptr;
  }
  delete sitePasswordForm_;
  sitePasswordForm_ = nullptr;
  sites_ = nullptr;
  options_ = nullptr;
  delete noticeForm_;
  noticeForm_ = nullptr;
  if (dialUpForm_ != nullptr) {
    // A dial still under way is left to the system; nothing is there any more to tell.
    dialUpForm_->OnConnected = nullptr;
    dialUpForm_->OnCancelWait = nullptr;
    delete dialUpForm_;
    dialUpForm_ = nullptr;
  }
  ras_.reset();
  delete handOff_;
  handOff_ = nullptr;
  try {
    if (created_) WritePlacement();
  } catch (...) {
  }
  registry_.reset();
  // The settings, the language and the list file's lock go last: the list has saved itself.
  session_.reset();
  if (tray_ != nullptr) tray_->hide();
}

void TMainForm::ExitProgram() {
  if (exiting_) return;
  exiting_ = true;
  // Out of whatever handler asked, so that nothing is freed under a caller.
  QTimer::singleShot(0, this, [this] {
    hide();
    FormDestroy();
    QCoreApplication::quit();
  });
}

void TMainForm::SetAutoStart(bool on) {
  if (!SetAutoStartEntry(on, ProgramFilePath())) ReportSaveFailure(AutoStartEntryPath(), errno);
}

bool TMainForm::Installed() const {
  return RunsInstalled();
}

void TMainForm::OfferAutoStart() {
  offerAutoStart_ = Installed();
}

// A notice, not a question that blocks: the user may use the window and answer later, or never.
void TMainForm::ShowAutoStartOffer() {
  offerAutoStart_ = false;
  auto* box = new QMessageBox(QMessageBox::Question, kProgramTitle,
                              TextOr(lsMainForm, 12049, "Запускать Tarvex при входе в систему?"),
                              QMessageBox::NoButton, this);
  box->setObjectName("AutoStartOffer");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  QPushButton* yes =
      box->addButton(TextOr(lsMainForm, 12050, "Запускать с сеансом"), QMessageBox::AcceptRole);
  yes->setObjectName("AutoStartYesButton");
  box->addButton(TextOr(lsMainForm, 12051, "Нет"), QMessageBox::RejectRole)
      ->setObjectName("AutoStartNoButton");
  connect(box, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
    if (button != yes || !options_) return;
    options_->LaunchOnStartup = true;
    options_->Save();
    SetAutoStart(true);
  });
  box->show();
}

void TMainForm::ShowHelpTopic(const std::string& topic) {
  Platform().OpenDocument(HelpTopicTarget(exeDir_, topic));
}

void TMainForm::HideProgram() {
  mainWindowShown_ = false;
  if (QSystemTrayIcon::isSystemTrayAvailable())
    hide();  // only the tray icon remains
  else
    showMinimized();  // without a tray the taskbar is the way back
}

void TMainForm::ShowProgram() {
  mainWindowShown_ = true;
  if (isMaximized())
    showMaximized();
  else
    showNormal();
  raise();
  activateWindow();
}

void TMainForm::ShowMinimizeExecute() {
  if (mainWindowShown_) {
    HideProgram();
    return;
  }
  QAction* action = findChild<QAction*>("ShowMinimizeAction");
  if (action == nullptr || action->isEnabled()) ShowProgram();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (destroyed_ || exiting_) {
    event->accept();
    return;
  }
  // The close box hides the program; only Exit ends it.
  event->ignore();
  HideProgram();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized())
    mainWindowShown_ = false;  // the minimise box: the taskbar button stays
  else if (isVisible())
    mainWindowShown_ = true;
}

// ---------------------------------------------------------------------------------------
// Settings

void TMainForm::MakeOptionsForm() {
  optionsForm_ = new TSettingsDialog(
      this, exeDir_,
      {.SetAutoStart = [this](bool on) { SetAutoStart(on); },
       .SetClipboardMonitoring = [this](bool on) { SetClipboardMonitoring(on); },
       .ArmScheduler = [this] { ArmScheduler(); },
       .OptionsApplied = [this] { OptionsApplied(); },
       .InitDialUp = [this] { InitDialUp(); },
       .SiteList = [this] { return SiteList(); },
       .ShowHelp = [this](int page) { ShowHelpTopic(SettingsHelpTopic(page)); }});
  // The site dialog belongs to the main window; the settings dialog reaches it when needed.
  optionsForm_->ShowSite = [this](TSitePassword* site) {
    return sitePasswordForm_ != nullptr ? sitePasswordForm_->ShowSite(site) : 0;
  };
  // The dial-up logins live with the dial-up wrapper, which may come later (InitDialUp).
  optionsForm_->GetDialParams = [this](const std::string& entry, std::string& user,
                                       std::string& password) {
    return ras_ != nullptr && ras_->GetDialParams(entry, user, password);
  };
  optionsForm_->SetDialParams = [this](const std::string& entry, const std::string& user,
                                       const std::string& password) {
    if (ras_ == nullptr) return false;
    if (ras_->SetDialParams(entry, user, password)) return true;
    if (registry_) ReportSaveFailure(SettingsStoreName(*registry_), errno);
    return false;
  };
}

void TMainForm::OpenOptionsDialog(int page) {
  if (!options_ || destroyed_) return;
  if (!mainWindowShown_) ShowMinimizeExecute();
  if (optionsForm_ == nullptr) {
    MakeOptionsForm();
  } else if (optionsForm_->isVisible()) {
    optionsForm_->raise();
    optionsForm_->activateWindow();
    return;
  }
  optionsForm_->ShowOptions(*options_, page);
  if (destroyed_) return;  // the program ended while the dialog was open
  UpdateActions();
}

void TMainForm::OptionsApplied() {
  if (!options_) return;
  if (network_) network_->ApplySettings();
  loop_.AutoShutDown = options_->AutoShutDown;
  loop_.AutoHangUp = options_->AutoHangUp;
  const std::pair<const char*, bool> marks[] = {
      {"AutoShutDownAction", options_->AutoShutDown},
      {"AutoHangUpAction", options_->AutoHangUp},
      {"AntiVirusCheckWhenDownloadAction", options_->UseAntivirusCheckingWhenDownload},
  };
  for (const auto& [name, on] : marks) {
    if (QAction* a = findChild<QAction*>(name)) a->setChecked(on);
  }
  if (!loop_.Running()) loop_.Start(false);
  UpdateActions();
}

// ---------------------------------------------------------------------------------------
// Notices

void TMainForm::ShowNotice(const TNotice& notice) {
  if (noticeForm_ == nullptr) {
    noticeForm_ = new TMessageDialog(this);
    noticeForm_->OnAction = [this](int action) {
      RunNoticeAction(action, [this] { ExitProgram(); });
    };
  }
  noticeForm_->ShowCountdown(miInformation, Q(notice.Caption), notice.Action, notice.Seconds,
                             Q(notice.Text));
}
