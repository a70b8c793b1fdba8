/*
 * Builds the connection settings page: a type list read from a file whose row shows a speed, two
 * rate limits, a dial-up group with login and redial settings, and a check that holds the queue on
 * a metered connection. Load copies TProgramOptions into the controls and Save copies them back.
 * LoadConnectionTypes rebuilds the type list, and TypeSpeedComboBoxChange shows the chosen type's
 * speed; only a user's pick emits TypeChosen. UpdateDialUpControls fills the phone-book list the
 * first time dial-up is switched on, then ConnectionComboBoxChange sets which dial-up controls are
 * enabled and reads the entry's login through the hooks in context_. ConnectionTypes_ lines up
 * with the type list shifted by one, because row 0 is a placeholder.
 */
#include "gui/settings/ConnectionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "gui/RateLimitControls.h"
#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

namespace {

// Ranges of the two dial-up spin boxes; a stored value outside them is clamped by QSpinBox when
// Load calls setValue.
constexpr int kRedialsMinimum = 1;
constexpr int kRedialsMaximum = 1000000;
// The pause is counted in seconds, matching SecLabel beside its spin box.
constexpr int kRedialPauseMinimum = 2;
constexpr int kRedialPauseMaximum = 1000000;

}  // namespace

TConnectionPage::TConnectionPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "ConnectionTabSheet", parent) {
  ConnectionTypeGroupBox = GroupBox(this, "ConnectionTypeGroupBox");
  TypeSpeedComboBox = ComboBox(ConnectionTypeGroupBox, "TypeSpeedComboBox", false);
  // Nine rows show before the type list needs a scroll bar.
  TypeSpeedComboBox->setMaxVisibleItems(9);
  // Placeholder text only; TypeSpeedComboBoxChange replaces it with the chosen type's speed or
  // with the "Unknown" text.
  SpeedLabel = Label(ConnectionTypeGroupBox, "SpeedLabel", "56000 bps");
  DialUpGroupBox = GroupBox(this, "DialUpGroupBox");
  UseDialUPCheckBox =
      CheckBox(DialUpGroupBox, "UseDialUPCheckBox", "Использовать DialUp соединение ");
  ConnectionComboBox = ComboBox(DialUpGroupBox, "ConnectionComboBox", false);
  DialUpConnectionLabel =
      Label(DialUpGroupBox, "DialUpConnectionLabel", "Соединение:", ConnectionComboBox);
  DialUpLoginEdit = LineEdit(DialUpGroupBox, "DialUpLoginEdit", 256);
  DialUpUserLabel = Label(DialUpGroupBox, "DialUpUserLabel", "Пользователь:", DialUpLoginEdit);
  DialUpPasswordEdit = LineEdit(DialUpGroupBox, "DialUpPasswordEdit", 256);
  // The password is masked as it is typed and when GetDialParams fills it in.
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
  HoldQueueWhenMeteredCheckBox =
      CheckBox(this, "HoldQueueWhenMeteredCheckBox",
               "Не начинать загрузки из очереди при лимитном соединении");
  RateLimitGroupBox = GroupBox(this, "RateLimitGroupBox");
  TotalRateSpinEdit = RateSpinBox(RateLimitGroupBox, "TotalRateSpinEdit");
  TotalRateLabel = Label(RateLimitGroupBox, "TotalRateLabel",
                         "Предел скорости всех закачек вместе:", TotalRateSpinEdit);
  DownloadRateSpinEdit = RateSpinBox(RateLimitGroupBox, "DownloadRateSpinEdit");
  DownloadRateLabel = Label(RateLimitGroupBox, "DownloadRateLabel",
                            "Предел скорости каждой закачки:", DownloadRateSpinEdit);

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
  Caption(HoldQueueWhenMeteredCheckBox, lsOptionsForm, 15091,
          "Не начинать загрузки из очереди при лимитном соединении");
  Caption(RateLimitGroupBox, lsMainMenu, 11047, "Ограничение скорости", "g");
  Caption(TotalRateLabel, lsOptionsForm, 15059, "Предел скорости всех закачек вместе:");
  Caption(DownloadRateLabel, lsOptionsForm, 15060, "Предел скорости каждой закачки:");

  auto* type = new QHBoxLayout(ConnectionTypeGroupBox);
  type->addWidget(TypeSpeedComboBox, 1);
  type->addWidget(SpeedLabel);
  SpeedLabel->setMinimumWidth(120);
  // Column 0 holds labels and column 1 the stretching controls. Column 2 takes the Apply button,
  // the unlimited-redials check and the seconds unit, so each sits beside the control it belongs
  // to.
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
  auto* limits = new QGridLayout(RateLimitGroupBox);
  limits->addWidget(TotalRateLabel, 0, 0);
  limits->addWidget(TotalRateSpinEdit, 0, 1);
  limits->addWidget(DownloadRateLabel, 1, 0);
  limits->addWidget(DownloadRateSpinEdit, 1, 1);
  limits->setColumnStretch(1, 1);
  // Top to bottom: type, rate limits, dial-up, metered check; the final stretch keeps them packed
  // at the top when the page is taller.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ConnectionTypeGroupBox);
  layout->addWidget(RateLimitGroupBox);
  layout->addWidget(DialUpGroupBox);
  layout->addWidget(HoldQueueWhenMeteredCheckBox);
  layout->addStretch(1);

  // An index change made while context_.Filling is set counts as not by the user, so only the
  // label is refreshed and TypeChosen is not emitted.
  connect(TypeSpeedComboBox, &QComboBox::currentIndexChanged, this,
          [this] { TypeSpeedComboBoxChange(!context_.Filling); });
  // Both toggles recompute the enabled states, because the redial count depends on the dial-up
  // check and on the unlimited check.
  connect(UseDialUPCheckBox, &QCheckBox::toggled, this, [this] { UpdateDialUpControls(); });
  connect(ConnectionComboBox, &QComboBox::currentIndexChanged, this,
          [this] { ConnectionComboBoxChange(); });
  connect(DialUpNumberAttemptsNotLimitCheckBox, &QCheckBox::toggled, this,
          [this] { UpdateDialUpControls(); });
  // textEdited fires only for typing, not for setText, so ConnectionComboBoxChange filling in the
  // stored login never enables Apply. Without a SetDialParams hook, Apply stays disabled.
  for (QLineEdit* edit : {DialUpLoginEdit, DialUpPasswordEdit}) {
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (context_.Hooks->SetDialParams) DialUpApplySpeedButton->setEnabled(true);
    });
  }
  connect(DialUpApplySpeedButton, &QPushButton::clicked, this,
          [this] { DialUpApplySpeedButtonClick(); });
  // The dial-up login has an Apply button of its own.
  WatchChanges({DialUpLoginEdit, DialUpPasswordEdit});
}

