#include "gui/MainForm.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "app/Antivirus.h"
#include "app/AutoStart.h"
#include "app/DialUp.h"
#include "app/MainActions.h"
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
#include "downloads/SitePasswordList.h"
#include "engine/URL.h"
#include "gui/AboutDialog.h"
#include "gui/AddDownloadDialog.h"
#include "gui/AddDownloadDialogPool.h"
#include "gui/ClipboardMonitor.h"
#include "gui/DialUpWindow.h"
#include "gui/DownloadCompleteDialog.h"
#include "gui/DownloadListModel.h"
#include "gui/FileExistsDialog.h"
#include "gui/LoginDialog.h"
#include "gui/MessageDialog.h"
#include "gui/Pictures.h"
#include "gui/ProgressWindow.h"
#include "gui/SearchDialog.h"
#include "gui/SiteManagerDialog.h"
#include "gui/SpeedGraph.h"
#include "gui/UiText.h"
#include "gui/UpdateCheckWindow.h"
#include "gui/settings/SettingsDialog.h"
#include "qtplatform/HandOff.h"
#include "qtplatform/HostManifests.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultTop = 70;
constexpr int kDefaultLeft = 70;
constexpr int kDefaultHeight = 450;
constexpr int kDefaultWidth = 650;
constexpr int kActionUpdateMs = 100;
constexpr int kTrayFrameMs = 250;
constexpr int kGraphWidth = 120;
constexpr int kGraphHeight = 40;
constexpr int kMinimumColumnWidth = 30;
// The list's columns from Name to Description at their default widths.
constexpr int kColumnWidths[kListColumnCount] = {260, 150, 90, 80, 115, 160};
constexpr const char* kAddUrlArgument = "-addurl";
constexpr const char* kAutorunArgument = "-autorun";

// A language text, or the built-in one while the language has none.
QString TextOr(int section, int number, const char* builtIn) {
  const std::string text = Text(section, number);
  return text.empty() ? QString::fromUtf8(builtIn) : Q(text);
}

std::string TextOrStd(int section, int number, const std::string& builtIn) {
  const std::string text = Text(section, number);
  return text.empty() ? builtIn : text;
}

bool ParseInt(const std::string& text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

bool ValidURL(const std::string& text) {
  return !text.empty() && TURL(text).Valid;
}

std::string FolderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

std::string FormatSpeed(const std::string& format, std::int64_t total) {
  // The format text reads like "Speed: 0.0 KB/s": the number pattern stands where the value
  // goes, with as many decimals as it shows.
  const double value = (total < 0 ? 0 : total) / 1024.0;
  const std::size_t start = format.find_first_of("0#");
  if (start == std::string::npos) return format;
  std::size_t end = format.find_first_not_of("0#.,", start);
  if (end == std::string::npos) end = format.size();
  const std::string pattern = format.substr(start, end - start);
  const std::size_t dot = pattern.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return format.substr(0, start) + buffer + format.substr(end);
}

// An upgrade or a move leaves the user's host manifests naming a host that is gone or old, and
// the add-on then reaches no program: they are pointed at the host beside this program again.
void RenewBrowserHost() {
  std::error_code error;
  const fs::path host = fs::path(ProgramFilePath()).parent_path() / kHostProgram;
  if (fs::is_regular_file(host, error)) RenewHostManifests(BrowserPlacesFromEnvironment(), host);
}

}  // namespace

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

// ---------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------
// Start and end

