/*
 * Builds the settings page for actions after downloads finish, the virus check and the new-version
 * check interval, and moves these values between its controls and TProgramOptions. Load fills the
 * controls. It also puts the first of the hooks' SuggestedScanners found as an executable in the
 * scanner box's placeholder, which the scanner check box can later offer. Save applies
 * VirusCheckRule and ScannerRule. A refusal is shown as a message and makes Save return false,
 * while the other values are still written to the options. Click handlers keep small rules:
 * hang-up is unchecked without dial-up, and a newly typed scanner name brings its known
 * parameters.
 */
#include "gui/settings/AutomationPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <vector>

#include "app/Antivirus.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/TextFormat.h"
#include "downloads/ProgramOptions.h"
#include "gui/settings/SettingsControls.h"

namespace {

// The numbers offered by the interval box; Save stores the chosen one in FUInterval.
const std::vector<int> kUpdateIntervalChoices{1, 2, 3, 4, 5, 10, 15, 20, 30};
// The key under which the scanner names typed before are kept in the history folder.
constexpr const char* kScannerHistory = "AntivirusFileNameComboBox";
// Put into the parameters field whenever it is found empty, both on Save and when the scanner name
// changes.
constexpr const char* kFileNamePlaceholder = "[FileName]";

}  // namespace

TAutomationPage::TAutomationPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "AutoTabSheet", parent) {
  QGroupBox* off = GroupBox(this, "AutoOffGroupBox");
  AutoHangUpCheckBox =
      CheckBox(off, "AutoHangUpCheckBox", "Отключится от Интернет после завершения закачек");
  AutoShutDownCheckBox =
      CheckBox(off, "AutoShutDownCheckBox", "Выключить ПК после завершения всех закачек");
  QGroupBox* antivirus = GroupBox(this, "AntivirusGroupBox");
  AntiVirusCheckBox =
      CheckBox(antivirus, "AntiVirusCheckBox", "Проверять файлы на вирусы после закачки");
  AntivirusFileNameComboBox = ComboBox(antivirus, "AntivirusFileNameComboBox", true);
  // Typed scanner paths are limited to 250 characters.
  AntivirusFileNameComboBox->lineEdit()->setMaxLength(250);
  QLabel* scannerLabel = Label(antivirus, "AntivirusFileNameLabel",
                               "Антивирусная программа:", AntivirusFileNameComboBox);
  FindAVPathSpeedButton = Button(antivirus, "FindAVPathSpeedButton", "Найти");
  FindAVPathSpeedButton->setIcon(QIcon::fromTheme("document-open"));
  AntiVirusParametersEdit = LineEdit(antivirus, "AntiVirusParametersEdit");
  QLabel* parametersLabel =
      Label(antivirus, "AntivirusParamsLabel", "Параметры:", AntiVirusParametersEdit);
  FastUpdateGroupBox = GroupBox(this, "FastUpdateGroupBox");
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
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(off);
  layout->addWidget(antivirus);
  layout->addWidget(FastUpdateGroupBox);
  layout->addStretch(1);

  connect(AutoHangUpCheckBox, &QCheckBox::clicked, this, [this] { AutoHangUpCheckBoxClick(); });
  connect(AntiVirusCheckBox, &QCheckBox::clicked, this, [this] { AntiVirusCheckBoxClick(); });
  connect(FindAVPathSpeedButton, &QPushButton::clicked, this,
          [this] { FindAVPathSpeedButtonClick(); });
  connect(AntivirusFileNameComboBox, &QComboBox::editTextChanged, this, [this] {
    // While context_.Filling is set, text changes made by code do not reach the handler, so stored
    // parameters are not replaced by known ones.
    if (!context_.Filling) AntivirusFileNameComboBoxChange();
  });
  // toggled also fires for setChecked from code, so the interval box follows the check box. Load
  // still sets the enabled state itself because toggled does not fire when the state stays the
  // same.
  connect(UseFastUpdateCheckBox, &QCheckBox::toggled, FUIntervalComboBox, &QWidget::setEnabled);
  WatchChanges();
}

void TAutomationPage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  // The interval box has no label of its own, so it takes its accessible name from the check box
  // text in front of it.
  FUIntervalComboBox->setAccessibleName(UseFastUpdateCheckBox->text().trimmed());
}

void TAutomationPage::Load(const TProgramOptions& o) {
  AutoHangUpCheckBox->setChecked(o.AutoHangUp);
  AutoShutDownCheckBox->setChecked(o.AutoShutDown);
  AntiVirusCheckBox->setChecked(o.UseAntivirusCheckingWhenDownload);
  LoadHistoryInto(AntivirusFileNameComboBox, context_.HistoryFolder(), kScannerHistory);
  AntivirusFileNameComboBox->setEditText(Q(o.AntivirusFileName));
  AntiVirusParametersEdit->setText(Q(o.AntivirusFileNameParameters));
  UseFastUpdateCheckBox->setChecked(o.UseAutoFU);
  FUIntervalComboBox->setEnabled(o.UseAutoFU);
  SelectNumber(FUIntervalComboBox, o.FUInterval);
  // The scanner this computer has is offered where none is set yet.
  const std::string suggested = [this] {
    for (const std::string& name : context_.Hooks->SuggestedScanners) {
      const QString found = QStandardPaths::findExecutable(Q(name));
      if (!found.isEmpty()) return S(found);
    }
    return std::string();
  }();
  AntivirusFileNameComboBox->lineEdit()->setPlaceholderText(Q(suggested));
}