// Row 0 is the placeholder, so it is retranslated by hand. Recomputing the speed label with byUser
// false picks up the new "Unknown" text without emitting TypeChosen.
void TConnectionPage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  if (TypeSpeedComboBox->count() > 0) {
    TypeSpeedComboBox->setItemText(0, "-= " + UiText(lsOptionsForm, 15058, "") + " =-");
    TypeSpeedComboBoxChange(false);
  }
  // The rate spin boxes carry texts of their own that the base class captions do not cover.
  ApplyRateTexts(TotalRateSpinEdit);
  ApplyRateTexts(DownloadRateSpinEdit);
  // The list is named for screen readers after the group it fills.
  TypeSpeedComboBox->setAccessibleName(ConnectionTypeGroupBox->title().trimmed());
}

// ---------------------------------------------------------------------------------------
// Connection types

void TConnectionPage::LoadConnectionTypes() {
  // The read result carries the types, whether the file was found, and an error message that is
  // empty when reading succeeded.
  const TConnectionTypes read =
      ::LoadConnectionTypes(context_.ProgramFolder + kConnectionTypesFile);
  // Kept even when Error is set, so the types read before the broken line stay usable; type i
  // appears in row i + 1.
  ConnectionTypes_ = read.Types;
  {
    // The guard covers only the rebuild, so the index changes caused by clear and addItem run
    // under it.
    const TFilling filling(context_);
    TypeSpeedComboBox->clear();
    // With no file the list stays empty and the label reads "Unknown". A file with no types still
    // gives the placeholder row.
    if (read.FileFound) {
      TypeSpeedComboBox->addItem("-= " + UiText(lsOptionsForm, 15058, "") + " =-");
      for (const TConnectionType& type : ConnectionTypes_)
        TypeSpeedComboBox->addItem(Q(type.TypeName));
    }
  }
  // Called directly because the rebuild may leave the index where it was, and the label must
  // follow the new types.
  TypeSpeedComboBoxChange(false);
  // A broken file is the user's to mend: say which line, and offer the types read before it.
  if (!read.Error.empty()) {
    // The error goes to stderr as well as to the message box.
    std::fprintf(stderr, "Tarvex: %s\n", read.Error.c_str());
    Message(miError, lsGeneralMessages, 13053, "OK", "OK", 30, read.Error);
  }
}