bool TMainForm::FormCreate(const std::string& programFolder, const std::vector<std::string>& args) {
  if (created_) return list_ != nullptr;
  created_ = true;
  args_ = args;
  const bool autorun = !args_.empty() && args_[0] == kAutorunArgument;

  registry_ = std::make_unique<TProgramRegistry>("Tarvex");
  WriteExeFile(*registry_);
  exeDir_ = programFolder;
  if (!exeDir_.empty() && exeDir_.back() != '/') exeDir_ += '/';
  tempDir_ = exeDir_ + "temp/";
  std::error_code error;
  for (const char* folder : {"temp", "lists", "logs"})
    fs::create_directories(exeDir_ + folder, error);

  CreateSpeedIndicator(QString::fromStdString(exeDir_ + "speed_ind.bmp"));
  options_ = std::make_unique<TProgramOptions>(this);
  options_->Load();
  if (options_->IEInt) RenewBrowserHost();
  LoadSites();
  LoadStartLanguage();
  ApplyLanguage();
  const std::string listFile = ChooseListFile();
  if (!LockListFile(listFile)) return false;
  CreateList();
  LoadDownloadList(listFile);
  sitePasswordForm_ = new TSiteManagerDialog(this, sites_.get(), tempDir_);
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
  loop_.Options = options_.get();
  loop_.Registry = registry_.get();
  loop_.AutoShutDown = options_->AutoShutDown;
  loop_.AutoHangUp = options_->AutoHangUp;
  BuildLanguageMenu();
  CreateUpdateAndAbout();

  handOff_ = new THandOffServer(this);
  handOff_->OnMessage = [this](const std::string& message) { HandOffMessage(message); };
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

void TMainForm::LoadSites() {
  std::string file = SettingValue("SLFileName");
  if (FileExists(file)) {
    sites_ = std::make_unique<TSitePasswordList>(file);
    sites_->LoadSites();
    return;
  }
  const int number = static_cast<int>(QRandomGenerator::global()->bounded(10000000)) + 10000;
  file = exeDir_ + std::to_string(number) + ".SPL";
  registry_->WriteValue("SLFileName", file);
  sites_ = std::make_unique<TSitePasswordList>(file);
}

void TMainForm::LoadStartLanguage() {
  language_ = std::make_unique<TLanguage>();
  SetCurrentLanguage(language_.get());
  const std::string folder = exeDir_ + "Languages/";
  if (options_->Language.empty() ||
      !language_->LoadLanguage(folder + options_->Language + ".lng")) {
    options_->Language = "English";
    language_->LoadLanguage(folder + "English.lng");  // on failure the built-in texts stay
  }
}

void TMainForm::CreateList() {
  list_ = std::make_unique<TDownloadQueue>(options_.get());
  model_->SetList(list_.get());
  loop_.List = list_.get();
  if (sitePasswordForm_ != nullptr) sitePasswordForm_->SetDownloadList(list_.get());
  CreateAddDialogs();
}

void TMainForm::CreateAddDialogs() {
  TFileInfoContext context;
  context.List = list_.get();
  context.Options = options_.get();
  context.Sites = sites_.get();
  context.TempDir = tempDir_;
  fileInfo_ = new TAddDownloadDialog(this, context);
  fileInfo_->setObjectName("FileInfoForm");
  pool_ = std::make_unique<TAddDownloadDialogPool>(this, context);
}

// The add-download dialogs work on one list: they go with it.
void TMainForm::FreeList() {
  if (pool_) pool_->FreeAll();
  pool_.reset();
  delete fileInfo_;
  fileInfo_ = nullptr;
  model_->SetList(nullptr);
  loop_.List = nullptr;
  if (sitePasswordForm_ != nullptr) sitePasswordForm_->SetDownloadList(nullptr);
  list_.reset();
  lastStates_.clear();
}

std::string TMainForm::ChooseListFile() {
  const std::string chosen = SettingValue("DefaultDownloadList");
  return FileExists(chosen) ? chosen : exeDir_ + "lists/default.xml";
}

bool TMainForm::LockListFile(const std::string& path) {
  if (listLock_.Lock(path) == TListFileLock::TStatus::Locked) return true;
  std::fprintf(stderr, "tvx: %s\n", listLock_.Message().c_str());
  ShowMessageBox(miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30, listLock_.Message());
  return false;
}

void TMainForm::LoadDownloadList(const std::string& chosen) {
  const std::string fallback = exeDir_ + "lists/default.xml";
  TListFileResult result = list_->LoadFromFile(chosen, true);
  if (!result.Ok() && result.Status != TListFileStatus::Missing && chosen != fallback &&
      listLock_.Lock(fallback) == TListFileLock::TStatus::Locked)
    result = list_->LoadFromFile(fallback, true);
  if (!result.Ok() && result.Status != TListFileStatus::Missing) {
    // No file could be read: an empty list that must not overwrite the file it failed on.
    std::fprintf(stderr, "tvx: %s\n", result.Message.c_str());
    list_->ListFileName = exeDir_ + "lists/recovered.xml";
    listLock_.Lock(list_->ListFileName);
  }
  sortByDateTag_ = 0;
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
}

void TMainForm::PlaceFirstTime() {
  // The vertical scroll bar is counted as if shown: a longer list must not cut a column.
  const int chrome =
      2 * listView_->frameWidth() +
      listView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listView_);
  int columns = 0;
  for (const int width : kColumnWidths)
    columns += width;
  const int wantedWidth =
      std::max({columns + chrome, toolBar_->sizeHint().width(), menuBar()->sizeHint().width()});
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(FirstPlacement(QSize(wantedWidth, kDefaultHeight),
                               QSize(kDefaultWidth, kDefaultHeight), screen->availableGeometry()));
  const std::vector<int> widths =
      FittedColumnWidths(std::vector<int>(std::begin(kColumnWidths), std::end(kColumnWidths)),
                         width() - chrome, kMinimumColumnWidth);
  QHeaderView* header = listView_->horizontalHeader();
  for (int c = lcName; c < kListColumnCount; ++c)
    header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
}

