#include "gui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/AutoStart.h"
#include "app/BrowserBar.h"
#include "base/History.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "downloads/MainWindow.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "gui/MainForm.h"
#include "gui/UiText.h"

namespace fs = std::filesystem;

namespace {

// The choices of the fixed number lists.
const std::vector<int> kDownloadChoices{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::vector<int> kSectionChoices{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<int> kErrorChoices{10, 20, 30, 50, 70, 100, 150, 200, 300, 500};
const std::vector<int> kAntiFreezeChoices{20, 30, 40, 60, 90, 120, 180, 240, 300, 360, 480};
const std::vector<int> kAttemptPauseChoices{5, 10, 15, 20, 30, 40, 60, 120};
const std::vector<int> kMinSectionChoices{10000, 20000, 30000, 50000, 70000, 100000, 200000};
const std::vector<int> kUpdateIntervalChoices{1, 2, 3, 4, 5, 10, 15, 20, 30};

constexpr int kRedialsMinimum = 1;
constexpr int kRedialsMaximum = 1000000;
constexpr int kRedialPauseMinimum = 2;
constexpr int kRedialPauseMaximum = 1000000;
constexpr int kDefaultProxyPort = 3128;
constexpr int kLargestPort = 65535;
constexpr int kDayCount = 7;

constexpr const char* kSaveToHistory = "SaveToComboBox";
constexpr const char* kHTTPProxyHistory = "HTTPProxyServerComboBox";
constexpr const char* kFTPProxyHistory = "FTPProxyServerComboBox";
constexpr const char* kScannerHistory = "AntivirusFileNameComboBox";
constexpr const char* kFileNamePlaceholder = "[FileName]";

// The captions the user-agent list shows for rows 1 to 6; row 0 is the program, row 7 none.
const char* const kUserAgentCaptions[kUserAgentCount] = {
    "Tarvex",
    "Microsoft Internet Explorer 6.0",
    "Microsoft Internet Explorer 5.0",
    "Microsoft Internet Explorer 4.0",
    "Microsoft Internet Explorer 3.0",
    "Netscape Communicator 4.7",
    "Opera 6",
    "Не использовать User-Agent",
};

const char* const kDayNames[kDayCount] = {"Воскресенье", "Понедельник", "Вторник", "Среда",
                                          "Четверг",     "Пятница",     "Суббота"};

// Virus scanners whose command lines are known, by a part of their file name (lower case).
struct TKnownScanner {
  const char* File;
  const char* Parameters;
};
const TKnownScanner kKnownScanners[] = {
    {"clamdscan", "--no-summary --fdpass [FileName]"},
    {"clamscan", "--no-summary [FileName]"},
    {"savscan", "-nc -ss [FileName]"},
    {"avp32.exe", "[FileName] /s /n /q"},
    {"drweb32w.exe", "[FileName] /NI /AR /OK /UP"},
    {"drwebwcl.exe", "[FileName] /NI /AR /OK /UP"},
    {"f-prot.exe", "/NOBOOT /NOMEM /LIST [FileName]"},
    {"ibmavsp.exe", "-nlog -nmbr [FileName]"},
    {"ibmasn.exe", "-nlog -nmbr [FileName]"},
    {"im.exe", "/N /UN /B /VL /CF=[FileName]"},
    {"navw32.exe", "[FileName] /s"},
    {"n32scan.exe", "[FileName] /s"},
    {"n32scanw.exe", "[FileName] /s"},
    {"navwnt.exe", "[FileName] /s"},
    {"scan95.exe", "[FileName] /autoscan /nosplash"},
    {"scan32.exe", "[FileName] /autoscan /nosplash"},
    {"scan.exe", "[FileName] /nomem /all"},
    {"stop.exe", "/NOAUTO /UPDATE /QUITAFTERSCAN [FileName]"},
    {"wfindv32.exe", "[FileName]"},
};

std::string S(const QString& text) {
  return text.toStdString();
}

std::string Trimmed(const QString& text) {
  return std::string(Trim(S(text)));
}

void FillNumbers(QComboBox* box, const std::vector<int>& choices) {
  for (const int choice : choices)
    box->addItem(QString::number(choice), choice);
}

// Shows the choice equal to value, or the nearest one when the stored value is none of them:
// a hand-edited store opens with a value the program can use.
void SelectNumber(QComboBox* box, int value) {
  int best = -1;
  long long bestDistance = 0;
  for (int i = 0; i < box->count(); ++i) {
    const long long distance = std::llabs(static_cast<long long>(box->itemData(i).toInt()) - value);
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  box->setCurrentIndex(best);
}

int ChosenNumber(const QComboBox* box) {
  return box->currentIndex() >= 0 ? box->currentData().toInt() : box->itemData(0).toInt();
}

// A port number: decimal digits only, 1 to 65535.
std::optional<int> ParsePort(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kLargestPort) return std::nullopt;
  return value;
}

QString PortText(std::int32_t port) {
  return QString::number(port >= 1 && port <= kLargestPort ? port : kDefaultProxyPort);
}

void LoadHistoryInto(QComboBox* box, const std::string& folder, const char* name) {
  std::vector<std::string> lines;
  LoadHistory(folder, name, lines);
  box->clear();
  for (const std::string& line : lines)
    box->addItem(Q(line));
}

QDate DateOf(TDateTime value) {
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(value)));
}

TDateTime DayNumberOf(const QDate& date) {
  return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date));
}

QTime TimeOf(TDateTime value) {
  const double fraction = value - std::floor(value);
  const int seconds = static_cast<int>(std::lround(fraction * kSecondsPerDay)) % 86400;
  return QTime(0, 0).addSecs(seconds);
}

TDateTime TimeOfDay(const QTime& time) {
  return QTime(0, 0).secsTo(time) / kSecondsPerDay;
}

QDate Today() {
  return DateOf(Platform().Now());
}

QTime Now() {
  return TimeOf(Platform().Now());
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

int Message(TMessageIcon icon, int captionSection, int caption, const std::string& defaults,
            const std::string& buttons, int seconds, const std::string& text) {
  return MainWindow().ShowMessageBox(icon, Text(captionSection, caption), defaults, buttons,
                                     seconds, text);
}

// The language's text, or the built-in one; "%1" filled where the caption names something.
QString CaptionText(int section, int number, const char* builtIn) {
  QString text = UiText(section, number, builtIn);
  if (section == lsOptionsForm && number == 15015) text.replace("%1", kProgramTitle);
  if (section == lsOptionsForm && number == 15208) text.replace("%1", kProgramTitle);
  return text;
}

QPushButton* Button(QWidget* parent, const char* name, const char* builtIn) {
  auto* button = new QPushButton(QString::fromUtf8(builtIn), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* builtIn) {
  auto* box = new QCheckBox(QString::fromUtf8(builtIn), parent);
  box->setObjectName(name);
  return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* builtIn, QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromUtf8(builtIn), parent);
  label->setObjectName(name);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QComboBox* ComboBox(QWidget* parent, const char* name, bool editable) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  if (editable) {
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxCount(TSettingsDialog::kHistoryLimit);
  }
  return box;
}

QLineEdit* LineEdit(QWidget* parent, const char* name, int maxLength = 32767) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

QGroupBox* GroupBox(QWidget* parent, const char* name) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

std::string KnownScannerParameters(const std::string& scannerPath) {
  std::string name = scannerPath;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const TKnownScanner& scanner : kKnownScanners) {
    if (name.find(scanner.File) != std::string::npos) return scanner.Parameters;
  }
  return {};
}

// ---------------------------------------------------------------------------------------