// Row 0 is the placeholder and -1 means an empty list; both show "Unknown". For example, row 3
// shows ConnectionTypes_[2].SpeedText and, when byUser is true, emits that type's numbers.
void TConnectionPage::TypeSpeedComboBoxChange(bool byUser) {
  const int row = TypeSpeedComboBox->currentIndex();
  // The upper bound also guards a list holding more rows than there are types.
  if (row <= 0 || row > static_cast<int>(ConnectionTypes_.size())) {
    SpeedLabel->setText(UiText(lsGeneralMessages, 13041, "Unknown"));
    return;
  }
  const TConnectionType& type = ConnectionTypes_[static_cast<std::size_t>(row - 1)];
  SpeedLabel->setText(Q(type.SpeedText));
  if (!byUser) return;
  // Arguments are in the order sections, downloads, minimum section size, the same order as
  // TDownloadsPage::UseConnectionType takes.
  emit TypeChosen(type.TypeSections, type.TypeDownloads, type.TypeMinSectionSize);
}

// ---------------------------------------------------------------------------------------
// Filling and storing

void TConnectionPage::Load(const TProgramOptions& o) {
  // When dial-up is unavailable, the whole group is disabled and the check is shown off whatever
  // o.UseDialUp says.
  UseDialUPCheckBox->setEnabled(!context_.DialUpUnavailable);
  DialUpGroupBox->setEnabled(!context_.DialUpUnavailable);
  UseDialUPCheckBox->setChecked(!context_.DialUpUnavailable && o.UseDialUp);
  NumberRedialSpinEdit->setValue(o.DialUpNumberRedials);
  SetRateValue(TotalRateSpinEdit, o.MaxDownloadRate);
  SetRateValue(DownloadRateSpinEdit, o.MaxRatePerDownload);
  PauseBetweenRedialSpinEdit->setValue(o.DialUpPauseBetweenRedial);
  DialUpNumberAttemptsNotLimitCheckBox->setChecked(o.DialUpUseNumberRedialsNotLimited);
  HoldQueueWhenMeteredCheckBox->setChecked(o.HoldQueueWhenMetered);
  {
    // Cleared with signals blocked so no handler runs on the emptied list. UpdateDialUpControls
    // refills it, because an empty list with dial-up on triggers the fill.
    const QSignalBlocker blocker(ConnectionComboBox);
    ConnectionComboBox->clear();  // the phone book may have changed since the last time
  }
  // Must follow the checkbox assignments above, since it reads them to decide what is enabled.
  UpdateDialUpControls();
  // A stored index inside the list is kept, anything else falls back to the placeholder row 0, and
  // an empty list gets -1. For example, a stored 5 with three rows selects row 0.
  TypeSpeedComboBox->setCurrentIndex(
      o.ConnectionType >= 0 && o.ConnectionType < TypeSpeedComboBox->count() ? o.ConnectionType
      : TypeSpeedComboBox->count() > 0                                       ? 0
                                                                             : -1);
  // setCurrentIndex emits nothing when the index is unchanged, so the label is refreshed
  // explicitly, again without emitting TypeChosen.
  TypeSpeedComboBoxChange(false);
}