void TMainForm::WritePlacement() {
  if (!registry_) return;
  const Qt::WindowStates state = windowState();
  const int stateValue = state & Qt::WindowMinimized ? 1 : (state & Qt::WindowMaximized ? 2 : 0);
  registry_->WriteValue("MainFormWindowState", std::to_string(stateValue));
  if (stateValue != 0) return;
  const QRect place = geometry();
  registry_->WriteValue("MainFormTop", std::to_string(place.top()));
  registry_->WriteValue("MainFormLeft", std::to_string(place.left()));
  registry_->WriteValue("MainFormHeight", std::to_string(place.height()));
  registry_->WriteValue("MainFormWidth", std::to_string(place.width()));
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
  FreeEntryWindows();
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
  sites_.reset();
  options_.reset();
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
  if (&CurrentLanguage() == language_.get()) SetCurrentLanguage(nullptr);
  language_.reset();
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

// ---------------------------------------------------------------------------------------
// Actions, menus, bars

QAction* TMainForm::MakeAction(const char* name, const char* caption, const char* hint,
                               int captionNumber, int hintNumber, const QString& icon) {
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
  auto on = [this](QAction* action, auto method) {
    connect(action, &QAction::triggered, this, method);
  };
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
  connect(MakeAction("SortByDateAddedAction", "Отсортировать по дате добавления", nullptr, 11044, 0,
                     "view-sort-descending"),
          &QAction::triggered, this, [this] { SortByDateAdded(true); });
  a = MakeAction("ShedulerAction", "Расписание", nullptr, 11045, 0, "x-office-calendar");
  // Pressed on the tool bar while a start or stop schedule is on.
  a->setCheckable(true);
  connect(a, &QAction::triggered, this, [this] { OpenOptionsDialog(TSettingsDialog::pgSchedule); });
  connect(MakeAction("OptionsAction", "Настройки...", nullptr, 11046, 0, "preferences-system"),
          &QAction::triggered, this, [this] { OpenOptionsDialog(TSettingsDialog::pgGeneral); });
  on(MakeAction("ShowMinimizeAction", "Открыть/Закрыть", nullptr, 11017, 0),
     &TMainForm::ShowMinimizeExecute);
  a = MakeAction("BrwIntAction", "Интеграция в броузер", nullptr, 11018, 0, "web-browser");
  a->setCheckable(true);
  on(a, &TMainForm::BrowserIntegration);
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
  MakeAction("FastUpdateAction", "Проверить обновление %1", nullptr, 11064, 0);
  MakeAction("SearchFilesAction", "Файлы", nullptr, 11071, 0);
  MakeAction("SearchProgramsAction", "Программы", nullptr, 11072, 0);
  MakeAction("SearchGamesAction", "Игры", nullptr, 11073, 0);
  MakeAction("SearchMusicAction", "Музыка", nullptr, 11074, 0);
  connect(MakeAction("ContentsAction", "Содержание", nullptr, 11081, 0, "help-contents"),
          &QAction::triggered, this, [this] { ShowHelpTopic("index.html"); });
  MakeAction("HomePageAction", "Домашняя страница", nullptr, 11082, 0, "go-home");
  MakeAction("AboutAction", "О программе...", nullptr, 11085, 0, "help-about");
  for (const TActionText& text : actionTexts_) {
    if (text.Action->shortcutContext() != Qt::WidgetShortcut)
      text.Action->setShortcutContext(Qt::WindowShortcut);
    addAction(text.Action);
  }
}

void TMainForm::CreateMenus() {
  auto act = [this](const char* name) { return findChild<QAction*>(name); };
  auto menu = [this](QMenu* parent, const char* name, const char* caption, int number) {
    QMenu* m = parent != nullptr ? parent->addMenu(QString::fromUtf8(caption))
                                 : menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
    menus_.push_back({m, {caption, number}});
    connect(m, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    return m;
  };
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
  const std::initializer_list<const char*> fileItems = {
      "StartAction",      "PauseAction", "DeleteAction",    "SheduleFileAction", nullptr,
      "CopyURLAction",    nullptr,       "OpenFileAction",  "OpenFolderAction",  "AntiVirusAction",
      "RedownloadAction", nullptr,       "PropertiesAction"};
  fill(menu(nullptr, "FileMenu", "Файл", 11020), fileItems);
  fill(menu(nullptr, "DownloadsMenu", "Закачки", 11040),
       {"StartAllAction", "StopAllAction", "DeleteAllDownloadedAction", "SortByDateAddedAction",
        nullptr, "ShedulerAction", "OptionsAction"});
  viewMenu_ = menu(nullptr, "ViewMenu", "Вид", 11050);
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
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName("TrayIconPopupMenu");
  fill(trayMenu_,
       {"ShowMinimizeAction", "AddDownloadAction", nullptr, "AboutAction", "HomePageAction",
        nullptr, "BrwIntAction", "OptionsAction", nullptr, "ExitAction"});
  connect(trayMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar("ToolBar");
  bar->setObjectName("ToolBar");
  bar->setMovable(false);
  // Pictures with their captions as hints: the bar fits narrow windows and long captions.
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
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
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  toolBar_ = bar;
}

// Made at start-up, when the program folder that may hold its background picture is known.
void TMainForm::CreateSpeedIndicator(const QString& pictureFile) {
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
  for (int c = lcName; c < kListColumnCount; ++c)
    header->resizeSection(c, kColumnWidths[c]);
  connect(header, &QHeaderView::sectionClicked, this, &TMainForm::HeaderClicked);
  connect(listView_, &QTableView::doubleClicked, this, [this] { ListDoubleClicked(); });
  connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateActions();
    listMenu_->popup(listView_->viewport()->mapToGlobal(at));
  });
  connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainForm::ScheduleActionUpdate);
  connect(model_, &QAbstractItemModel::headerDataChanged, this, [this, header] {
    header->setSortIndicatorShown(model_->SortColumn() >= 0);
    if (model_->SortColumn() >= 0)
      header->setSortIndicator(model_->SortColumn(),
                               model_->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  listView_->installEventFilter(this);
  listView_->viewport()->setAcceptDrops(true);
  listView_->viewport()->installEventFilter(this);
  setCentralWidget(listView_);
}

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
}

QLabel* TMainForm::StatusPanel(int index) const {
  return index >= 0 && index < 5 ? panels_[index] : nullptr;
}

void TMainForm::CreateTray() {
  tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
  tray_->setContextMenu(trayMenu_);
  tray_->setToolTip(kProgramTitle);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger)
      ShowMinimizeExecute();
  });
}

// ---------------------------------------------------------------------------------------
// Language

void TMainForm::ApplyLanguage() {
  for (const TActionText& t : actionTexts_) {
    QString caption = t.CaptionNumber != 0 ? TextOr(lsMainMenu, t.CaptionNumber, "") : QString();
    if (caption.isEmpty()) caption = t.BuiltInCaption;
    caption.replace("%1", kProgramTitle);
    QString hint = t.HintNumber != 0 ? TextOr(lsMainMenu, t.HintNumber, "") : caption;
    if (hint.isEmpty()) hint = t.BuiltInHint;
    if (t.Action->objectName() == "ShowMinimizeAction")
      caption = hint = caption + ' ' + kProgramTitle;
    t.Action->setText(caption);
    t.Action->setToolTip(hint);
    t.Action->setStatusTip(hint);
  }
  for (auto& [m, text] : menus_)
    m->setTitle(TextOr(lsMainMenu, text.second, text.first));
  startAllCaption_ = TextOrStd(lsMainMenu, 11041, "Стартовать все");
  startAllHint_ = TextOrStd(lsMainMenu, 11141, "Стартовать все");
  stopAllCaption_ = TextOrStd(lsMainMenu, 11042, "Приостановить все");
  stopAllHint_ = TextOrStd(lsMainMenu, 11142, "Приостановить все");
  deleteAllDownloadedCaption_ = TextOrStd(lsMainMenu, 11043, "Удалить все закачанные");
  speedFormat_ = TextOrStd(lsMainForm, 12035, "Скорость: 0.0 KB/s");
  trayHintText_ = Text(lsUserMessages, 14071);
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
  UpdateActions();
}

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
  if (!language_) return false;
  auto loaded = std::make_unique<TLanguage>();
  if (!loaded->LoadLanguage(exeDir_ + "Languages/" + name + ".lng")) return false;
  *language_ = *loaded;
  if (options_) {
    options_->Language = name;
    registry_->WriteValue("Language", name);
  }
  LanguageChanged();
  return true;
}