TSettingsDialog::TSettingsDialog(TMainForm* mainForm, const std::string& programFolder)
    : QDialog(mainForm, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint),
      mainForm_(mainForm),
      programFolder_(programFolder) {
  setObjectName("OptionsForm");
  setModal(true);
  ChooseFolder = [this](const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(this, caption, folder);
  };
  ChooseScanner = [this](const QString& folder) {
    return QFileDialog::getOpenFileName(this, QString(), folder, "Programs (*)");
  };
  BarHelper = (fs::path(ProgramFilePath()).parent_path() / kBarRegisterProgram).string();
  DialUpEntries = [] { return Platform().DialUpEntries(); };

  PageList = new QListWidget(this);
  PageList->setObjectName("PageList");
  PageList->setIconSize(QSize(24, 24));
  PageList->setSpacing(1);
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  const struct {
    const char* Name;
    int Number;
    const char* BuiltIn;
    const char* Icon;
  } pages[kPageCount] = {
      {"GeneralTabSheet", 15010, "Общие", "preferences-system"},
      {"ConnectionTabSheet", 15050, "Соединение", "network-wired"},
      {"DownloadsTabSheet", 15100, "Закачки", "folder-download"},
      {"ProxyTabSheet", 15150, "Настройки прокси", "network-server"},
      {"AutoTabSheet", 15200, "Автоматизация", "system-run"},
      {"SiteManagerTabSheet", 15250, "Менеджер сайтов", "network-workgroup"},
      {"ShedulerTabSheet", 15300, "Расписание", "x-office-calendar"},
      {"OtherTabSheet", 15350, "Другие", "preferences-other"},
  };
  for (int i = 0; i < kPageCount; ++i) {
    auto* page = new QWidget(PageControl);
    page->setObjectName(pages[i].Name);
    PageControl->addWidget(page);
    auto* item = new QListWidgetItem(QIcon::fromTheme(pages[i].Icon), QString(), PageList);
    item->setSizeHint(QSize(item->sizeHint().width(), 30));
    captions_.push_back({page, lsOptionsForm, pages[i].Number, pages[i].BuiltIn, ""});
  }
  CreateGeneralPage(PageControl->widget(pgGeneral));
  CreateConnectionPage(PageControl->widget(pgConnection));
  CreateDownloadsPage(PageControl->widget(pgDownloads));
  CreateProxyPage(PageControl->widget(pgProxy));
  CreateAutomationPage(PageControl->widget(pgAutomation));
  CreateSitesPage(PageControl->widget(pgSites));
  CreateSchedulePage(PageControl->widget(pgSchedule));
  CreateOtherPage(PageControl->widget(pgOther));

  OkSpeedButton = Button(this, "OkSpeedButton", "Ok");
  ApplySpeedButton = Button(this, "ApplySpeedButton", "Применить");
  HelpSpeedButton = Button(this, "HelpSpeedButton", "Помощь");
  CancelSpeedButton = Button(this, "CancelSpeedButton", "Отмена");
  OkSpeedButton->setDefault(true);
  HelpSpeedButton->setIcon(QIcon::fromTheme("help-contents"));
  Caption(OkSpeedButton, lsGeneralMessages, 13011, "Ok");
  Caption(ApplySpeedButton, lsGeneralMessages, 13015, "Применить");
  Caption(HelpSpeedButton, lsGeneralMessages, 13016, "Помощь");
  Caption(CancelSpeedButton, lsGeneralMessages, 13014, "Отмена");

  auto* body = new QHBoxLayout;
  body->addWidget(PageList);
  body->addWidget(PageControl, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(HelpSpeedButton);
  buttons->addStretch();
  buttons->addWidget(OkSpeedButton);
  buttons->addWidget(ApplySpeedButton);
  buttons->addWidget(CancelSpeedButton);
  auto* column = new QVBoxLayout(this);
  column->addLayout(body, 1);
  column->addLayout(buttons);

  connect(PageList, &QListWidget::currentRowChanged, PageControl, &QStackedWidget::setCurrentIndex);
  connect(OkSpeedButton, &QPushButton::clicked, this, [this] {
    if (ApplyOptions()) accept();
  });
  connect(ApplySpeedButton, &QPushButton::clicked, this, [this] {
    ApplyOptions();
    ApplySpeedButton->setEnabled(false);
  });
  connect(CancelSpeedButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpSpeedButton, &QPushButton::clicked, this, [this] { HelpSpeedButtonClick(); });
  ConnectChanges();

  ApplyLanguage();
  LoadConnectionTypes();
  PageList->setCurrentRow(0);
}

TSettingsDialog::~TSettingsDialog() = default;

void TSettingsDialog::Caption(QObject* target, int section, int number, const char* builtIn,
                              const char* around) {
  captions_.push_back({target, section, number, builtIn, around});
}

void TSettingsDialog::Hint(QWidget* target, int section, int number, const char* builtIn) {
  hints_.push_back({target, section, number, builtIn});
}

// ---------------------------------------------------------------------------------------
// Pages

void TSettingsDialog::CreateGeneralPage(QWidget* page) {
  StartUpCheckBox = CheckBox(page, "StartUpCheckBox", "Запускать при входе в систему");
  URLMonitoringCheckBox = CheckBox(page, "URLMonitoringCheckBox", "URL мониторинг буфера обмена");
  IntegrationOptionsGroupBox = GroupBox(page, "IntegrationOptionsGroupBox");
  IEIntegrCheckBox = CheckBox(IntegrationOptionsGroupBox, "IEIntegrCheckBox",
                              "Перехватывать закачки в браузерах Chromium, Chrome и Firefox");
  ShowTVXBarCheckBox = CheckBox(IntegrationOptionsGroupBox, "ShowTVXBarCheckBox",
                                "Подключить дополнение %1 к браузерам Chromium, Chrome и Firefox");
  AutoStartGroupBox = GroupBox(page, "AutoStartGroupBox");
  DownloadExtensionsMemo = new QPlainTextEdit(AutoStartGroupBox);
  DownloadExtensionsMemo->setObjectName("DownloadExtensionsMemo");
  DownloadExtensionsMemo->setTabChangesFocus(true);
  ResetToDefaultExtSpeedButton =
      Button(AutoStartGroupBox, "ResetToDefaultExtSpeedButton", "Default");

  Caption(StartUpCheckBox, lsOptionsForm, 15011, "Запускать при входе в систему");
  Caption(URLMonitoringCheckBox, lsOptionsForm, 15012, "URL мониторинг буфера обмена");
  Caption(IntegrationOptionsGroupBox, lsOptionsForm, 15013, "Опции интеграции", "g");
  Caption(IEIntegrCheckBox, lsOptionsForm, 15014,
          "Перехватывать закачки в браузерах Chromium, Chrome и Firefox");
  Caption(ShowTVXBarCheckBox, lsOptionsForm, 15015,
          "Подключить дополнение %1 к браузерам Chromium, Chrome и Firefox");
  Caption(AutoStartGroupBox, lsOptionsForm, 15016,
          "Автоматически запускать закачку для следующих расширений", "g");
  Caption(ResetToDefaultExtSpeedButton, lsGeneralMessages, 13087, "Default");
  Hint(ResetToDefaultExtSpeedButton, lsGeneralMessages, 13088, "");

  auto* integration = new QVBoxLayout(IntegrationOptionsGroupBox);
  integration->addWidget(IEIntegrCheckBox);
  integration->addWidget(ShowTVXBarCheckBox);
  auto* extensions = new QVBoxLayout(AutoStartGroupBox);
  extensions->addWidget(DownloadExtensionsMemo, 1);
  auto* reset = new QHBoxLayout;
  reset->addStretch();
  reset->addWidget(ResetToDefaultExtSpeedButton);
  extensions->addLayout(reset);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(StartUpCheckBox);
  layout->addWidget(URLMonitoringCheckBox);
  layout->addWidget(IntegrationOptionsGroupBox);
  layout->addWidget(AutoStartGroupBox, 1);

  connect(ResetToDefaultExtSpeedButton, &QPushButton::clicked, this, [this] {
    if (options_ == nullptr) return;
    const QString defaults = Q(options_->DefaultExtensions);
    if (DownloadExtensionsMemo->toPlainText() != defaults)
      DownloadExtensionsMemo->setPlainText(defaults);
  });
}

void TSettingsDialog::CreateConnectionPage(QWidget* page) {
  ConnectionTypeGroupBox = GroupBox(page, "ConnectionTypeGroupBox");
  TypeSpeedComboBox = ComboBox(ConnectionTypeGroupBox, "TypeSpeedComboBox", false);
  TypeSpeedComboBox->setMaxVisibleItems(9);
  SpeedLabel = Label(ConnectionTypeGroupBox, "SpeedLabel", "56000 bps");
  DialUpGroupBox = GroupBox(page, "DialUpGroupBox");
  UseDialUPCheckBox =
      CheckBox(DialUpGroupBox, "UseDialUPCheckBox", "Использовать DialUp соединение ");
  ConnectionComboBox = ComboBox(DialUpGroupBox, "ConnectionComboBox", false);
  DialUpConnectionLabel =
      Label(DialUpGroupBox, "DialUpConnectionLabel", "Соединение:", ConnectionComboBox);
  DialUpLoginEdit = LineEdit(DialUpGroupBox, "DialUpLoginEdit", 256);
  DialUpUserLabel = Label(DialUpGroupBox, "DialUpUserLabel", "Пользователь:", DialUpLoginEdit);
  DialUpPasswordEdit = LineEdit(DialUpGroupBox, "DialUpPasswordEdit", 256);
  DialUpPasswordEdit->setEchoMode(QLineEdit::Password);
  DialUpPasswordLabel = Label(DialUpGroupBox, "DialUpPasswordLabel", "Пароль:", DialUpPasswordEdit);
  DialUpApplySpeedButton = Button(DialUpGroupBox, "DialUpApplySpeedButton", "Применить");
  NumberRedialSpinEdit = new QSpinBox(DialUpGroupBox);
  NumberRedialSpinEdit->setObjectName("NumberRedialSpinEdit");
  NumberRedialSpinEdit->setRange(kRedialsMinimum, kRedialsMaximum);
  NumberRedialLabel = Label(DialUpGroupBox, "NumberRedialLabel",
                            "Количество попыток дозвона:", NumberRedialSpinEdit);
  DialUpNumberAttemptsNotLimitCheckBox =
      CheckBox(DialUpGroupBox, "DialUpNumberAttemptsNotLimitCheckBox", "Не ограничено");
  PauseBetweenRedialSpinEdit = new QSpinBox(DialUpGroupBox);
  PauseBetweenRedialSpinEdit->setObjectName("PauseBetweenRedialSpinEdit");
  PauseBetweenRedialSpinEdit->setRange(kRedialPauseMinimum, kRedialPauseMaximum);
  PauseBetweenRedialLabel = Label(DialUpGroupBox, "PauseBetweenRedialLabel",
                                  "Пауза между попытками:", PauseBetweenRedialSpinEdit);
  SecLabel = Label(DialUpGroupBox, "SecLabel", "сек.");

  Caption(ConnectionTypeGroupBox, lsOptionsForm, 15051, "Тип/скорость соединения", "g");
  Caption(UseDialUPCheckBox, lsOptionsForm, 15052, "Использовать DialUp соединение", "s");
  Caption(DialUpConnectionLabel, lsOptionsForm, 15053, "Соединение:");
  Caption(DialUpUserLabel, lsGeneralMessages, 13017, "Пользователь:");
  Caption(DialUpPasswordLabel, lsGeneralMessages, 13018, "Пароль:");
  Caption(DialUpApplySpeedButton, lsGeneralMessages, 13015, "Применить");
  Caption(NumberRedialLabel, lsOptionsForm, 15055, "Количество попыток дозвона:");
  Caption(DialUpNumberAttemptsNotLimitCheckBox, lsOptionsForm, 15056, "Не ограничено");
  Caption(PauseBetweenRedialLabel, lsOptionsForm, 15057, "Пауза между попытками:");
  Caption(SecLabel, lsGeneralMessages, 13071, "сек.");

  auto* type = new QHBoxLayout(ConnectionTypeGroupBox);
  type->addWidget(TypeSpeedComboBox, 1);
  type->addWidget(SpeedLabel);
  SpeedLabel->setMinimumWidth(120);
  auto* dial = new QGridLayout(DialUpGroupBox);
  dial->addWidget(UseDialUPCheckBox, 0, 0, 1, 3);
  dial->addWidget(DialUpConnectionLabel, 1, 0);
  dial->addWidget(ConnectionComboBox, 1, 1, 1, 2);
  dial->addWidget(DialUpUserLabel, 2, 0);
  dial->addWidget(DialUpLoginEdit, 2, 1, 1, 2);
  dial->addWidget(DialUpPasswordLabel, 3, 0);
  dial->addWidget(DialUpPasswordEdit, 3, 1);
  dial->addWidget(DialUpApplySpeedButton, 3, 2);
  dial->addWidget(NumberRedialLabel, 4, 0);
  dial->addWidget(NumberRedialSpinEdit, 4, 1);
  dial->addWidget(DialUpNumberAttemptsNotLimitCheckBox, 4, 2);
  dial->addWidget(PauseBetweenRedialLabel, 5, 0);
  dial->addWidget(PauseBetweenRedialSpinEdit, 5, 1);
  dial->addWidget(SecLabel, 5, 2);
  dial->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(ConnectionTypeGroupBox);
  layout->addWidget(DialUpGroupBox);
  layout->addStretch(1);

  connect(TypeSpeedComboBox, &QComboBox::currentIndexChanged, this,
          [this] { TypeSpeedComboBoxChange(!filling_); });
  connect(UseDialUPCheckBox, &QCheckBox::toggled, this, [this] { UpdateDialUpControls(); });
  connect(ConnectionComboBox, &QComboBox::currentIndexChanged, this,
          [this] { ConnectionComboBoxChange(); });
  connect(DialUpNumberAttemptsNotLimitCheckBox, &QCheckBox::toggled, this,
          [this] { UpdateDialUpControls(); });
  for (QLineEdit* edit : {DialUpLoginEdit, DialUpPasswordEdit}) {
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (SetDialParams) DialUpApplySpeedButton->setEnabled(true);
    });
  }
  connect(DialUpApplySpeedButton, &QPushButton::clicked, this,
          [this] { DialUpApplySpeedButtonClick(); });
}