bool TConnectionPage::Save(TProgramOptions& o) {
  // An empty list yields -1, which is stored as 0, the placeholder.
  o.ConnectionType = std::max(0, TypeSpeedComboBox->currentIndex());
  o.UseDialUp = UseDialUPCheckBox->isChecked();
  // With no phone-book entry chosen, dial-up is saved as off and the stored connection name is
  // left unchanged.
  if (ConnectionComboBox->currentIndex() < 0)
    o.UseDialUp = false;
  else
    o.DialUpConnectionName = S(ConnectionComboBox->currentText());
  o.DialUpNumberRedials = NumberRedialSpinEdit->value();
  o.MaxDownloadRate = RateValue(TotalRateSpinEdit);
  o.MaxRatePerDownload = RateValue(DownloadRateSpinEdit);
  o.DialUpPauseBetweenRedial = PauseBetweenRedialSpinEdit->value();
  o.DialUpUseNumberRedialsNotLimited = DialUpNumberAttemptsNotLimitCheckBox->isChecked();
  o.HoldQueueWhenMetered = HoldQueueWhenMeteredCheckBox->isChecked();
  return true;
}

// ---------------------------------------------------------------------------------------
// Dial-up

void TConnectionPage::UpdateDialUpControls() {
  // on is true only if the check is ticked, the check is enabled and dial-up is available. The
  // list is filled once, on the first call with on true and no entries. The stored name from
  // context_.Options is selected if it is found, otherwise row 0.
  const bool on = UseDialUPCheckBox->isChecked() && UseDialUPCheckBox->isEnabled() &&
                  !context_.DialUpUnavailable;
  ConnectionComboBox->setEnabled(on);
  if (on && ConnectionComboBox->count() == 0) {
    if (context_.Host.InitDialUp) context_.Host.InitDialUp();
    // Blocked while filling and selecting; the single ConnectionComboBoxChange call below then
    // handles the final selection once.
    const QSignalBlocker blocker(ConnectionComboBox);
    const auto& entries = context_.Hooks->DialUpEntries;
    // A missing DialUpEntries hook gives an empty list, so dial-up stays on with nothing chosen.
    for (const std::string& entry : entries ? entries() : std::vector<std::string>())
      ConnectionComboBox->addItem(Q(entry));
    const int stored = context_.Options != nullptr
                           ? ConnectionComboBox->findText(Q(context_.Options->DialUpConnectionName))
                           : -1;
    ConnectionComboBox->setCurrentIndex(stored >= 0 ? stored : 0);
  }
  // Runs on every call, even when the list was already filled, so the dependent controls follow a
  // change of on.
  ConnectionComboBoxChange();
}

void TConnectionPage::ConnectionComboBoxChange() {
  // Recomputed here rather than passed in, because the combo's own index change also calls this
  // method.
  const bool on = UseDialUPCheckBox->isChecked() && UseDialUPCheckBox->isEnabled() &&
                  !context_.DialUpUnavailable;
  const bool chosen = on && ConnectionComboBox->currentIndex() >= 0;
  for (QWidget* w : std::initializer_list<QWidget*>{
           DialUpUserLabel, DialUpLoginEdit, DialUpPasswordLabel, DialUpPasswordEdit,
           NumberRedialLabel, DialUpNumberAttemptsNotLimitCheckBox, PauseBetweenRedialLabel,
           PauseBetweenRedialSpinEdit, SecLabel})
    w->setEnabled(chosen);
  // The redial count is editable only when attempts are limited; the unlimited check itself
  // follows chosen.
  NumberRedialSpinEdit->setEnabled(chosen && !DialUpNumberAttemptsNotLimitCheckBox->isChecked());
  std::string user, password;
  const auto& getParams = context_.Hooks->GetDialParams;
  // Without a chosen entry or a GetDialParams hook, both edits are cleared to the empty strings
  // above.
  if (chosen && getParams) getParams(S(ConnectionComboBox->currentText()), user, password);
  DialUpLoginEdit->setText(Q(user));
  DialUpPasswordEdit->setText(Q(password));
  // The edits now hold what was just read, so there is nothing to apply until the user types.
  DialUpApplySpeedButton->setEnabled(false);
}

void TConnectionPage::DialUpApplySpeedButtonClick() {
  const auto& setParams = context_.Hooks->SetDialParams;
  // Does nothing without the hook or a chosen entry. If setParams returns false, Apply stays
  // enabled so the user can try again.
  if (!setParams || ConnectionComboBox->currentIndex() < 0) return;
  if (setParams(S(ConnectionComboBox->currentText()), S(DialUpLoginEdit->text()),
                S(DialUpPasswordEdit->text())))
    DialUpApplySpeedButton->setEnabled(false);
}