void TMainForm::BuildLanguageMenu() {
  const std::vector<std::string> names = ListLanguages(exeDir_ + "Languages/");
  if (names.size() < 2) return;
  viewMenu_->menuAction()->setVisible(true);
  languageMenu_ = viewMenu_->addMenu("Language");
  languageMenu_->setObjectName("LanguageMenu");
  auto* group = new QActionGroup(languageMenu_);
  for (const std::string& name : names) {
    QAction* item = languageMenu_->addAction(Q(name));
    item->setCheckable(true);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, name] { SwitchLanguage(name); });
  }
  connect(viewMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* item : languageMenu_->actions())
      item->setChecked(options_ && item->text().toStdString() == options_->Language);
  });
}

// ---------------------------------------------------------------------------------------
// Action state, status bar, tray

void TMainForm::ScheduleActionUpdate() {
  if (!actionUpdate_.isActive()) actionUpdate_.start();
}

std::vector<int> TMainForm::SelectedRows() const {
  std::vector<int> rows;
  if (listView_ == nullptr || listView_->selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : listView_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TMainForm::UpdateActions() {
  actionUpdate_.stop();
  TActionInputs in;
  in.List = list_.get();
  in.Selection = SelectedRows();
  in.AddDialogVisible = fileInfo_ != nullptr && fileInfo_->isVisible();
  in.MainWindowActive = isActiveWindow();
  in.ScannerUsable = options_ != nullptr && ScannerProgram(*options_).has_value();
  in.AboutVisible = about_ != nullptr && about_->isVisible();
  in.StartAllCaption = startAllCaption_;
  in.StartAllHint = startAllHint_;
  in.StopAllCaption = stopAllCaption_;
  in.StopAllHint = stopAllHint_;
  in.DeleteAllDownloadedCaption = deleteAllDownloadedCaption_;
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
  caption("StartAllAction", s.StartAllCaption, s.StartAllHint);
  caption("StopAllAction", s.StopAllCaption, s.StopAllHint);
  caption("DeleteAllDownloadedAction", s.DeleteAllDownloadedCaption, s.DeleteAllDownloadedCaption);
  UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
  try {
    const std::vector<int> rows = SelectedRows();
    TDownloadEntry* first = !rows.empty() && list_ ? list_->At(rows.front()) : nullptr;
    panels_[0]->setText(first != nullptr ? Q(first->GetURLText()) : QString());
    const int running = list_ ? list_->CountActive() : 0;
    panels_[1]->setText(QString::number(running));
    if (TrayAnimating() && running == 0) SetTrayAnimating(false);
    panels_[2]->setText(QString::number(list_ ? list_->CountWaiting() : 0));
    panels_[3]->setText(QString::number(list_ ? list_->CountPaused() : 0));
    const std::int64_t total = list_ ? list_->TotalSpeed() : 0;
    panels_[4]->setText(Q(FormatSpeed(speedFormat_, total)));
    if (tray_ != nullptr) {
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
  if (on == trayAnimation_.isActive()) return;
  if (on) {
    trayAnimation_.start();
  } else {
    trayAnimation_.stop();
    if (tray_ != nullptr) tray_->setIcon(ApplicationIcon());
  }
}

// ---------------------------------------------------------------------------------------
// The core's calls

int TMainForm::ShowMessageBox(TMessageIcon icon, const std::string& caption,
                              const std::string& defaultTokens, const std::string& buttonTokens,
                              int seconds, const std::string& text) {
  TMessageDialog box(isVisible() ? this : nullptr);
  return box.ShowModalMessage(icon, Q(caption), defaultTokens, buttonTokens, seconds, Q(text));
}

int TMainForm::ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                                const std::string& checkText, const std::string& defaultTokens,
                                const std::string& buttonTokens, int seconds,
                                const std::string& text) {
  TMessageDialog box(isVisible() ? this : nullptr);
  const bool before = flag;
  const int answer = box.ShowModalMessageEx(icon, Q(caption), flag, Q(checkText), defaultTokens,
                                            buttonTokens, seconds, Q(text));
  if (before && !flag && options_) options_->Save();
  return answer;
}

void TMainForm::SetAutoStart(bool on) {
  SetAutoStartEntry(on, ProgramFilePath());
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

void TMainForm::RefreshRow(int row) {
  model_->RefreshRow(row);
  if (list_) {
    if (TDownloadEntry* entry = list_->At(row)) NotifyFinished(*entry);
  }
  ScheduleActionUpdate();
}

void TMainForm::RefreshList() {
  const QCursor cursor = this->cursor();
  setCursor(Qt::WaitCursor);
  model_->RefreshList();
  setCursor(cursor);
  ScheduleActionUpdate();
}

void TMainForm::SelectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  listView_->clearSelection();
  listView_->selectRow(row);
  listView_->scrollTo(model_->index(row, 0));
}

void TMainForm::SetTotalSpeed(std::int64_t speed) {
  loop_.TotalSpeed = speed;
}

void TMainForm::QueueFinished() {
  // The chain reads the commands' check marks as they are now, whoever changed them last.
  if (options_) {
    loop_.AutoShutDown = options_->AutoShutDown;
    loop_.AutoHangUp = options_->AutoHangUp;
  }
  loop_.QueueFinished();
}

void TMainForm::RequestEntryRemoval(int index) {
  loop_.RequestEntryRemoval(index);
}

bool TMainForm::ScheduledRunInProgress() {
  return loop_.SheduledRun;
}

void TMainForm::ShowHelpTopic(const std::string& topic) {
  Platform().OpenDocument(HelpTopicTarget(exeDir_, topic));
}

TSitePasswordList* TMainForm::SiteList() {
  return sites_.get();
}

// ---------------------------------------------------------------------------------------
// Dial-up

void TMainForm::InitDialUp() {
  if (ras_) return;
  if (IsRasAvailable()) {
    ras_ = std::make_unique<TDialUp>();
    return;
  }
  if (options_) options_->UseDialUp = false;
  std::fputs("tvx: dial-up is off: NetworkManager's nmcli was not found\n", stderr);
}

bool TMainForm::StartDialUp() {
  if (!ras_ || !options_ || options_->DialUpConnectionName.empty()) return false;
  if (dialUpForm_ == nullptr) {
    dialUpForm_ = new TDialUpWindow(this);
    dialUpForm_->OnConnected = [this] { DialUpConnected(); };
    dialUpForm_->OnCancelWait = [this] { CancelDialUpWait(); };
  }
  // A window that shows a dial given up is no dial running: a job that asks again must not
  // wait for nothing.
  if (dialUpForm_->isVisible() && !dialUpForm_->GaveUp()) return true;
  const int attempts = options_->DialUpUseNumberRedialsNotLimited
                           ? TDialUpWindow::kUnlimitedAttempts
                           : options_->DialUpNumberRedials;
  dialUpForm_->StartDialing(options_->DialUpConnectionName, ras_.get(),
                            options_->DialUpPauseBetweenRedial, attempts);
  return true;
}

void TMainForm::DialUpConnected() {
  if (list_) list_->ContinueDialUpMarked();
}

void TMainForm::CancelDialUpWait() {
  if (!list_) return;
  try {
    list_->ClearDialUpMarks();
  } catch (...) {
    // Whatever the marks did, the downloads stop.
    list_->StopAll(false);
  }
}

// The entries' windows

TMainForm::TEntryWindows* TMainForm::WindowsOf(const TDownloadEntry& entry) {
  return &entryWindows_[&entry];
}

const TMainForm::TEntryWindows* TMainForm::FindWindows(const TDownloadEntry& entry) const {
  const auto found = entryWindows_.find(&entry);
  return found == entryWindows_.end() ? nullptr : &found->second;
}

TProgressWindow* TMainForm::ProgressFormOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Progress.data() : nullptr;
}

TLoginDialog* TMainForm::LoginDialogOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Login.data() : nullptr;
}

TFileExistsDialog* TMainForm::FileExistsDialogOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->FileExists.data() : nullptr;
}