void TSettingsDialog::CreateDownloadsPage(QWidget* page) {
  DFolderGroupBox = GroupBox(page, "DFolderGroupBox");
  SaveToComboBox = ComboBox(DFolderGroupBox, "SaveToComboBox", true);
  ChangeDirSpeedButton = Button(DFolderGroupBox, "ChangeDirSpeedButton", "Изменить");
  ChangeDirSpeedButton->setIcon(QIcon::fromTheme("folder-open"));
  OtherConnectionGroupBox = GroupBox(page, "OtherConnectionGroupBox");
  Caption(DFolderGroupBox, lsOptionsForm, 15101, "Текущая папка для сохранения файлов", "g");
  Caption(ChangeDirSpeedButton, lsGeneralMessages, 13081, "Изменить");
  Caption(OtherConnectionGroupBox, lsOptionsForm, 15102, "Настройки закачки", "g");

  auto* folder = new QHBoxLayout(DFolderGroupBox);
  folder->addWidget(SaveToComboBox, 1);
  folder->addWidget(ChangeDirSpeedButton);

  auto* grid = new QGridLayout(OtherConnectionGroupBox);
  const struct {
    QComboBox** Box;
    const char* Name;
    const char* LabelName;
    int Number;
    const char* BuiltIn;
    const std::vector<int>* Choices;
    int UnitNumber;  // 0: no unit
    const char* Unit;
  } rows[] = {
      {&MaxDownloadsComboBox, "MaxDownloadsComboBox", "MaxDownloadsLabel", 15103,
       "Максимальное количество одновременных закачек:", &kDownloadChoices, 0, ""},
      {&MaxSectionsComboBox, "MaxSectionsComboBox", "MaxSectionsLabel", 15104,
       "Максимальное количество секций на одну закачку:", &kSectionChoices, 0, ""},
      {&MaxErrorsComboBox, "MaxErrorsComboBox", "MaxErrorsLabel", 15105,
       "Максимально допустимое  количество ошибок на одну закачку:", &kErrorChoices, 0, ""},
      {&AntiFreezeTimerIntervalComboBox, "AntiFreezeTimerIntervalComboBox", "AntiFreezeLabel",
       15106, "Перезапустить секцию если она не принимает данные более:", &kAntiFreezeChoices,
       13071, "сек."},
      {&AttemptPauseComboBox, "AttemptPauseComboBox", "AttemptPauseLabel", 15107,
       "Пауза между попытками соединения при ошибке:", &kAttemptPauseChoices, 13071, "сек."},
      {&MinSectionSizeComboBox, "MinSectionSizeComboBox", "MinSectionSizeLabel", 15108,
       "Минимальный размер при котором открывается новая секция:", &kMinSectionChoices, 13072,
       "байт"},
  };
  int row = 0;
  for (const auto& r : rows) {
    *r.Box = ComboBox(OtherConnectionGroupBox, r.Name, false);
    FillNumbers(*r.Box, *r.Choices);
    QLabel* label = Label(OtherConnectionGroupBox, r.LabelName, r.BuiltIn, *r.Box);
    label->setWordWrap(true);
    Caption(label, lsOptionsForm, r.Number, r.BuiltIn);
    grid->addWidget(label, row, 0);
    grid->addWidget(*r.Box, row, 1);
    if (r.UnitNumber != 0) {
      QLabel* unit = Label(OtherConnectionGroupBox, "", r.Unit);
      Caption(unit, lsGeneralMessages, r.UnitNumber, r.Unit);
      grid->addWidget(unit, row, 2);
    }
    ++row;
  }
  grid->setColumnStretch(0, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(DFolderGroupBox);
  layout->addWidget(OtherConnectionGroupBox);
  layout->addStretch(1);

  connect(ChangeDirSpeedButton, &QPushButton::clicked, this,
          [this] { ChangeDirSpeedButtonClick(); });
}

void TSettingsDialog::CreateProxyPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  const struct {
    const char* Kind;
    QCheckBox** Use;
    QComboBox** Server;
    QLineEdit** Port;
    QLineEdit** User;
    QLineEdit** Password;
    int UseNumber;
    const char* UseBuiltIn;
    const char* ServerLabel;
    int ServerNumber;
    const char* ServerBuiltIn;
  } proxies[] = {
      {"HTTP", &UseHTTPProxyCheckBox, &HTTPProxyServerComboBox, &HTTPProxyPortEdit,
       &HTTPProxyUserEdit, &HTTPProxyPasswordEdit, 15151, "Использовать HTTP прокси сервер",
       "HTTpProxyLabel", 15152, "HTTP Proxy server:"},
      {"FTP", &UseFTPProxyCheckBox, &FTPProxyServerComboBox, &FTPProxyPortEdit, &FTPProxyUserEdit,
       &FTPProxyPasswordEdit, 15153, "Использовать FTP прокси сервер", "FTPProxyLabel", 15154,
       "Proxy server:"},
  };
  for (const auto& p : proxies) {
    const std::string kind = p.Kind;
    auto name = [&](const char* suffix) { return kind + suffix; };
    QGroupBox* group = GroupBox(page, name("ProxyGroupBox").c_str());
    *p.Use = CheckBox(group, ("Use" + name("ProxyCheckBox")).c_str(), p.UseBuiltIn);
    *p.Server = ComboBox(group, name("ProxyServerComboBox").c_str(), true);
    (*p.Server)->lineEdit()->setMaxLength(250);
    *p.Port = LineEdit(group, name("ProxyPortEdit").c_str(), 7);
    (*p.Port)->setText(QString::number(kDefaultProxyPort));
    *p.User = LineEdit(group, name("ProxyUserEdit").c_str());
    *p.Password = LineEdit(group, name("ProxyPasswordEdit").c_str());
    (*p.Password)->setEchoMode(QLineEdit::Password);
    QLabel* serverLabel = Label(group, p.ServerLabel, p.ServerBuiltIn, *p.Server);
    QLabel* portLabel = Label(group, name("ProxyPortLabel").c_str(), "Порт:", *p.Port);
    QLabel* userLabel = Label(group, name("ProxyUserLabel").c_str(), "Пользователь:", *p.User);
    QLabel* passwordLabel =
        Label(group, name("ProxyPasswordLabel").c_str(), "Пароль:", *p.Password);
    Caption(*p.Use, lsOptionsForm, p.UseNumber, p.UseBuiltIn);
    Caption(serverLabel, lsOptionsForm, p.ServerNumber, p.ServerBuiltIn);
    Caption(portLabel, lsGeneralMessages, 13019, "Порт:");
    Caption(userLabel, lsGeneralMessages, 13017, "Пользователь:");
    Caption(passwordLabel, lsGeneralMessages, 13018, "Пароль:");
    auto* grid = new QGridLayout(group);
    grid->addWidget(*p.Use, 0, 0, 1, 4);
    grid->addWidget(serverLabel, 1, 0);
    grid->addWidget(*p.Server, 1, 1);
    grid->addWidget(portLabel, 1, 2);
    grid->addWidget(*p.Port, 1, 3);
    (*p.Port)->setMaximumWidth((*p.Port)->fontMetrics().horizontalAdvance("0000000") + 16);
    grid->addWidget(userLabel, 2, 0);
    grid->addWidget(*p.User, 2, 1, 1, 3);
    grid->addWidget(passwordLabel, 3, 0);
    grid->addWidget(*p.Password, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    connect(*p.Use, &QCheckBox::toggled, this, [this] { UpdateProxyControls(); });
  }
  UseFTPPasvModeCheckBox =
      CheckBox(page, "UseFTPPasvModeCheckBox", "Использовать пассивный режим для FTP (PASV mode)");
  Caption(UseFTPPasvModeCheckBox, lsOptionsForm, 15155,
          "Использовать пассивный режим для FTP (PASV mode)");
  layout->addWidget(UseFTPPasvModeCheckBox);
  layout->addStretch(1);
}

void TSettingsDialog::CreateAutomationPage(QWidget* page) {
  QGroupBox* off = GroupBox(page, "AutoOffGroupBox");
  AutoHangUpCheckBox =
      CheckBox(off, "AutoHangUpCheckBox", "Отключится от Интернет после завершения закачек");
  AutoShutDownCheckBox =
      CheckBox(off, "AutoShutDownCheckBox", "Выключить ПК после завершения всех закачек");
  QGroupBox* antivirus = GroupBox(page, "AntivirusGroupBox");
  AntiVirusCheckBox =
      CheckBox(antivirus, "AntiVirusCheckBox", "Проверять файлы на вирусы после закачки");
  AntivirusFileNameComboBox = ComboBox(antivirus, "AntivirusFileNameComboBox", true);
  AntivirusFileNameComboBox->lineEdit()->setMaxLength(250);
  QLabel* scannerLabel = Label(antivirus, "AntivirusFileNameLabel",
                               "Антивирусная программа:", AntivirusFileNameComboBox);
  FindAVPathSpeedButton = Button(antivirus, "FindAVPathSpeedButton", "Найти");
  FindAVPathSpeedButton->setIcon(QIcon::fromTheme("document-open"));
  AntiVirusParametersEdit = LineEdit(antivirus, "AntiVirusParametersEdit");
  QLabel* parametersLabel =
      Label(antivirus, "AntivirusParamsLabel", "Параметры:", AntiVirusParametersEdit);
  FastUpdateGroupBox = GroupBox(page, "FastUpdateGroupBox");
  UseFastUpdateCheckBox = CheckBox(FastUpdateGroupBox, "UseFastUpdateCheckBox",
                                   "Проверять доступность новой версии каждые ");
  FUIntervalComboBox = ComboBox(FastUpdateGroupBox, "FUIntervalComboBox", false);
  FillNumbers(FUIntervalComboBox, kUpdateIntervalChoices);
  QLabel* days = Label(FastUpdateGroupBox, "FastUpdateDaysLabel", "дней");

  Caption(off, lsOptionsForm, 15201, "Отключения", "g");
  Caption(AutoHangUpCheckBox, lsOptionsForm, 15202,
          "Отключится от Интернет после завершения закачек");
  Caption(AutoShutDownCheckBox, lsOptionsForm, 15203, "Выключить ПК после завершения всех закачек");
  Caption(antivirus, lsOptionsForm, 15204, "Антивирус", "g");
  Caption(AntiVirusCheckBox, lsOptionsForm, 15205, "Проверять файлы на вирусы после закачки");
  Caption(scannerLabel, lsOptionsForm, 15206, "Антивирусная программа:");
  Caption(FindAVPathSpeedButton, lsGeneralMessages, 13082, "Найти");
  Hint(FindAVPathSpeedButton, lsOptionsForm, 15211,
       "Указать путь к исполняемому файлу антивирусной программы");
  Caption(parametersLabel, lsOptionsForm, 15207, "Параметры:");
  Caption(FastUpdateGroupBox, lsOptionsForm, 15208, "Обновление %1", "g");
  Caption(UseFastUpdateCheckBox, lsOptionsForm, 15209,
          "Проверять доступность новой версии каждые ");
  Caption(days, lsGeneralMessages, 13073, "дней");

  auto* offLayout = new QVBoxLayout(off);
  offLayout->addWidget(AutoHangUpCheckBox);
  offLayout->addWidget(AutoShutDownCheckBox);
  auto* grid = new QGridLayout(antivirus);
  grid->addWidget(AntiVirusCheckBox, 0, 0, 1, 3);
  grid->addWidget(scannerLabel, 1, 0);
  grid->addWidget(AntivirusFileNameComboBox, 1, 1);
  grid->addWidget(FindAVPathSpeedButton, 1, 2);
  grid->addWidget(parametersLabel, 2, 0);
  grid->addWidget(AntiVirusParametersEdit, 2, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* update = new QHBoxLayout(FastUpdateGroupBox);
  update->addWidget(UseFastUpdateCheckBox);
  update->addWidget(FUIntervalComboBox);
  update->addWidget(days);
  update->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(off);
  layout->addWidget(antivirus);
  layout->addWidget(FastUpdateGroupBox);
  layout->addStretch(1);

  connect(AutoHangUpCheckBox, &QCheckBox::clicked, this, [this] { AutoHangUpCheckBoxClick(); });
  connect(AntiVirusCheckBox, &QCheckBox::clicked, this, [this] { AntiVirusCheckBoxClick(); });
  connect(FindAVPathSpeedButton, &QPushButton::clicked, this,
          [this] { FindAVPathSpeedButtonClick(); });
  connect(AntivirusFileNameComboBox, &QComboBox::editTextChanged, this, [this] {
    if (!filling_) AntivirusFileNameComboBoxChange();
  });
  connect(UseFastUpdateCheckBox, &QCheckBox::toggled, FUIntervalComboBox, &QWidget::setEnabled);
}

void TSettingsDialog::CreateSitesPage(QWidget* page) {
  QGroupBox* group = GroupBox(page, "SPGroupBox");
  SPListView = new QTreeWidget(group);
  SPListView->setObjectName("SPListView");
  SPListView->setColumnCount(4);
  SPListView->setRootIsDecorated(false);
  SPListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  SPListView->setSelectionMode(QAbstractItemView::SingleSelection);
  SPListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SPListView->setUniformRowHeights(true);
  SPListView->header()->setSectionsClickable(true);
  SPListView->header()->setStretchLastSection(true);
  SPListView->setColumnWidth(0, 150);
  SPListView->setColumnWidth(1, 110);
  SPListView->setColumnWidth(2, 70);
  AddSPSpeedButton = Button(group, "AddSPSpeedButton", "Добавить");
  AddSPSpeedButton->setIcon(QIcon::fromTheme("list-add"));
  EditSPSpeedButton = Button(group, "EditSPSpeedButton", "Изменить");
  EditSPSpeedButton->setIcon(QIcon::fromTheme("document-properties"));
  DeleteSPSpeedButton = Button(group, "DeleteSPSpeedButton", "Удалить");
  DeleteSPSpeedButton->setIcon(QIcon::fromTheme("list-remove"));
  Caption(group, lsOptionsForm, 15251, "Список сайтов", "g");
  Caption(AddSPSpeedButton, lsGeneralMessages, 13084, "Добавить");
  Caption(EditSPSpeedButton, lsGeneralMessages, 13081, "Изменить");
  Caption(DeleteSPSpeedButton, lsGeneralMessages, 13085, "Удалить");
  Hint(AddSPSpeedButton, lsOptionsForm, 15256, "Добавить новый сайт в список");
  Hint(EditSPSpeedButton, lsOptionsForm, 15257, "Изменить настройки сайта");
  Hint(DeleteSPSpeedButton, lsOptionsForm, 15258, "Удалить сайт из списка");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddSPSpeedButton);
  buttons->addWidget(EditSPSpeedButton);
  buttons->addWidget(DeleteSPSpeedButton);
  buttons->addStretch();
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(SPListView, 1);
  inner->addLayout(buttons);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group, 1);

  connect(AddSPSpeedButton, &QPushButton::clicked, this, [this] { AddSite(); });
  connect(EditSPSpeedButton, &QPushButton::clicked, this, [this] { EditSite(); });
  connect(DeleteSPSpeedButton, &QPushButton::clicked, this, [this] { DeleteSite(); });
  connect(SPListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditSite(); });
  connect(SPListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateSiteButtons(); });
  connect(SPListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SiteHeaderClicked(column); });
  auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), SPListView);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] {
    if (DeleteSPSpeedButton->isEnabled()) DeleteSite();
  });
}

