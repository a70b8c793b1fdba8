/*
 * Builds the modal settings dialog: a list of page names beside a stack of eight pages, all
 * sharing one TSettingsContext that carries the program folder, the host callbacks, the dialog
 * itself as hooks and the options being edited. ShowOptions points the context at the options,
 * fills every page with Filling set so the fill does not enable Apply, and runs the dialog. Ok and
 * Apply go through ApplyOptions: pages are validated in a fixed order up to the first refusal,
 * then every page saves, the options are written, the host is told and the input histories are
 * stored last.
 */
#include "gui/settings/SettingsDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

#include "app/AutoStart.h"
#include "app/BrowserBar.h"
#include "base/History.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "downloads/MainWindow.h"
#include "downloads/ProgramOptions.h"
#include "gui/UiText.h"
#include "gui/settings/AutomationPage.h"
#include "gui/settings/ConnectionPage.h"
#include "gui/settings/DownloadsPage.h"
#include "gui/settings/GeneralPage.h"
#include "gui/settings/OtherPage.h"
#include "gui/settings/ProxyPage.h"
#include "gui/settings/SchedulePage.h"
#include "gui/settings/SettingsControls.h"
#include "gui/settings/SitesPage.h"

namespace fs = std::filesystem;

namespace {

// The page list's entries, in page order.
struct TPageEntry {
  int Number;
  const char* BuiltIn;
  const char* Icon;
};
// Indexed by page number, so its order must match pages_ and the TPage values; the constructor
// takes the icon, ApplyLanguage the text number and built-in name.
const TPageEntry kPageEntries[TSettingsDialog::kPageCount] = {
    {15010, "Общие", "preferences-system"},     {15050, "Соединение", "network-wired"},
    {15100, "Закачки", "folder-download"},      {15150, "Настройки прокси", "network-server"},
    {15200, "Автоматизация", "system-run"},     {15250, "Менеджер сайтов", "network-workgroup"},
    {15300, "Расписание", "x-office-calendar"}, {15350, "Другие", "preferences-other"},
};

// A button with its text number in the general messages section, for relabelling in ApplyLanguage.
struct TButtonCaption {
  QPushButton* Button;
  int Number;
  const char* BuiltIn;
};

}  // namespace

TSettingsDialog::TSettingsDialog(QWidget* parent, const std::string& programFolder,
                                 TSettingsHost host)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  context_.ProgramFolder = programFolder;
  context_.Host = std::move(host);
  // The dialog is its own hooks object; the defaults set just below are what pages reach through
  // context_.Hooks, and any of them may be replaced later.
  context_.Hooks = this;
  setObjectName("OptionsForm");
  setModal(true);
  ChooseFolder = [this](const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(this, caption, folder);
  };
  ChooseScanner = [this](const QString& folder) {
    return QFileDialog::getOpenFileName(this, QString(), folder, "Programs (*)");
  };
  // The helper program is looked for beside the running program's own file.
  BarHelper = (fs::path(ProgramFilePath()).parent_path() / kBarRegisterProgram).string();
  DialUpEntries = [] { return Platform().DialUpEntries(); };

  PageList = new QListWidget(this);
  PageList->setObjectName("PageList");
  PageList->setIconSize(QSize(24, 24));
  PageList->setSpacing(1);
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  generalPage_ = new TGeneralPage(context_, PageControl);
  connectionPage_ = new TConnectionPage(context_, PageControl);
  downloadsPage_ = new TDownloadsPage(context_, PageControl);
  proxyPage_ = new TProxyPage(context_, PageControl);
  automationPage_ = new TAutomationPage(context_, PageControl);
  sitesPage_ = new TSitesPage(context_, PageControl);
  schedulePage_ = new TSchedulePage(context_, PageControl);
  otherPage_ = new TOtherPage(context_, PageControl);
  // Row i of PageList, widget i of PageControl and pages_[i] are the same page, and that index is
  // the one SetPage, the TPage values and the help use.
  pages_ = {generalPage_,    connectionPage_, downloadsPage_, proxyPage_,
            automationPage_, sitesPage_,      schedulePage_,  otherPage_};
  for (int i = 0; i < kPageCount; ++i) {
    TSettingsPage* page = pages_[static_cast<std::size_t>(i)];
    PageControl->addWidget(page);
    auto* item = new QListWidgetItem(QIcon::fromTheme(kPageEntries[i].Icon), QString(), PageList);
    // Each row is 30 pixels high and keeps the width its text asks for.
    item->setSizeHint(QSize(item->sizeHint().width(), 30));
    // Every change the user makes enables Apply; filling the dialog does not.
    connect(page, &TSettingsPage::Changed, this, &TSettingsDialog::Changed);
    // The lambda captures the page's own index, so a page can ask to be shown without knowing
    // where it sits.
    connect(page, &TSettingsPage::ShowRequested, this, [this, i] { SetPage(i); });
  }
  // A type chosen on the connection page reaches the downloads page directly.
  connect(connectionPage_, &TConnectionPage::TypeChosen, downloadsPage_,
          &TDownloadsPage::UseConnectionType);

  OkSpeedButton = Button(this, "OkSpeedButton", "Ok");
  ApplySpeedButton = Button(this, "ApplySpeedButton", "Применить");
  HelpSpeedButton = Button(this, "HelpSpeedButton", "Помощь");
  CancelSpeedButton = Button(this, "CancelSpeedButton", "Отмена");
  OkSpeedButton->setDefault(true);
  HelpSpeedButton->setIcon(QIcon::fromTheme("help-contents"));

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
  // The dialog closes only when ApplyOptions returns true; a refused value or a page's false Save
  // leaves it open.
  connect(OkSpeedButton, &QPushButton::clicked, this, [this] {
    if (ApplyOptions()) accept();
  });
  connect(ApplySpeedButton, &QPushButton::clicked, this, [this] {
    ApplyOptions();
    // Apply is greyed after each press, whatever ApplyOptions returned; the next user change
    // enables it again.
    ApplySpeedButton->setEnabled(false);
  });
  connect(CancelSpeedButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpSpeedButton, &QPushButton::clicked, this, [this] { HelpSpeedButtonClick(); });

  // Runs after the pages and list rows exist, since ApplyLanguage indexes PageList items and
  // pages_ by page number.
  ApplyLanguage();
  LoadConnectionTypes();
  PageList->setCurrentRow(0);
}