TDownloadCompleteDialog* TMainForm::CompleteDialogOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Complete.data() : nullptr;
}

namespace {

std::string EntryStatusText(const TDownloadEntry& entry) {
  return entry.State == dsDownloading ? PhaseCaption(entry.SubState) : StateCaption(entry.State);
}

// A window without an owner appears where the main window is, or mid-screen when that is
// hidden.
void PlaceOver(QWidget& window, const QWidget& main) {
  window.adjustSize();
  QRect area = main.isVisible() ? main.frameGeometry() : QRect();
  if (area.isEmpty()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  QRect place = window.frameGeometry();
  place.moveCenter(area.center());
  window.move(place.topLeft());
}

}  // namespace

void TMainForm::ShowProgressForm(TDownloadEntry& entry) {
  TEntryWindows& windows = *WindowsOf(entry);
  if (windows.Progress.isNull()) {
    windows.Progress = new TProgressWindow(exeDir_ + "logs/");
    if (entry.Owner != nullptr || entry.IsUpdateCheck) windows.Progress->SetEntry(&entry);
    PlaceOver(*windows.Progress, *this);
  }
  TProgressWindow& form = *windows.Progress;
  form.ShowAll(EntryStatusText(entry));
  if (form.isMinimized())
    form.showNormal();
  else
    form.show();
  form.raise();
  form.activateWindow();
}

bool TMainForm::ProgressFormVisible(const TDownloadEntry& entry) {
  const TProgressWindow* form = ProgressFormOf(entry);
  return form != nullptr && form->isVisible();
}

void TMainForm::UpdateProgressForm(TDownloadEntry& entry, TProgressPart part,
                                   const std::string& statusText) {
  TProgressWindow* form = ProgressFormOf(entry);
  if (form == nullptr) return;
  switch (part) {
    case ppStatus:
      form->SetState(static_cast<int>(entry.State), statusText);
      break;
    case ppFileName:
      form->ShowFileName();
      break;
    case ppProgress:
      form->ProgressChanged();
      break;
    case ppResumeMode:
      form->SetResumeMode(entry.ResumeMode);
      break;
    case ppURL:
      form->ShowURL();
      break;
    case ppAll:
      form->ShowAll(statusText);
      break;
  }
}

void TMainForm::AddProgressLogLine(TDownloadEntry& entry, const std::string& line) {
  if (TProgressWindow* form = ProgressFormOf(entry)) form->AddLogLine(line);
}

void TMainForm::CloseProgressForm(TDownloadEntry& entry) {
  if (TProgressWindow* form = ProgressFormOf(entry)) form->close();
}

void TMainForm::ShowCompleteDialog(TDownloadEntry& entry, const std::string& name,
                                   const std::string& path, std::int64_t size,
                                   const std::string& url) {
  TEntryWindows& windows = *WindowsOf(entry);
  if (windows.Complete.isNull()) windows.Complete = new TDownloadCompleteDialog;
  windows.Complete->ShowComplete(&entry, name, size, url, path);
}

void TMainForm::ShowLoginDialog(TDownloadEntry& entry, const std::string& message) {
  TEntryWindows& windows = *WindowsOf(entry);
  if (windows.Login.isNull()) {
    windows.Login = new TLoginDialog;
    PlaceOver(*windows.Login, *this);
  }
  windows.Login->ShowLogin(&entry, message);
}

void TMainForm::ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                     bool startAfter) {
  TEntryWindows& windows = *WindowsOf(entry);
  if (windows.FileExists.isNull()) {
    windows.FileExists = new TFileExistsDialog;
    PlaceOver(*windows.FileExists, *this);
  }
  // Already asking: that question covers this clash too.
  if (windows.FileExists->isVisible()) return;
  windows.FileExists->Prepare(row, otherIndex, startAfter, &entry);
  // The question is modal and the clash may be found inside a socket or timer handler of the
  // entry's own job: it is asked once that handler has returned, so that nothing the user
  // does meanwhile (dropping the entry, say) frees code that waits below the dialog.
  QPointer<TFileExistsDialog> dialog = windows.FileExists;
  Platform().Post([dialog] {
    if (!dialog.isNull() && !dialog->Detached()) dialog->Run();
  });
}

void TMainForm::ApplyEntryLanguage(TDownloadEntry& entry) {
  TEntryWindows* windows = WindowsOf(entry);
  if (!windows->Progress.isNull()) windows->Progress->ApplyLanguage();
  if (!windows->Login.isNull()) windows->Login->ApplyLanguage();
  if (!windows->FileExists.isNull()) windows->FileExists->ApplyLanguage();
  if (!windows->Complete.isNull()) windows->Complete->ApplyLanguage();
}