void TSettingsDialog::CreateSchedulePage(QWidget* page) {
  QGroupBox* start = GroupBox(page, "StartShGroupBox");
  StartShCheckBox = CheckBox(start, "StartShCheckBox", "Стартовать по расписанию ");
  ShedulerWhenComboBox = ComboBox(start, "ShedulerWhenComboBox", false);
  QFont bold = ShedulerWhenComboBox->font();
  bold.setBold(true);
  ShedulerWhenComboBox->setFont(bold);
  for (int i = 0; i < 3; ++i)
    ShedulerWhenComboBox->addItem(QString());
  QLabel* when = Label(start, "WhenShLabel", "Когда:", ShedulerWhenComboBox);
  DateShPicker = new QDateEdit(start);
  DateShPicker->setObjectName("DateShPicker");
  DateShPicker->setCalendarPopup(true);
  DateShPicker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  DayShLabel = Label(start, "DayShLabel", "Дата:", DateShPicker);
  CurrDateShSpeedButton = Button(start, "CurrDateShSpeedButton", "Вставить текущую дату");
  DayShRxCheckListBox = new QListWidget(start);
  DayShRxCheckListBox->setObjectName("DayShRxCheckListBox");
  for (int i = 0; i < kDayCount; ++i) {
    auto* item = new QListWidgetItem(QString::fromUtf8(kDayNames[i]), DayShRxCheckListBox);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  DayShRxCheckListBox->setFixedHeight(DayShRxCheckListBox->sizeHintForRow(0) * kDayCount +
                                      2 * DayShRxCheckListBox->frameWidth() + 2);
  TimeStartShPicker = new QTimeEdit(start);
  TimeStartShPicker->setObjectName("TimeStartShPicker");
  TimeStartShPicker->setDisplayFormat("HH:mm:ss");
  QLabel* time = Label(start, "TimeShLabel", "Время:", TimeStartShPicker);
  CurrTimeSh1SpeedButton = Button(start, "CurrTimeSh1SpeedButton", "Вставить текущее время");

  QGroupBox* stop = GroupBox(page, "StopShGroupBox");
  StopShCheckBox = CheckBox(stop, "StopShCheckBox", "Завершить по расписанию  ");
  TimeStopShPicker = new QTimeEdit(stop);
  TimeStopShPicker->setObjectName("TimeStopShPicker");
  TimeStopShPicker->setDisplayFormat("HH:mm:ss");
  QLabel* stopTime = Label(stop, "TimeStopShLabel", "Время:", TimeStopShPicker);
  CurrTimeSh2SpeedButton = Button(stop, "CurrTimeSh2SpeedButton", "Вставить текущее время");
  AlwaysStopShCheckBox = CheckBox(stop, "AlwaysStopShCheckBox", "Выполнять ежедневно");

  QGroupBox* after = GroupBox(page, "WhenSuccessShGroupBox");
  ShutDownShCheckBox = CheckBox(after, "ShutDownShCheckBox", "Выключить компьютер");
  QuitShCheckBox = CheckBox(after, "QuitShCheckBox", "Выход из программы");
  HangUpShCheckBox = CheckBox(after, "HangUpShCheckBox", "Отключиться от сети");
  SheduledUncheckFilesCheckBox =
      CheckBox(after, "SheduledUncheckFilesCheckBox", "Очистить список запланированных задач");

  Caption(StartShCheckBox, lsOptionsForm, 15301, "Стартовать по расписанию", "s");
  Caption(when, lsOptionsForm, 15302, "Когда:");
  Caption(CurrDateShSpeedButton, lsOptionsForm, 15327, "Вставить текущую дату");
  Caption(time, lsOptionsForm, 15318, "Время:");
  Caption(CurrTimeSh1SpeedButton, lsOptionsForm, 15326, "Вставить текущее время");
  Caption(StopShCheckBox, lsOptionsForm, 15319, "Завершить по расписанию ", "s");
  Caption(stopTime, lsOptionsForm, 15318, "Время:");
  Caption(CurrTimeSh2SpeedButton, lsOptionsForm, 15326, "Вставить текущее время");
  Caption(AlwaysStopShCheckBox, lsOptionsForm, 15320, "Выполнять ежедневно");
  Caption(after, lsOptionsForm, 15321, "При завершении выполнения расписания", "g");
  Caption(ShutDownShCheckBox, lsOptionsForm, 15322, "Выключить компьютер");
  Caption(QuitShCheckBox, lsOptionsForm, 15323, "Выход из программы");
  Caption(HangUpShCheckBox, lsOptionsForm, 15324, "Отключиться от сети");
  Caption(SheduledUncheckFilesCheckBox, lsOptionsForm, 15325,
          "Очистить список запланированных задач");
  for (QPushButton* button :
       {CurrDateShSpeedButton, CurrTimeSh1SpeedButton, CurrTimeSh2SpeedButton})
    button->setIcon(
        QIcon::fromTheme(button == CurrDateShSpeedButton ? "go-jump-today" : "chronometer"));

  auto* startGrid = new QGridLayout(start);
  startGrid->addWidget(StartShCheckBox, 0, 0, 1, 3);
  startGrid->addWidget(when, 1, 0);
  startGrid->addWidget(ShedulerWhenComboBox, 1, 1);
  startGrid->addWidget(DayShLabel, 2, 0, Qt::AlignTop);
  startGrid->addWidget(DateShPicker, 2, 1);
  startGrid->addWidget(CurrDateShSpeedButton, 2, 2);
  // The date and the day list take turns in one place, as the mode shows one or the other.
  startGrid->addWidget(DayShRxCheckListBox, 2, 1);
  startGrid->addWidget(time, 3, 0);
  startGrid->addWidget(TimeStartShPicker, 3, 1);
  startGrid->addWidget(CurrTimeSh1SpeedButton, 3, 2);
  startGrid->setColumnStretch(3, 1);
  auto* stopGrid = new QGridLayout(stop);
  stopGrid->addWidget(StopShCheckBox, 0, 0, 1, 3);
  stopGrid->addWidget(stopTime, 1, 0);
  stopGrid->addWidget(TimeStopShPicker, 1, 1);
  stopGrid->addWidget(CurrTimeSh2SpeedButton, 1, 2);
  stopGrid->addWidget(AlwaysStopShCheckBox, 2, 0, 1, 3);
  stopGrid->setColumnStretch(3, 1);
  auto* afterGrid = new QGridLayout(after);
  afterGrid->addWidget(ShutDownShCheckBox, 0, 0);
  afterGrid->addWidget(QuitShCheckBox, 0, 1);
  afterGrid->addWidget(HangUpShCheckBox, 1, 0);
  afterGrid->addWidget(SheduledUncheckFilesCheckBox, 1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(start);
  layout->addWidget(stop);
  layout->addWidget(after);
  layout->addStretch(1);

  connect(ShedulerWhenComboBox, &QComboBox::currentIndexChanged, this,
          [this] { ShedulerWhenComboBoxChange(); });
  for (QCheckBox* box : {StartShCheckBox, StopShCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateScheduleControls(); });
  connect(DateShPicker, &QDateEdit::dateChanged, this, [this] {
    if (!filling_) DateShPicker->setMinimumDate(Today());
  });
  connect(CurrDateShSpeedButton, &QPushButton::clicked, this,
          [this] { DateShPicker->setDate(Today()); });
  connect(CurrTimeSh1SpeedButton, &QPushButton::clicked, this,
          [this] { TimeStartShPicker->setTime(Now()); });
  connect(CurrTimeSh2SpeedButton, &QPushButton::clicked, this,
          [this] { TimeStopShPicker->setTime(Now()); });
}

void TSettingsDialog::CreateOtherPage(QWidget* page) {
  OtherPageControl = new QTabWidget(page);
  OtherPageControl->setObjectName("OtherPageControl");
  auto* interface = new QWidget(OtherPageControl);
  interface->setObjectName("InterfaceTabSheet");
  auto* http = new QWidget(OtherPageControl);
  http->setObjectName("HTTPTabSheet");
  OtherPageControl->addTab(interface, QString());
  OtherPageControl->addTab(http, QString());

  QGroupBox* windows = GroupBox(interface, "WindowsGroupBox");
  QGroupBox* events = GroupBox(interface, "EventsGroupBox");
  const struct {
    QCheckBox** Box;
    QGroupBox* Group;
    const char* Name;
    int Number;
    const char* BuiltIn;
  } boxes[] = {
      {&IShowAddDialogCheckBox, windows, "IShowAddDialogCheckBox", 15402,
       "Открывать окно добавления закачки"},
      {&ShowDownloadCompleteCheckBox, windows, "ShowDownloadCompleteCheckBox", 15403,
       "Открывать окно завершения закачки"},
      {&IShowProgressWindowOnBeginCheckBox, windows, "IShowProgressWindowOnBeginCheckBox", 15404,
       "Открывать информационное окно при старте закачки"},
      {&IAskWhenDeleteCheckBox, windows, "IAskWhenDeleteCheckBox", 15409,
       "Требовать подтверждение при удалении закачки"},
      {&IAddItemToBeginCheckBox, events, "IAddItemToBeginCheckBox", 15406,
       "Добавлять новые закачки в начало списка"},
      {&ISortByDateWhenAppStartCheckBox, events, "ISortByDateWhenAppStartCheckBox", 15407,
       "При открытии списка закачек сортировать по дате добавления "},
      {&IAutomaticallyDeleteDownloadedCheckBox, events, "IAutomaticallyDeleteDownloadedCheckBox",
       15408, "При выходе из программы автоматически удалять завершенные закачки"},
  };
  auto* windowsLayout = new QVBoxLayout(windows);
  auto* eventsLayout = new QVBoxLayout(events);
  for (const auto& b : boxes) {
    *b.Box = CheckBox(b.Group, b.Name, b.BuiltIn);
    Caption(*b.Box, lsOptionsForm, b.Number, b.BuiltIn);
    (b.Group == windows ? windowsLayout : eventsLayout)->addWidget(*b.Box);
  }
  Caption(windows, lsOptionsForm, 15401, "Окна", "g");
  Caption(events, lsOptionsForm, 15405, "События", "g");
  auto* interfaceLayout = new QVBoxLayout(interface);
  interfaceLayout->addWidget(windows);
  interfaceLayout->addWidget(events);
  interfaceLayout->addStretch(1);

  UserAgentComboBox = ComboBox(http, "UserAgentComboBox", false);
  for (const char* caption : kUserAgentCaptions)
    UserAgentComboBox->addItem(QString::fromUtf8(caption));
  QLabel* agent =
      Label(http, "UserAgentLabel", "Выдавать себя за (поле User-Agent):", UserAgentComboBox);
  UseHTTP1_1CheckBox =
      CheckBox(http, "UseHTTP1_1CheckBox", "Использовать HTTP версии 1.1 при подаче запроса");
  UseCookiesCheckBox = CheckBox(http, "UseCookiesCheckBox", "Использовать Cookies");
  UseReffererCheckBox = CheckBox(http, "UseReffererCheckBox",
                                 "Автоматически создавать поле Referer при его отсутствии");
  UseCheckLastModifiedCheckBox =
      CheckBox(http, "UseCheckLastModifiedCheckBox",
               "Перезапустить закачку при изменении даты (поле Last-Modified)");
  Caption(agent, lsOptionsForm, 15451, "Выдавать себя за (поле User-Agent):");
  Caption(UseHTTP1_1CheckBox, lsOptionsForm, 15452,
          "Использовать HTTP версии 1.1 при подаче запроса");
  Caption(UseCookiesCheckBox, lsOptionsForm, 15453, "Использовать Cookies");
  Caption(UseReffererCheckBox, lsOptionsForm, 15454,
          "Автоматически создавать поле Referer при его отсутствии");
  Caption(UseCheckLastModifiedCheckBox, lsOptionsForm, 15456,
          "Перезапустить закачку при изменении даты (поле Last-Modified)");
  auto* httpLayout = new QVBoxLayout(http);
  httpLayout->addWidget(agent);
  httpLayout->addWidget(UserAgentComboBox);
  httpLayout->addSpacing(8);
  httpLayout->addWidget(UseHTTP1_1CheckBox);
  httpLayout->addWidget(UseCookiesCheckBox);
  httpLayout->addWidget(UseReffererCheckBox);
  httpLayout->addWidget(UseCheckLastModifiedCheckBox);
  httpLayout->addStretch(1);

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(OtherPageControl);
}

// Every change the user makes enables Apply; filling the dialog does not.
void TSettingsDialog::ConnectChanges() {
  for (QCheckBox* box : PageControl->findChildren<QCheckBox*>())
    connect(box, &QCheckBox::toggled, this, &TSettingsDialog::Changed);
  for (QComboBox* box : PageControl->findChildren<QComboBox*>()) {
    connect(box, &QComboBox::currentIndexChanged, this, &TSettingsDialog::Changed);
    if (box->isEditable())
      connect(box, &QComboBox::editTextChanged, this, &TSettingsDialog::Changed);
  }
  for (QLineEdit* edit : PageControl->findChildren<QLineEdit*>()) {
    // The dial-up login has an Apply button of its own.
    if (edit == DialUpLoginEdit || edit == DialUpPasswordEdit) continue;
    connect(edit, &QLineEdit::textChanged, this, &TSettingsDialog::Changed);
  }
  connect(DownloadExtensionsMemo, &QPlainTextEdit::textChanged, this, &TSettingsDialog::Changed);
  for (QSpinBox* box : PageControl->findChildren<QSpinBox*>())
    connect(box, &QSpinBox::valueChanged, this, &TSettingsDialog::Changed);
  for (QDateTimeEdit* edit : PageControl->findChildren<QDateTimeEdit*>())
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, &TSettingsDialog::Changed);
  connect(DayShRxCheckListBox, &QListWidget::itemChanged, this, &TSettingsDialog::Changed);
}

void TSettingsDialog::Changed() {
  if (!filling_) ApplySpeedButton->setEnabled(true);
}

void TSettingsDialog::SetPage(int index) {
  if (index < 0 || index >= kPageCount) index = pgGeneral;
  PageList->setCurrentRow(index);
  PageControl->setCurrentIndex(index);
}

int TSettingsDialog::CurrentPage() const {
  return PageControl->currentIndex();
}

// ---------------------------------------------------------------------------------------
// Language

void TSettingsDialog::ApplyLanguage() {
  setWindowTitle(UiText(lsOptionsForm, 15000, "Настройки программы"));
  for (const TCaption& c : captions_) {
    QString text = CaptionText(c.Section, c.Number, c.BuiltIn);
    if (std::string_view(c.Around) == "g") text = QString(" ") + text + QString(" ");
    if (std::string_view(c.Around) == "s") text += QString(" ");
    if (auto* label = qobject_cast<QLabel*>(c.Target)) {
      label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(c.Target)) {
      button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(c.Target)) {
      group->setTitle(text);
    } else if (auto* page = qobject_cast<QWidget*>(c.Target)) {
      const int index = PageControl->indexOf(page);
      if (index >= 0) PageList->item(index)->setText(text);
      page->setAccessibleName(text);
    }
  }
  for (const THint& h : hints_) {
    const QString hint = UiText(h.Section, h.Number, h.BuiltIn);
    h.Target->setToolTip(hint);
    h.Target->setAccessibleDescription(hint);
  }
  OtherPageControl->setTabText(0, UiText(lsOptionsForm, 15400, "Интерфейс"));
  OtherPageControl->setTabText(1, UiText(lsOptionsForm, 15450, "Настройки HTTP"));
  const QString modes[3] = {UiText(lsOptionsForm, 15303, "Единоразово"),
                            UiText(lsOptionsForm, 15304, "По дням недели"),
                            UiText(lsOptionsForm, 15305, "Ежедневно")};
  for (int i = 0; i < 3; ++i)
    ShedulerWhenComboBox->setItemText(i, modes[i]);
  for (int i = 0; i < kDayCount; ++i)
    DayShRxCheckListBox->item(i)->setText(UiText(lsOptionsForm, 15311 + i, kDayNames[i]));
  if (TypeSpeedComboBox->count() > 0) {
    TypeSpeedComboBox->setItemText(0, "-= " + UiText(lsOptionsForm, 15058, "") + " =-");
    TypeSpeedComboBoxChange(false);
  }
  UserAgentComboBox->setItemText(0, kProgramTitle);
  UserAgentComboBox->setItemText(kUserAgentCount - 1,
                                 UiText(lsOptionsForm, 15455, kUserAgentCaptions[7]));
  SPListView->setHeaderLabels(
      {UiText(lsOptionsForm, 15252, "Хост/Сайт"), UiText(lsOptionsForm, 15253, "Пользователь"),
       UiText(lsOptionsForm, 15254, "Пароль"), UiText(lsOptionsForm, 15255, "Сохранять в папке")});
  // Controls whose caption is their group's title are named after it for screen readers.
  const std::pair<QWidget*, QGroupBox*> titled[] = {
      {TypeSpeedComboBox, ConnectionTypeGroupBox},
      {SaveToComboBox, DFolderGroupBox},
      {DownloadExtensionsMemo, AutoStartGroupBox},
      {SPListView, findChild<QGroupBox*>("SPGroupBox")},
  };
  for (const auto& [widget, group] : titled)
    widget->setAccessibleName(group->title().trimmed());
  FUIntervalComboBox->setAccessibleName(UseFastUpdateCheckBox->text().trimmed());
  DayShRxCheckListBox->setAccessibleName(UiText(lsOptionsForm, 15310, "Дни:"));
  PageList->setAccessibleName(windowTitle());
  ShedulerWhenComboBoxChange();
  // The page names of another language can be longer: the list grows to show them whole.
  PageList->setFixedWidth(PageList->sizeHintForColumn(0) + 2 * PageList->frameWidth() + 16);
}

// ---------------------------------------------------------------------------------------
// Connection types

void TSettingsDialog::LoadConnectionTypes() {
  const TConnectionTypes read = ::LoadConnectionTypes(programFolder_ + kConnectionTypesFile);
  ConnectionTypes_ = read.Types;
  const bool wasFilling = filling_;
  filling_ = true;
  TypeSpeedComboBox->clear();
  if (read.FileFound) {
    TypeSpeedComboBox->addItem("-= " + UiText(lsOptionsForm, 15058, "") + " =-");
    for (const TConnectionType& type : ConnectionTypes_)
      TypeSpeedComboBox->addItem(Q(type.TypeName));
  }
  filling_ = wasFilling;
  TypeSpeedComboBoxChange(false);
  // A broken file is the user's to mend: say which line, and offer the types read before it.
  if (!read.Error.empty()) {
    std::fprintf(stderr, "Tarvex: %s\n", read.Error.c_str());
    Message(miError, lsGeneralMessages, 13053, "OK", "OK", 30, read.Error);
  }
}

void TSettingsDialog::TypeSpeedComboBoxChange(bool byUser) {
  const int row = TypeSpeedComboBox->currentIndex();
  if (row <= 0 || row > static_cast<int>(ConnectionTypes_.size())) {
    SpeedLabel->setText(UiText(lsGeneralMessages, 13041, "Unknown"));
    return;
  }
  const TConnectionType& type = ConnectionTypes_[static_cast<std::size_t>(row - 1)];
  SpeedLabel->setText(Q(type.SpeedText));
  if (!byUser) return;
  SelectNumber(MaxSectionsComboBox, type.TypeSections);
  SelectNumber(MaxDownloadsComboBox, type.TypeDownloads);
  SelectNumber(MinSectionSizeComboBox, type.TypeMinSectionSize);
}

// ---------------------------------------------------------------------------------------
// Showing

int TSettingsDialog::ShowOptions(TProgramOptions& options, int pageIndex) {
  options_ = &options;
  SetPage(pageIndex);
  FillControls();
  ApplySpeedButton->setEnabled(false);
  return exec();
}

void TSettingsDialog::Detach() {
  options_ = nullptr;
}

void TSettingsDialog::FillControls() {
  const TProgramOptions& o = *options_;
  filling_ = true;
  const std::string temp = programFolder_ + "temp/";

  StartUpCheckBox->setChecked(o.LaunchOnStartup);
  URLMonitoringCheckBox->setChecked(o.URLClipboardMonitoring);
  IEIntegrCheckBox->setChecked(o.IEInt);
  DownloadExtensionsMemo->setPlainText(Q(o.DownloadExtensions));

  const bool barHelper = IsFile(BarHelper);
  ShowTVXBarCheckBox->setVisible(barHelper);
  ShowTVXBarCheckBox->setEnabled(barHelper);
  barState_ = barHelper && BarRegistered(Platform().Registry());
  ShowTVXBarCheckBox->setChecked(barState_);

  dialUpUnavailable_ = !Platform().DialUpAvailable();
  UseDialUPCheckBox->setEnabled(!dialUpUnavailable_);
  DialUpGroupBox->setEnabled(!dialUpUnavailable_);
  UseDialUPCheckBox->setChecked(!dialUpUnavailable_ && o.UseDialUp);
  NumberRedialSpinEdit->setValue(o.DialUpNumberRedials);
  PauseBetweenRedialSpinEdit->setValue(o.DialUpPauseBetweenRedial);
  DialUpNumberAttemptsNotLimitCheckBox->setChecked(o.DialUpUseNumberRedialsNotLimited);
  {
    const QSignalBlocker blocker(ConnectionComboBox);
    ConnectionComboBox->clear();  // the phone book may have changed since the last time
  }
  UpdateDialUpControls();
  TypeSpeedComboBox->setCurrentIndex(
      o.ConnectionType >= 0 && o.ConnectionType < TypeSpeedComboBox->count() ? o.ConnectionType
      : TypeSpeedComboBox->count() > 0                                       ? 0
                                                                             : -1);
  TypeSpeedComboBoxChange(false);

  LoadHistoryInto(SaveToComboBox, temp, kSaveToHistory);
  SaveToComboBox->setEditText(Q(o.DefaultSaveFolder));
  SelectNumber(MaxDownloadsComboBox, o.MaxNumberSimultaneouslyDownloads);
  SelectNumber(MaxSectionsComboBox, o.MaxNumberSections);
  SelectNumber(MaxErrorsComboBox, o.MaxNumberRestartAttempt);
  SelectNumber(AntiFreezeTimerIntervalComboBox, o.AntiFreezeTimerInterval);
  SelectNumber(AttemptPauseComboBox, o.AttemptPause);
  SelectNumber(MinSectionSizeComboBox, o.MinSectionSize);

  UseHTTPProxyCheckBox->setChecked(o.UseHTTPProxy);
  LoadHistoryInto(HTTPProxyServerComboBox, temp, kHTTPProxyHistory);
  HTTPProxyServerComboBox->setEditText(Q(o.HTTPProxyServer));
  HTTPProxyPortEdit->setText(PortText(o.HTTPProxyPort));
  HTTPProxyUserEdit->setText(Q(o.HTTPProxyUser));
  HTTPProxyPasswordEdit->setText(Q(o.HTTPProxyPassword));
  UseFTPProxyCheckBox->setChecked(o.UseFTPProxy);
  LoadHistoryInto(FTPProxyServerComboBox, temp, kFTPProxyHistory);
  FTPProxyServerComboBox->setEditText(Q(o.FTPProxyServer));
  FTPProxyPortEdit->setText(PortText(o.FTPProxyPort));
  FTPProxyUserEdit->setText(Q(o.FTPProxyUser));
  FTPProxyPasswordEdit->setText(Q(o.FTPProxyPassword));
  UseFTPPasvModeCheckBox->setChecked(o.UseFTPPASVMode);
  UpdateProxyControls();

  AutoHangUpCheckBox->setChecked(o.AutoHangUp);
  AutoShutDownCheckBox->setChecked(o.AutoShutDown);
  AntiVirusCheckBox->setChecked(o.UseAntivirusCheckingWhenDownload);
  LoadHistoryInto(AntivirusFileNameComboBox, temp, kScannerHistory);
  AntivirusFileNameComboBox->setEditText(Q(o.AntivirusFileName));
  AntiVirusParametersEdit->setText(Q(o.AntivirusFileNameParameters));
  UseFastUpdateCheckBox->setChecked(o.UseAutoFU);
  FUIntervalComboBox->setEnabled(o.UseAutoFU);
  SelectNumber(FUIntervalComboBox, o.FUInterval);
  // The scanner this computer has is offered where none is set yet.
  const std::string suggested = [this] {
    for (const std::string& name : SuggestedScanners) {
      const QString found = QStandardPaths::findExecutable(Q(name));
      if (!found.isEmpty()) return S(found);
    }
    return std::string();
  }();
  AntivirusFileNameComboBox->lineEdit()->setPlaceholderText(Q(suggested));

  StartShCheckBox->setChecked(o.UseStartShedule);
  ShedulerWhenComboBox->setCurrentIndex(o.SheduleMode >= 0 && o.SheduleMode <= 2 ? o.SheduleMode
                                                                                 : 0);
  DateShPicker->setMinimumDate(QDate(1900, 1, 1));
  DateShPicker->setDate(DateOf(o.SheduleDate));
  for (int i = 0; i < kDayCount; ++i) {
    const bool ticked = o.SheduleDays.find(static_cast<char>('1' + i)) != std::string::npos;
    DayShRxCheckListBox->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
  TimeStartShPicker->setTime(TimeOf(o.SheduleStartTime));
  StopShCheckBox->setChecked(o.UseStopShedule);
  TimeStopShPicker->setTime(TimeOf(o.SheduleStopTime));
  AlwaysStopShCheckBox->setChecked(o.ShedulerAlwaysStop);
  ShutDownShCheckBox->setChecked(o.SheduledShutDown);
  QuitShCheckBox->setChecked(o.SheduledQuit);
  HangUpShCheckBox->setChecked(o.SheduledHangUp && !dialUpUnavailable_);
  SheduledUncheckFilesCheckBox->setChecked(o.SheduledUncheckFiles);
  ShedulerWhenComboBoxChange();
  UpdateScheduleControls();

  IShowAddDialogCheckBox->setChecked(o.IShowAddDialog);
  ShowDownloadCompleteCheckBox->setChecked(o.ShowDownloadCompleteDialog);
  IShowProgressWindowOnBeginCheckBox->setChecked(o.IShowProgressWindowOnBegin);
  IAskWhenDeleteCheckBox->setChecked(o.IAskWhenDelete);
  IAddItemToBeginCheckBox->setChecked(o.IAddItemToBegin);
  ISortByDateWhenAppStartCheckBox->setChecked(o.ISortByDateWhenAppStart);
  IAutomaticallyDeleteDownloadedCheckBox->setChecked(o.IAutomaticallyDeleteDownloaded);
  UserAgentComboBox->setCurrentIndex(
      o.UserAgentIndex >= 0 && o.UserAgentIndex < kUserAgentCount ? o.UserAgentIndex : 0);
  UseHTTP1_1CheckBox->setChecked(o.HTTPVer == "HTTP/1.1");
  UseCookiesCheckBox->setChecked(o.UseCookies);
  UseReffererCheckBox->setChecked(o.UseAutoRefferer);
  UseCheckLastModifiedCheckBox->setChecked(o.UseCheckLastModified);

  RefreshSiteList();
  filling_ = false;
}

// ---------------------------------------------------------------------------------------
// Applying

bool TSettingsDialog::Validate() {
  auto refuse = [this](int page, QWidget* control, int section, int number) {
    SetPage(page);
    control->setFocus();
    Message(miError, lsGeneralMessages, 13053, "OK", "OK", 30, Text(section, number));
    return false;
  };
  for (QLineEdit* port : {HTTPProxyPortEdit, FTPProxyPortEdit}) {
    if (!ParsePort(Trimmed(port->text()))) return refuse(pgProxy, port, lsOptionsForm, 15159);
  }
  // Downloads are saved below this folder whatever the current folder is: only an absolute
  // path names the same place every time.
  const std::string folder = Trimmed(SaveToComboBox->currentText());
  if (!folder.empty() && folder.front() != '/')
    return refuse(pgDownloads, SaveToComboBox, lsUserMessages, 14112);
  return true;
}

bool TSettingsDialog::ApplyOptions() {
  if (options_ == nullptr) return false;
  if (!Validate()) return false;
  TProgramOptions& o = *options_;
  bool result = true;

  const bool startUp = StartUpCheckBox->isChecked();
  if (startUp != o.LaunchOnStartup) {
    o.LaunchOnStartup = startUp;
    mainForm_->SetAutoStart(startUp);
  }
  o.URLClipboardMonitoring = URLMonitoringCheckBox->isChecked();
  mainForm_->SetClipboardMonitoring(o.URLClipboardMonitoring);
  o.IEInt = IEIntegrCheckBox->isChecked();

  const bool bar = ShowTVXBarCheckBox->isChecked();
  if (ShowTVXBarCheckBox->isEnabled() && bar != barState_) {
    Platform().StartProgram(BarHelper, {bar ? kBarRegisterArgument : kBarUnregisterArgument});
    barState_ = bar;
  }

  // One line of text: the browser add-on and the clipboard read it word by word.
  o.DownloadExtensions = Trimmed(DownloadExtensionsMemo->toPlainText().simplified());
  o.ConnectionType = std::max(0, TypeSpeedComboBox->currentIndex());

  o.UseDialUp = UseDialUPCheckBox->isChecked();
  if (ConnectionComboBox->currentIndex() < 0)
    o.UseDialUp = false;
  else
    o.DialUpConnectionName = S(ConnectionComboBox->currentText());
  o.DialUpNumberRedials = NumberRedialSpinEdit->value();
  o.DialUpPauseBetweenRedial = PauseBetweenRedialSpinEdit->value();
  o.DialUpUseNumberRedialsNotLimited = DialUpNumberAttemptsNotLimitCheckBox->isChecked();

  o.MaxNumberSections = ChosenNumber(MaxSectionsComboBox);
  o.MaxNumberSimultaneouslyDownloads = ChosenNumber(MaxDownloadsComboBox);
  o.MinSectionSize = ChosenNumber(MinSectionSizeComboBox);
  o.AntiFreezeTimerInterval = ChosenNumber(AntiFreezeTimerIntervalComboBox);
  o.MaxNumberRestartAttempt = ChosenNumber(MaxErrorsComboBox);
  o.AttemptPause = ChosenNumber(AttemptPauseComboBox);

  o.DefaultSaveFolder = Trimmed(SaveToComboBox->currentText());
  o.ShowDownloadCompleteDialog = ShowDownloadCompleteCheckBox->isChecked();

  o.UseHTTPProxy = UseHTTPProxyCheckBox->isChecked();
  o.HTTPProxyServer = Trimmed(HTTPProxyServerComboBox->currentText());
  o.HTTPProxyPort = ParsePort(Trimmed(HTTPProxyPortEdit->text())).value_or(kDefaultProxyPort);
  o.HTTPProxyUser = S(HTTPProxyUserEdit->text());
  o.HTTPProxyPassword = S(HTTPProxyPasswordEdit->text());
  o.UseFTPProxy = UseFTPProxyCheckBox->isChecked();
  o.FTPProxyServer = Trimmed(FTPProxyServerComboBox->currentText());
  o.FTPProxyPort = ParsePort(Trimmed(FTPProxyPortEdit->text())).value_or(kDefaultProxyPort);
  o.FTPProxyUser = S(FTPProxyUserEdit->text());
  o.FTPProxyPassword = S(FTPProxyPasswordEdit->text());

  o.UseFTPPASVMode = UseFTPPasvModeCheckBox->isChecked();
  o.AutoHangUp = AutoHangUpCheckBox->isChecked();
  o.AutoShutDown = AutoShutDownCheckBox->isChecked();

  const std::string scanner = Trimmed(AntivirusFileNameComboBox->currentText());
  if (AntiVirusCheckBox->isChecked() && scanner.empty()) {
    Message(miInformation, lsUserMessages, 14072, "OK", "OK", 90, Text(lsUserMessages, 14073));
    AntiVirusCheckBox->setChecked(false);
    result = false;
  }
  o.UseAntivirusCheckingWhenDownload = AntiVirusCheckBox->isChecked();
  if (!scanner.empty() && !IsFile(scanner)) {
    SetPage(pgAutomation);
    Message(miError, lsUserMessages, 14074, "OK", "OK", 60,
            FillPlaceholders(Text(lsUserMessages, 14075), scanner));
    result = false;
  } else {
    o.AntivirusFileName = scanner;
    if (AntiVirusParametersEdit->text().trimmed().isEmpty())
      AntiVirusParametersEdit->setText(kFileNamePlaceholder);
  }
  o.AntivirusFileNameParameters = S(AntiVirusParametersEdit->text());

  o.UseAutoFU = UseFastUpdateCheckBox->isChecked();
  o.FUInterval = ChosenNumber(FUIntervalComboBox);

  o.UseStartShedule = StartShCheckBox->isChecked();
  o.SheduleMode = std::max(0, ShedulerWhenComboBox->currentIndex());
  o.SheduleStartTime = TimeOfDay(TimeStartShPicker->time());
  o.SheduleDays.clear();
  for (int i = 0; i < kDayCount; ++i) {
    if (DayShRxCheckListBox->item(i)->checkState() == Qt::Checked)
      o.SheduleDays += static_cast<char>('1' + i);
  }
  o.SheduleDate = DayNumberOf(DateShPicker->date());
  if (o.SheduleMode == 1 && o.SheduleDays.empty()) {
    o.UseStartShedule = false;
    StartShCheckBox->setChecked(false);
  }
  // Compared in whole seconds: the picker has no finer steps, and sums of day fractions
  // made two ways may differ in their last bit.
  const long long startSecond = std::llround((o.SheduleDate + o.SheduleStartTime) * kSecondsPerDay);
  const auto nowSecond = static_cast<long long>(std::floor(Platform().Now() * kSecondsPerDay));
  if (o.UseStartShedule && o.SheduleMode == 0 && startSecond <= nowSecond) {
    o.UseStartShedule = false;
    StartShCheckBox->setChecked(false);
    const QString when = QLocale().toString(DateShPicker->date(), QLocale::ShortFormat) + ' ' +
                         TimeStartShPicker->time().toString("HH:mm:ss");
    Message(miError, lsUserMessages, 14076, "OK", "OK", 30,
            FillPlaceholders(Text(lsUserMessages, 14077), S(when)));
    result = false;
  }
  o.UseStopShedule = StopShCheckBox->isChecked();
  o.SheduleStopTime = TimeOfDay(TimeStopShPicker->time());
  o.ShedulerAlwaysStop = AlwaysStopShCheckBox->isChecked();
  o.SheduledShutDown = ShutDownShCheckBox->isChecked();
  o.SheduledHangUp = HangUpShCheckBox->isChecked();
  o.SheduledQuit = QuitShCheckBox->isChecked();
  o.SheduledUncheckFiles = SheduledUncheckFilesCheckBox->isChecked();
  mainForm_->ArmScheduler();

  o.IShowAddDialog = IShowAddDialogCheckBox->isChecked();
  o.IShowProgressWindowOnBegin = IShowProgressWindowOnBeginCheckBox->isChecked();
  o.IAskWhenDelete = IAskWhenDeleteCheckBox->isChecked();
  o.IAddItemToBegin = IAddItemToBeginCheckBox->isChecked();
  o.ISortByDateWhenAppStart = ISortByDateWhenAppStartCheckBox->isChecked();
  o.IAutomaticallyDeleteDownloaded = IAutomaticallyDeleteDownloadedCheckBox->isChecked();
  o.UserAgentIndex = std::max(0, UserAgentComboBox->currentIndex());
  o.HTTPVer = UseHTTP1_1CheckBox->isChecked() ? "HTTP/1.1" : "HTTP/1.0";
  o.UseAutoRefferer = UseReffererCheckBox->isChecked();
  o.UseCookies = UseCookiesCheckBox->isChecked();
  o.UseCheckLastModified = UseCheckLastModifiedCheckBox->isChecked();

  o.Save();
  mainForm_->OptionsApplied();
  SaveHistories();
  return result;
}

void TSettingsDialog::SaveHistories() {
  const std::string temp = programFolder_ + "temp/";
  const std::pair<QComboBox*, const char*> histories[] = {
      {AntivirusFileNameComboBox, kScannerHistory},
      {HTTPProxyServerComboBox, kHTTPProxyHistory},
      {FTPProxyServerComboBox, kFTPProxyHistory},
  };
  for (const auto& [box, name] : histories) {
    const std::string entry = Trimmed(box->currentText());
    if (entry.empty()) continue;
    SaveHistory(temp, name, entry, kHistoryLimit);
    const bool wasFilling = filling_;
    filling_ = true;
    LoadHistoryInto(box, temp, name);
    box->setEditText(Q(entry));
    filling_ = wasFilling;
  }
}

// ---------------------------------------------------------------------------------------
// Dial-up

void TSettingsDialog::UpdateDialUpControls() {
  const bool on =
      UseDialUPCheckBox->isChecked() && UseDialUPCheckBox->isEnabled() && !dialUpUnavailable_;
  ConnectionComboBox->setEnabled(on);
  if (on && ConnectionComboBox->count() == 0) {
    mainForm_->InitDialUp();
    const QSignalBlocker blocker(ConnectionComboBox);
    for (const std::string& entry : DialUpEntries ? DialUpEntries() : std::vector<std::string>())
      ConnectionComboBox->addItem(Q(entry));
    const int stored =
        options_ != nullptr ? ConnectionComboBox->findText(Q(options_->DialUpConnectionName)) : -1;
    ConnectionComboBox->setCurrentIndex(stored >= 0 ? stored : 0);
  }
  ConnectionComboBoxChange();
}

void TSettingsDialog::ConnectionComboBoxChange() {
  const bool on =
      UseDialUPCheckBox->isChecked() && UseDialUPCheckBox->isEnabled() && !dialUpUnavailable_;
  const bool chosen = on && ConnectionComboBox->currentIndex() >= 0;
  for (QWidget* w : std::initializer_list<QWidget*>{
           DialUpUserLabel, DialUpLoginEdit, DialUpPasswordLabel, DialUpPasswordEdit,
           NumberRedialLabel, DialUpNumberAttemptsNotLimitCheckBox, PauseBetweenRedialLabel,
           PauseBetweenRedialSpinEdit, SecLabel})
    w->setEnabled(chosen);
  NumberRedialSpinEdit->setEnabled(chosen && !DialUpNumberAttemptsNotLimitCheckBox->isChecked());
  std::string user, password;
  if (chosen && GetDialParams) GetDialParams(S(ConnectionComboBox->currentText()), user, password);
  DialUpLoginEdit->setText(Q(user));
  DialUpPasswordEdit->setText(Q(password));
  DialUpApplySpeedButton->setEnabled(false);
}

void TSettingsDialog::DialUpApplySpeedButtonClick() {
  if (!SetDialParams || ConnectionComboBox->currentIndex() < 0) return;
  if (SetDialParams(S(ConnectionComboBox->currentText()), S(DialUpLoginEdit->text()),
                    S(DialUpPasswordEdit->text())))
    DialUpApplySpeedButton->setEnabled(false);
}

// ---------------------------------------------------------------------------------------
// Proxies, automation, folders

void TSettingsDialog::UpdateProxyControls() {
  const std::pair<QCheckBox*, std::vector<QWidget*>> proxies[] = {
      {UseHTTPProxyCheckBox,
       {HTTPProxyServerComboBox, HTTPProxyPortEdit, HTTPProxyUserEdit, HTTPProxyPasswordEdit}},
      {UseFTPProxyCheckBox,
       {FTPProxyServerComboBox, FTPProxyPortEdit, FTPProxyUserEdit, FTPProxyPasswordEdit}},
  };
  for (const auto& [use, fields] : proxies) {
    for (QWidget* field : fields)
      field->setEnabled(use->isChecked());
  }
}

void TSettingsDialog::AutoHangUpCheckBoxClick() {
  if (!AutoHangUpCheckBox->isChecked() || Platform().DialUpAvailable()) return;
  AutoHangUpCheckBox->setChecked(false);
  Message(miInformation, lsGeneralMessages, 13051, "OK", "OK", 30, Text(lsUserMessages, 14066));
}

void TSettingsDialog::AntiVirusCheckBoxClick() {
  if (!AntiVirusCheckBox->isChecked() || !AntivirusFileNameComboBox->currentText().isEmpty())
    return;
  const QString suggested = AntivirusFileNameComboBox->lineEdit()->placeholderText();
  if (suggested.isEmpty()) return;
  const int answer = Message(miQuestion, lsUserMessages, 14072, "YES", "YES NO", 30,
                             FillPlaceholders(Text(lsOptionsForm, 15210), S(suggested)));
  if (answer == mrYes) AntivirusFileNameComboBox->setEditText(suggested);
}

void TSettingsDialog::FindAVPathSpeedButtonClick() {
  const std::string current = Trimmed(AntivirusFileNameComboBox->currentText());
  const QString folder =
      current.empty() ? QString("/usr/bin") : QFileInfo(Q(current)).absolutePath();
  const QString chosen = ChooseScanner ? ChooseScanner(folder) : QString();
  if (chosen.isEmpty()) return;
  AntivirusFileNameComboBox->setEditText(chosen);
}

void TSettingsDialog::AntivirusFileNameComboBoxChange() {
  if (AntiVirusParametersEdit->text().isEmpty())
    AntiVirusParametersEdit->setText(kFileNamePlaceholder);
  const std::string known = KnownScannerParameters(S(AntivirusFileNameComboBox->currentText()));
  if (!known.empty()) AntiVirusParametersEdit->setText(Q(known));
}

void TSettingsDialog::ChangeDirSpeedButtonClick() {
  if (!ChooseFolder) return;
  const QString folder = ChooseFolder(UiText(lsUserMessages, 14078), SaveToComboBox->currentText());
  if (folder.isEmpty()) return;
  SaveToComboBox->setEditText(folder);
}

// ---------------------------------------------------------------------------------------
// Schedule

void TSettingsDialog::ShedulerWhenComboBoxChange() {
  const int mode = ShedulerWhenComboBox->currentIndex();
  DateShPicker->setVisible(mode == 0);
  CurrDateShSpeedButton->setVisible(mode == 0);
  DayShRxCheckListBox->setVisible(mode == 1);
  DayShLabel->setVisible(mode == 0 || mode == 1);
  DayShLabel->setText(mode == 1 ? UiText(lsOptionsForm, 15310, "Дни:")
                                : UiText(lsOptionsForm, 15309, "Дата:"));
}

void TSettingsDialog::UpdateScheduleControls() {
  const bool start = StartShCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ShedulerWhenComboBox, TimeStartShPicker,
                                                    CurrDateShSpeedButton, CurrTimeSh1SpeedButton,
                                                    DayShRxCheckListBox, DateShPicker})
    w->setEnabled(start);
  const bool stop = StopShCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{TimeStopShPicker, CurrTimeSh2SpeedButton,
                                                    AlwaysStopShCheckBox})
    w->setEnabled(stop);
  for (QWidget* w : std::initializer_list<QWidget*>{ShutDownShCheckBox, QuitShCheckBox,
                                                    SheduledUncheckFilesCheckBox})
    w->setEnabled(start || stop);
  HangUpShCheckBox->setEnabled((start || stop) && !dialUpUnavailable_);
}