TSettingsDialog::~TSettingsDialog() = default;

void TSettingsDialog::Changed() {
  // Signals raised while the pages are being filled are not the user's, so Apply stays off.
  if (!context_.Filling) ApplySpeedButton->setEnabled(true);
}

void TSettingsDialog::SetPage(int index) {
  // An out-of-range index falls back to the first page, so ShowOptions(options, 9) opens General.
  // Both widgets are set, though the row change alone would also move the stack.
  if (index < 0 || index >= kPageCount) index = pgGeneral;
  PageList->setCurrentRow(index);
  PageControl->setCurrentIndex(index);
}

int TSettingsDialog::CurrentPage() const {
  return PageControl->currentIndex();
}

const std::vector<TConnectionType>& TSettingsDialog::ConnectionTypes() const {
  return connectionPage_->ConnectionTypes();
}

void TSettingsDialog::LoadConnectionTypes() {
  connectionPage_->LoadConnectionTypes();
}

void TSettingsDialog::RefreshSiteList() {
  sitesPage_->RefreshSiteList();
}

void TSettingsDialog::ApplyLanguage() {
  setWindowTitle(UiText(lsOptionsForm, 15000, "Настройки программы"));
  for (int i = 0; i < kPageCount; ++i) {
    const QString text =
        CaptionText(lsOptionsForm, kPageEntries[i].Number, kPageEntries[i].BuiltIn);
    PageList->item(i)->setText(text);
    pages_[static_cast<std::size_t>(i)]->setAccessibleName(text);
  }
  const TButtonCaption buttons[] = {
      {OkSpeedButton, 13011, "Ok"},
      {ApplySpeedButton, 13015, "Применить"},
      {HelpSpeedButton, 13016, "Помощь"},
      {CancelSpeedButton, 13014, "Отмена"},
  };
  for (const TButtonCaption& b : buttons)
    b.Button->setText(CaptionText(lsGeneralMessages, b.Number, b.BuiltIn));
  for (TSettingsPage* page : pages_)
    page->ApplyLanguage();
  PageList->setAccessibleName(windowTitle());
  // The page names of another language can be longer: the list grows to show them whole.
  PageList->setFixedWidth(PageList->sizeHintForColumn(0) + 2 * PageList->frameWidth() + 16);
}

// ---------------------------------------------------------------------------------------
// Showing and applying

int TSettingsDialog::ShowOptions(TProgramOptions& options, int pageIndex) {
  // Options must be set before FillControls, which dereferences it for every page's Load.
  context_.Options = &options;
  SetPage(pageIndex);
  FillControls();
  ApplySpeedButton->setEnabled(false);
  return exec();
}

void TSettingsDialog::Detach() {
  context_.Options = nullptr;
}

void TSettingsDialog::FillControls() {
  context_.Filling = true;
  // Dial-up availability is read again on each show, before the pages load, so their Load can
  // consult it.
  context_.DialUpUnavailable = !Platform().DialUpAvailable();
  for (TSettingsPage* page : pages_)
    page->Load(*context_.Options);
  context_.Filling = false;
}

bool TSettingsDialog::Validate() {
  // The proxy ports are checked before the save folder, so that the same value is refused
  // first as it always was.
  const std::pair<int, TSettingsPage*> checked[] = {
      {pgProxy, proxyPage_},           {pgGeneral, generalPage_},
      {pgConnection, connectionPage_}, {pgDownloads, downloadsPage_},
      {pgAutomation, automationPage_}, {pgSites, sitesPage_},
      {pgSchedule, schedulePage_},     {pgOther, otherPage_},
  };
  // The first refusal wins: its page is shown, its control focused and the rule's text shown in an
  // error box; later pages are not checked.
  for (const auto& [index, page] : checked) {
    const std::optional<TSettingsPage::TRefusal> refusal = page->Validate();
    if (!refusal) continue;
    SetPage(index);
    refusal->Control->setFocus();
    Message(miError, lsGeneralMessages, 13053, "OK", "OK", 30,
            Text(refusal->Verdict.Section, refusal->Verdict.Number));
    return false;
  }
  return true;
}

bool TSettingsDialog::ApplyOptions() {
  // After Detach nothing is stored and Ok keeps the dialog open.
  if (context_.Options == nullptr) return false;
  if (!Validate()) return false;
  TProgramOptions& o = *context_.Options;
  bool result = true;
  // Every page saves even after one returns false; the result is false if any did.
  for (TSettingsPage* page : pages_) {
    if (!page->Save(o)) result = false;
  }
  // The options are written once, after every page has stored; histories follow, and only after a
  // successful validation.
  o.Save();
  if (context_.Host.OptionsApplied) context_.Host.OptionsApplied();
  for (TSettingsPage* page : pages_)
    page->SaveHistories();
  return result;
}

void TSettingsDialog::HelpSpeedButtonClick() {
  // The help opens where it describes the page the user is looking at.
  if (context_.Host.ShowHelp) context_.Host.ShowHelp(PageControl->currentIndex());
}