void TMainForm::ReleaseWindows(TEntryWindows& windows) {
  // The entry is going, perhaps from inside one of these windows' own handlers or modal
  // loops: they let go of it now and are deleted once control is back in the event loop.
  if (!windows.Progress.isNull()) windows.Progress->Detach();
  if (!windows.Login.isNull()) windows.Login->Detach();
  if (!windows.FileExists.isNull()) windows.FileExists->Detach();
  if (!windows.Complete.isNull()) windows.Complete->Detach();
  const QPointer<QWidget> all[] = {windows.Progress.data(), windows.Login.data(),
                                   windows.FileExists.data(), windows.Complete.data()};
  for (const QPointer<QWidget>& window : all) {
    if (window.isNull()) continue;
    window->hide();
    window->deleteLater();
    releasedWindows_.push_back(window);
  }
}

void TMainForm::FreeEntryWindows() {
  for (auto& [entry, windows] : entryWindows_)
    ReleaseWindows(windows);
  entryWindows_.clear();
  // At the program's end no event loop may run again to carry out the deferred deletions.
  for (QPointer<QWidget>& window : releasedWindows_)
    delete window.data();
  releasedWindows_.clear();
}

void TMainForm::ShowPropertiesDialog(TDownloadEntry& entry) {
  if (fileInfo_ != nullptr)
    fileInfo_->ShowFileInfo(false, &entry, entry.URL, entry.Referer, entry.SaveAs, false, 0,
                            entry.Comment);
}

void TMainForm::EntryDestroyed(TDownloadEntry& entry) {
  lastStates_.erase(entry.ID);
  const auto found = entryWindows_.find(&entry);
  if (found == entryWindows_.end()) return;
  ReleaseWindows(found->second);
  entryWindows_.erase(found);
  // Those already deleted by the event loop leave the list.
  std::erase_if(releasedWindows_, [](const QPointer<QWidget>& window) { return window.isNull(); });
}

void TMainForm::NotifyFinished(TDownloadEntry& entry) {
  const int state = static_cast<int>(entry.State);
  const auto seen = lastStates_.find(entry.ID);
  const bool changed = seen != lastStates_.end() && seen->second != state;
  lastStates_[entry.ID] = state;
  if (!changed || (entry.State != dsDownloaded && entry.State != dsError)) return;
  if (isVisible() && !isMinimized()) return;
  const std::string title = StateCaption(entry.State);
  const std::string text = entry.GetFileName();
  Notifications.push_back(title + ": " + text);
  if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable() &&
      QSystemTrayIcon::supportsMessages())
    tray_->showMessage(
        Q(title), Q(text),
        entry.State == dsDownloaded ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}

// ---------------------------------------------------------------------------------------
// Hand-off, clipboard, drops

void TMainForm::HandOffMessage(const std::string& message) {
  if (message == kAddUrlMessage) {
    TakeHandedOffURL();
  } else if (message == kShowOnTopMessage) {
    if (!mainWindowShown_) ShowMinimizeExecute();
    raise();
    activateWindow();
  }
}

void TMainForm::TakeHandedOffURL() {
  if (!registry_) return;
  const std::string value = SettingValue("AddingURL");
  if (value.empty()) return;
  registry_->WriteValue("AddingURL", "");
  const std::string referer = SettingValue("AddingREF");
  registry_->WriteValue("AddingREF", "");
  if (value != kAddUrlArgument && !ValidURL(value)) return;
  const std::string url = value == kAddUrlArgument ? std::string() : value;
  OpenFileInfoDialog(nullptr, url, "", true, "", referer);
}

void TMainForm::OpenFileInfoDialog(TDownloadEntry* entry, const std::string& url,
                                   const std::string& comment, bool nonModal,
                                   const std::string& fileName, const std::string& referer) {
  if (pool_) pool_->Open(entry, url, comment, nonModal, fileName, referer);
}

void TMainForm::SetClipboardMonitoring(bool on) {
  if (clipboard_ != nullptr) clipboard_->SetEnabled(on);
}

void TMainForm::ClipboardChanged(const QString& clipboardText) {
  if (!options_ || !options_->URLClipboardMonitoring || !registry_) return;
  const std::string text = clipboardText.trimmed().toStdString();
  if (text.empty() || text == lastClipboardURL_) return;
  if (!ValidURL(text) || !IsDownloadExtension(text, options_->DownloadExtensions)) return;
  lastClipboardURL_ = text;
  registry_->WriteValue("AddingURL", text);
  // As a hand-off from outside arrives: after the clipboard's own event.
  QTimer::singleShot(0, this, [this] { TakeHandedOffURL(); });
}

void TMainForm::AddDropped(const QMimeData* mime) {
  if (mime == nullptr) return;
  for (const std::string& url : DroppedURLs(*mime))
    OpenFileInfoDialog(nullptr, url, "", true, "", "");
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData() != nullptr && !DroppedURLs(*event->mimeData()).empty())
    event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  AddDropped(event->mimeData());
  event->acceptProposedAction();
}

void TMainForm::AppException(const std::string& message) {
  // Reported from inside the failing socket's handler: stopping every download frees that
  // socket, and the box runs a nested loop, so both wait until the handler has returned.
  QTimer::singleShot(0, this, [this, message] { loop_.SocketError(message); });
}