// ---------------------------------------------------------------------------------------
// Sites

void TSettingsDialog::RefreshSiteList() {
  SPListView->clear();
  TSitePasswordList* sites = mainForm_->SiteList();
  if (sites != nullptr) {
    for (int i = 0; i < sites->SiteCount(); ++i) {
      const TSitePassword* site = sites->GetSiteAt(i);
      auto* row = new QTreeWidgetItem(SPListView);
      row->setText(0, Q(site->Site));
      row->setText(1, Q(site->User));
      row->setText(2, site->Password.empty() ? QString() : QString("*****"));
      row->setText(3, Q(site->SaveTo));
    }
  }
  const int key = sites != nullptr ? sites->SortKey : 0;
  const int column = std::abs(key) == 1 ? 0 : std::abs(key) == 2 ? 1 : std::abs(key) == 4 ? 3 : -1;
  SPListView->header()->setSortIndicatorShown(column >= 0);
  if (column >= 0)
    SPListView->header()->setSortIndicator(column,
                                           key < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  UpdateSiteButtons();
}

void TSettingsDialog::UpdateSiteButtons() {
  const bool selected = !SPListView->selectedItems().isEmpty();
  AddSPSpeedButton->setEnabled(static_cast<bool>(ShowSite) && mainForm_->SiteList() != nullptr);
  EditSPSpeedButton->setEnabled(selected && static_cast<bool>(ShowSite));
  DeleteSPSpeedButton->setEnabled(selected);
}

void TSettingsDialog::AddSite() {
  if (!ShowSite) return;
  ShowSite(nullptr);
  RefreshSiteList();
}

void TSettingsDialog::EditSite() {
  TSitePasswordList* sites = mainForm_->SiteList();
  QTreeWidgetItem* row = SPListView->currentItem();
  if (!ShowSite || sites == nullptr || row == nullptr) return;
  TSitePassword* site = sites->GetSiteAt(SPListView->indexOfTopLevelItem(row));
  if (site == nullptr) return;
  ShowSite(site);
  RefreshSiteList();
}

void TSettingsDialog::DeleteSite() {
  TSitePasswordList* sites = mainForm_->SiteList();
  QTreeWidgetItem* row = SPListView->currentItem();
  if (sites == nullptr || row == nullptr) return;
  const int index = SPListView->indexOfTopLevelItem(row);
  const TSitePassword* site = sites->GetSiteAt(index);
  if (site == nullptr) return;
  const int answer = Message(miQuestion, lsGeneralMessages, 13054, "YES", "YES NO", 60,
                             FillPlaceholders(Text(lsUserMessages, 14079), site->Site));
  if (answer == mrYes) sites->DeleteSite(index);
  RefreshSiteList();
}

void TSettingsDialog::SiteHeaderClicked(int column) {
  TSitePasswordList* sites = mainForm_->SiteList();
  if (sites == nullptr || column == 2) return;  // passwords are not sorted by
  sites->SortSites(column);
  RefreshSiteList();
}

// ---------------------------------------------------------------------------------------

void TSettingsDialog::HelpSpeedButtonClick() {
  // The help opens where it describes the page the user is looking at.
  Platform().OpenDocument(
      HelpTopicTarget(programFolder_, SettingsHelpTopic(PageControl->currentIndex())));
}
