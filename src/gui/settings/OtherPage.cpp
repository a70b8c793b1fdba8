/*
 * Builds the two-tab page of interface and HTTP options and moves values between TProgramOptions
 * and its controls. The constructor creates every control with its built-in text, passes each to
 * Caption with a text number, lays everything out and calls WatchChanges last. ApplyLanguage runs
 * the base pass and then sets the two tab titles and the first and last user-agent rows itself.
 * Load copies options into the controls and Save copies them back. Both clamp the user-agent
 * index, and Save never refuses.
 */
#include "gui/settings/OtherPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

namespace {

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

}  // namespace

// The check boxes come from the table below, so a new box needs one table row plus its member. The
// row's Group field picks both the parent and the layout that takes the box.
TOtherPage::TOtherPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "OtherTabSheet", parent) {
  OtherPageControl = new QTabWidget(this);
  OtherPageControl->setObjectName("OtherPageControl");
  auto* interface = new QWidget(OtherPageControl);
  interface->setObjectName("InterfaceTabSheet");
  auto* http = new QWidget(OtherPageControl);
  http->setObjectName("HTTPTabSheet");
  // Both tabs start untitled and ApplyLanguage names them by index, so the interface tab must stay
  // at 0 and HTTP at 1.
  OtherPageControl->addTab(interface, QString());
  OtherPageControl->addTab(http, QString());

  QGroupBox* windows = GroupBox(interface, "WindowsGroupBox");
  QGroupBox* events = GroupBox(interface, "EventsGroupBox");
  // Each row gives the member to fill, its group, its object name, the text number for Caption and
  // the built-in text. The built-in text goes both to CheckBox and to Caption.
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
  // Any group other than windows lands in the events layout, which only works while the table uses
  // just these two groups.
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

  // Rows are added in kUserAgentCaptions order, and the row number is exactly what Load and Save
  // exchange with UserAgentIndex. Reordering the array therefore changes the meaning of stored
  // values.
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

  // Zero margins let the tab widget fill the whole page.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(OtherPageControl);
  // Runs last, once every control exists and the user-agent list has been filled.
  WatchChanges();
}

void TOtherPage::ApplyLanguage() {
  // The base pass runs first, so the lines below have the last word on the tab titles and the two
  // combo rows.
  TSettingsPage::ApplyLanguage();
  OtherPageControl->setTabText(0, UiText(lsOptionsForm, 15400, "Интерфейс"));
  OtherPageControl->setTabText(1, UiText(lsOptionsForm, 15450, "Настройки HTTP"));
  // Row 0 always shows kProgramTitle untranslated. Only the last row is looked up by text number,
  // and the rows in between keep the texts added in the constructor.
  UserAgentComboBox->setItemText(0, kProgramTitle);
  UserAgentComboBox->setItemText(kUserAgentCount - 1,
                                 UiText(lsOptionsForm, 15455, kUserAgentCaptions[7]));
}

void TOtherPage::Load(const TProgramOptions& o) {
  IShowAddDialogCheckBox->setChecked(o.IShowAddDialog);
  ShowDownloadCompleteCheckBox->setChecked(o.ShowDownloadCompleteDialog);
  IShowProgressWindowOnBeginCheckBox->setChecked(o.IShowProgressWindowOnBegin);
  IAskWhenDeleteCheckBox->setChecked(o.IAskWhenDelete);
  IAddItemToBeginCheckBox->setChecked(o.IAddItemToBegin);
  ISortByDateWhenAppStartCheckBox->setChecked(o.ISortByDateWhenAppStart);
  IAutomaticallyDeleteDownloadedCheckBox->setChecked(o.IAutomaticallyDeleteDownloaded);
  // Any stored index outside 0 to kUserAgentCount - 1 selects row 0; for example -1 shows row 0.
  UserAgentComboBox->setCurrentIndex(
      o.UserAgentIndex >= 0 && o.UserAgentIndex < kUserAgentCount ? o.UserAgentIndex : 0);
  // Only the exact string "HTTP/1.1" ticks the box, and any other value leaves it clear. Save then
  // writes "HTTP/1.0", so an unrecognised version is replaced on the next save.
  UseHTTP1_1CheckBox->setChecked(o.HTTPVer == "HTTP/1.1");
  UseCookiesCheckBox->setChecked(o.UseCookies);
  UseReffererCheckBox->setChecked(o.UseAutoRefferer);
  UseCheckLastModifiedCheckBox->setChecked(o.UseCheckLastModified);
}

bool TOtherPage::Save(TProgramOptions& o) {
  o.ShowDownloadCompleteDialog = ShowDownloadCompleteCheckBox->isChecked();
  o.IShowAddDialog = IShowAddDialogCheckBox->isChecked();
  o.IShowProgressWindowOnBegin = IShowProgressWindowOnBeginCheckBox->isChecked();
  o.IAskWhenDelete = IAskWhenDeleteCheckBox->isChecked();
  o.IAddItemToBegin = IAddItemToBeginCheckBox->isChecked();
  o.ISortByDateWhenAppStart = ISortByDateWhenAppStartCheckBox->isChecked();
  o.IAutomaticallyDeleteDownloaded = IAutomaticallyDeleteDownloadedCheckBox->isChecked();
  // currentIndex() is -1 when nothing is selected, and max turns that into 0, the same row Load
  // falls back to.
  o.UserAgentIndex = std::max(0, UserAgentComboBox->currentIndex());
  o.HTTPVer = UseHTTP1_1CheckBox->isChecked() ? "HTTP/1.1" : "HTTP/1.0";
  o.UseAutoRefferer = UseReffererCheckBox->isChecked();
  o.UseCookies = UseCookiesCheckBox->isChecked();
  o.UseCheckLastModified = UseCheckLastModifiedCheckBox->isChecked();
  // No value on this page can make the save fail.
  return true;
}