// ---------------------------------------------------------------------------------------
// Showing and hiding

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

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ListDoubleClicked();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      ShowMinimizeExecute();
      return true;
    }
  }
  if (watched == listView_ && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    DeleteSelected();
    return true;
  }
  if (watched == listView_ && event->type() == QEvent::FocusOut) {
    auto* focus = static_cast<QFocusEvent*>(event);
    // A context menu or a dialog of our own keeps the selection it works on.
    if (focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason)
      ScheduleActionUpdate();
  }
  if (watched == listView_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->mimeData() != nullptr && !DroppedURLs(*drag->mimeData()).empty()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      AddDropped(drop->mimeData());
      drop->acceptProposedAction();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Commands

void TMainForm::AddDownload() {
  if (fileInfo_ != nullptr) fileInfo_->ShowFileInfo(false, nullptr, "", "", "", true, 0, "");
}

void TMainForm::StartSelected() {
  if (!list_) return;
  list_->QueueSelected(StartableIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::PauseSelected() {
  if (!list_) return;
  list_->StopSelected(PausableIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::StartAll() {
  if (!list_) return;
  list_->QueueAll(false, false);
  UpdateActions();
}

void TMainForm::StopAll() {
  if (!list_) return;
  list_->StopAll(false);
  UpdateActions();
}

void TMainForm::StopAllUpdate() {
  if (list_) list_->Hold = false;
  UpdateActions();
}

void TMainForm::ToggleScheduled() {
  if (!list_) return;
  const bool hadScheduled = list_->HasScheduled;
  for (const int row : SelectedRows()) {
    TDownloadEntry* entry = list_->At(row);
    if (entry != nullptr && entry->State != dsDownloaded) list_->ToggleScheduled(row);
  }
  UpdateActions();
  // The first mark leads the user to where the start time is set.
  if (!hadScheduled && options_ && !options_->UseStartShedule)
    OpenOptionsDialog(TSettingsDialog::pgSchedule);
}

void TMainForm::CopyURL() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1 || clipboard_ == nullptr) return;
  if (TDownloadEntry* entry = list_->At(rows.front())) clipboard_->CopyOwnText(Q(entry->URL));
}

void TMainForm::OpenFile() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1 || !isActiveWindow()) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded) OpenDownloadedFile(entry->FileName);
}

void TMainForm::OpenFolder() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded)
    Platform().ShowInFileManager(entry->FileName);
}

void TMainForm::Redownload() {
  if (list_) list_->RedownloadSelected(DownloadedIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::Properties() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1) return;
  if (TDownloadEntry* entry = list_->At(rows.front())) ShowPropertiesDialog(*entry);
}

void TMainForm::DeleteSelected() {
  if (!list_ || !options_) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (options_->IAskWhenDelete) {
    const int text = rows.size() < 2 ? 14080 : 14081;
    const int answer = ShowMessageBoxEx(miQuestion, Text(lsGeneralMessages, 13054),
                                        options_->IAskWhenDelete, Text(lsUserMessages, 14082),
                                        "YES", "YES NO", 30, Text(lsUserMessages, text));
    if (answer != mrYes) return;
  }
  listView_->clearSelection();
  list_->DeleteSelected(MakeIndexList(rows), false);
  UpdateActions();
}

void TMainForm::DeleteAllDownloaded() {
  if (!list_) return;
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     Text(lsUserMessages, 14057)) != mrYes)
    return;
  listView_->clearSelection();
  list_->DeleteDownloaded(false);
  UpdateActions();
}

void TMainForm::SortByDateAdded(bool byUser) {
  if (!list_ || !options_) return;
  const bool descending = (sortByDateTag_ ^ (options_->IAddItemToBegin ? 1 : 0)) == 1;
  list_->SortByDate(descending);
  sortByDateTag_ = sortByDateTag_ == 0 && byUser ? 1 : 0;
}

void TMainForm::HeaderClicked(int column) {
  if (!list_) return;
  list_->SortByColumn(column);
  model_->ShowSortMark();
}

void TMainForm::ListDoubleClicked() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.empty()) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded)
    OpenFile();
  else if (entry != nullptr)
    entry->ShowProgressForm();
}

void TMainForm::NewList() {
  if (!list_) return;
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     FillPlaceholders(Text(lsUserMessages, 14054), list_->ListFileName)) != mrYes)
    return;
  const QString name = QFileDialog::getSaveFileName(
      this, QString(), Q(FolderOf(list_->ListFileName)), "Download list (*.xml)");
  if (name.isEmpty()) return;
  std::string file = name.toStdString();
  if (QFileInfo(name).suffix().isEmpty()) file += ".xml";
  SwitchToList(file, true);
}

void TMainForm::OpenList() {
  if (!list_) return;
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     FillPlaceholders(Text(lsUserMessages, 14055), list_->ListFileName)) != mrYes)
    return;
  const QString name = QFileDialog::getOpenFileName(
      this, QString(), Q(FolderOf(list_->ListFileName)), "Download lists (*.xml)");
  if (name.isEmpty()) return;
  const std::string file = name.toStdString();
  std::string text;
  if (!LoadListFileBytes(file, text).Ok()) return;
  if (text.find("<DownloadList") == std::string::npos) {
    ShowMessageBox(miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30,
                   Text(lsUserMessages, 14056));
    return;
  }
  SwitchToList(file, false);
}

void TMainForm::SwitchToList(const std::string& file, bool startEmpty) {
  const std::string previous = list_->ListFileName;
  if (!LockListFile(file)) {
    listLock_.Lock(previous);
    return;
  }
  FreeList();
  CreateList();
  // A new list overwrites whatever the chosen file held before it is read back.
  if (startEmpty) list_->SaveToFile(file);
  list_->LoadFromFile(file);
  loop_.List = list_.get();
  registry_->WriteValue("DefaultDownloadList", file);
  UpdateActions();
}

void TMainForm::SaveListAs() {
  if (!list_) return;
  const QString name = QFileDialog::getSaveFileName(this, QString(), Q(list_->ListFileName),
                                                    "Download list (*.xml)");
  if (name.isEmpty()) return;
  std::string file = name.toStdString();
  if (QFileInfo(name).suffix().isEmpty()) file += ".xml";
  const std::string previous = list_->ListFileName;
  if (!LockListFile(file)) {
    listLock_.Lock(previous);
    return;
  }
  if (list_->SaveToFile(file).Ok())
    registry_->WriteValue("DefaultDownloadList", file);
  else
    listLock_.Lock(previous);
}

void TMainForm::BrowserIntegration() {
  if (!options_) return;
  options_->IEInt = !options_->IEInt;
  options_->Save();
  UpdateActions();
}