bool TAutomationPage::Save(TProgramOptions& o) {
  bool result = true;
  o.AutoHangUp = AutoHangUpCheckBox->isChecked();
  o.AutoShutDown = AutoShutDownCheckBox->isChecked();

  const std::string scanner = Trimmed(AntivirusFileNameComboBox->currentText());
  // A refused virus check unchecks the box and makes Save return false, but the values below are
  // still stored in o.
  const TRuleVerdict checking = VirusCheckRule(AntiVirusCheckBox->isChecked(), scanner);
  if (!checking.Accepted) {
    Message(miInformation, lsUserMessages, 14072, "OK", "OK", 90,
            Text(checking.Section, checking.Number));
    AntiVirusCheckBox->setChecked(false);
    result = false;
  }
  o.UseAntivirusCheckingWhenDownload = AntiVirusCheckBox->isChecked();
  const TRuleVerdict program = ScannerRule(scanner);
  // A refused scanner leaves the old AntivirusFileName in o, while the parameters field is still
  // stored.
  if (!program.Accepted) {
    emit ShowRequested();
    Message(miError, lsUserMessages, 14074, "OK", "OK", 60,
            FillPlaceholders(Text(program.Section, program.Number), scanner));
    result = false;
  } else {
    o.AntivirusFileName = scanner;
    // A field holding only spaces also counts as empty and is replaced by the placeholder.
    if (AntiVirusParametersEdit->text().trimmed().isEmpty())
      AntiVirusParametersEdit->setText(kFileNamePlaceholder);
  }
  o.AntivirusFileNameParameters = S(AntiVirusParametersEdit->text());

  o.UseAutoFU = UseFastUpdateCheckBox->isChecked();
  o.FUInterval = ChosenNumber(FUIntervalComboBox);
  return result;
}

void TAutomationPage::SaveHistories() {
  // TFilling over context_ spans the AddToHistory call; the edit-text handler checks
  // context_.Filling while the combo is changed.
  const TFilling filling(context_);
  AddToHistory(AntivirusFileNameComboBox, context_.HistoryFolder(), kScannerHistory);
}

void TAutomationPage::AutoHangUpCheckBoxClick() {
  // Acts only when the box has just been checked and dial-up is not available; the box is then
  // unchecked again and the user is told.
  if (!AutoHangUpCheckBox->isChecked() || Platform().DialUpAvailable()) return;
  AutoHangUpCheckBox->setChecked(false);
  Message(miInformation, lsGeneralMessages, 13051, "OK", "OK", 30, Text(lsUserMessages, 14066));
}

void TAutomationPage::AntiVirusCheckBoxClick() {
  // The suggestion is offered only when the box was just checked and no scanner name is set; the
  // suggestion is the placeholder that Load set.
  if (!AntiVirusCheckBox->isChecked() || !AntivirusFileNameComboBox->currentText().isEmpty())
    return;
  const QString suggested = AntivirusFileNameComboBox->lineEdit()->placeholderText();
  if (suggested.isEmpty()) return;
  const int answer = Message(miQuestion, lsUserMessages, 14072, "YES", "YES NO", 30,
                             FillPlaceholders(Text(lsOptionsForm, 15210), S(suggested)));
  if (answer == mrYes) AntivirusFileNameComboBox->setEditText(suggested);
}

void TAutomationPage::FindAVPathSpeedButtonClick() {
  const std::string current = Trimmed(AntivirusFileNameComboBox->currentText());
  // Example: a current name of "/opt/av/scan" starts the chooser in "/opt/av". A relative name is
  // resolved against the working directory.
  const QString folder =
      current.empty() ? QString("/usr/bin") : QFileInfo(Q(current)).absolutePath();
  const auto& choose = context_.Hooks->ChooseScanner;
  // Without a ChooseScanner hook, nothing is chosen and the field stays as it is.
  const QString chosen = choose ? choose(folder) : QString();
  if (chosen.isEmpty()) return;
  AntivirusFileNameComboBox->setEditText(chosen);
}

void TAutomationPage::AntivirusFileNameComboBoxChange() {
  // An empty parameters field first gets the placeholder; known parameters for the new name then
  // replace whatever the field holds.
  if (AntiVirusParametersEdit->text().isEmpty())
    AntiVirusParametersEdit->setText(kFileNamePlaceholder);
  const std::string known = KnownScannerParameters(S(AntivirusFileNameComboBox->currentText()));
  if (!known.empty()) AntiVirusParametersEdit->setText(Q(known));
}