void TMainForm::AutoShutDownExecute() {
  if (!options_) return;
  options_->AutoShutDown = findChild<QAction*>("AutoShutDownAction")->isChecked();
  loop_.AutoShutDown = options_->AutoShutDown;
  options_->Save();
}

void TMainForm::AutoHangUpExecute() {
  if (!options_) return;
  const bool on = findChild<QAction*>("AutoHangUpAction")->isChecked();
  if (on && !IsRasAvailable()) {
    // Nothing could be hung up: refused, and the check mark follows the setting again.
    options_->AutoHangUp = false;
    loop_.AutoHangUp = false;
    UpdateActions();
    ShowMessageBox(miInformation, Text(lsGeneralMessages, 13051), "OK", "OK", 30,
                   Text(lsUserMessages, 14066));
    return;
  }
  options_->AutoHangUp = on;
  loop_.AutoHangUp = on;
  options_->Save();
}

void TMainForm::AntiVirusCheckWhenDownloadExecute() {
  if (!options_) return;
  // Kept in memory; the next save of the settings writes it.
  options_->UseAntivirusCheckingWhenDownload = !options_->UseAntivirusCheckingWhenDownload;
  UpdateActions();
  if (options_->UseAntivirusCheckingWhenDownload && !ScannerProgram(*options_))
    OpenOptionsDialog(TSettingsDialog::pgAutomation);
}

void TMainForm::AntiVirusExecute() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || !options_ || rows.size() != 1) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded)
    RunAntivirus(*options_, EntryFilePath(*entry));
}

void TMainForm::RunVirusScan(const std::string& fileName) {
  if (options_) RunAntivirus(*options_, fileName);
}

void TMainForm::ArmScheduler() {
  sheduler_.Arm();
  if (created_ && !destroyed_ && loop_.TickCount() > 0) loop_.EnsureRunning();
  ScheduleActionUpdate();
}

void TMainForm::UpdateShedulerAction() {
  QAction* action = findChild<QAction*>("ShedulerAction");
  if (action == nullptr) return;
  action->setEnabled(true);
  // The hint first: a once-schedule it finds past switches off, and the button follows.
  const QString hint = Q(sheduler_.Hint(action->text().toStdString())).replace("\r\n", "\n");
  const TShedulerButton button = sheduler_.Button();
  action->setChecked(button.Checked);
  action->setToolTip(hint);
  action->setStatusTip(hint.section('\n', 0, 0));
  static const char* const pictures[] = {"x-office-calendar", "scheduler-on", "scheduler-running"};
  const QString picture = pictures[button.Image - siIdle];
  if (action->property("picture").toString() != picture) {
    action->setProperty("picture", picture);
    action->setIcon(ActionIcon(picture));
  }
}

// ---------------------------------------------------------------------------------------
// Settings

void TMainForm::MakeOptionsForm() {
  optionsForm_ = new TSettingsDialog(this, exeDir_);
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
    return ras_ != nullptr && ras_->SetDialParams(entry, user, password);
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

// ---------------------------------------------------------------------------------------
// New-version check, web search, home page, about box

void TMainForm::ConnectUpdateSearchAbout() {
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = findChild<QAction*>(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("FastUpdateAction", [this] { FastUpdateExecute(); });
  on("SearchFilesAction", [this] { ShowSearch(stFiles); });
  on("SearchProgramsAction", [this] { ShowSearch(stPrograms); });
  on("SearchGamesAction", [this] { ShowSearch(stGames); });
  on("SearchMusicAction", [this] { ShowSearch(stMusic); });
  on("HomePageAction", [this] { OpenHomePage(); });
  on("AboutAction", [this] { ShowAbout(); });
}

void TMainForm::CreateUpdateAndAbout() {
  FUpdateCheckDue =
      ::UpdateCheckDue(options_->UseAutoFU, options_->FUInterval, SettingValue("LastFUDate"),
                       static_cast<std::int64_t>(std::floor(Platform().Now())));
  TFastUpdateContext context;
  context.Options = options_.get();
  context.Registry = registry_.get();
  context.TempDir = tempDir_;
  context.OwnVersion = kProgramVersion;
  context.OfferDownload = [this](const std::string& url, const std::string& comment) {
    OpenFileInfoDialog(nullptr, url, comment, true, "", "");
  };
  fastUpdate_ = new TUpdateCheckWindow(this, std::move(context));
  about_ = new TAboutDialog(this, options_->HomePage, [this] { OpenHomePage(); });
}

void TMainForm::DownloadReceiving() {
  StartAutoUpdateCheck();
}

void TMainForm::StartAutoUpdateCheck() {
  if (!FUpdateCheckDue || !options_ || !options_->UseAutoFU) return;
  FUpdateCheckDue = false;
  // Asked from inside a download's report: the check's own download starts after it.
  QTimer::singleShot(0, this, [this] {
    if (fastUpdate_ != nullptr) fastUpdate_->StartCheck();
  });
}

void TMainForm::FastUpdateExecute() {
  FUpdateCheckDue = false;
  if (fastUpdate_ != nullptr) fastUpdate_->StartCheck();
}

bool TMainForm::IsOfferedUpdate(const std::string& url) {
  return fastUpdate_ != nullptr && !url.empty() && fastUpdate_->OfferedURL() == url;
}

void TMainForm::UpdateCheckDownloaded(TDownloadEntry& entry) {
  if (fastUpdate_ != nullptr && &entry == fastUpdate_->CheckEntry()) fastUpdate_->CheckDownloaded();
}

void TMainForm::HideUpdateWindow() {
  if (fastUpdate_ != nullptr) fastUpdate_->hide();
}

void TMainForm::ShowSearch(int tab) {
  if (FSearchForm == nullptr) FSearchForm = new TSearchDialog(this, options_.get(), tempDir_);
  FSearchForm->ShowSearch(tab);
}

void TMainForm::ShowAbout() {
  if (about_ == nullptr) return;
  if (options_) about_->SetHomePage(options_->HomePage);
  about_->exec();
  UpdateActions();
}

void TMainForm::OpenHomePage() {
  // An address, never a program: the desktop's browser opens it.
  if (options_ && !options_->HomePage.empty()) Platform().OpenDocument(options_->HomePage);
}
