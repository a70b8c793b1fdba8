/*
 * Builds the downloads settings page: an editable save folder with a browse button, and six fixed
 * number lists. The constructor creates the lists from one table that holds each list's choices,
 * label and optional unit. Load restores the folder history and selects each stored number.
 * Validate runs SaveFolderRule on the trimmed folder, and Save reads the numbers back with
 * ChosenNumber. UseConnectionType lets a connection type overwrite the sections, downloads and
 * minimum-section-size lists.
 */
#include "gui/settings/DownloadsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

namespace {

// The choices of the fixed number lists.
const std::vector<int> kDownloadChoices{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::vector<int> kSectionChoices{1, 2, 3, 4, 5, 6, 7, 8};
// The anti-freeze and attempt-pause choices are in seconds and the minimum section sizes in bytes;
// the unit labels in the rows table say so.
const std::vector<int> kErrorChoices{10, 20, 30, 50, 70, 100, 150, 200, 300, 500};
const std::vector<int> kAntiFreezeChoices{20, 30, 40, 60, 90, 120, 180, 240, 300, 360, 480};
const std::vector<int> kAttemptPauseChoices{5, 10, 15, 20, 30, 40, 60, 120};
const std::vector<int> kMinSectionChoices{10000, 20000, 30000, 50000, 70000, 100000, 200000};

// Name under which Load reads the folder history; it equals the combo's object name.
constexpr const char* kSaveToHistory = "SaveToComboBox";

}  // namespace

TDownloadsPage::TDownloadsPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "DownloadsTabSheet", parent) {
  DFolderGroupBox = GroupBox(this, "DFolderGroupBox");
  SaveToComboBox = ComboBox(DFolderGroupBox, "SaveToComboBox", true);
  ChangeDirSpeedButton = Button(DFolderGroupBox, "ChangeDirSpeedButton", "Изменить");
  ChangeDirSpeedButton->setIcon(QIcon::fromTheme("folder-open"));
  OtherConnectionGroupBox = GroupBox(this, "OtherConnectionGroupBox");
  Caption(DFolderGroupBox, lsOptionsForm, 15101, "Текущая папка для сохранения файлов", "g");
  Caption(ChangeDirSpeedButton, lsGeneralMessages, 13081, "Изменить");
  Caption(OtherConnectionGroupBox, lsOptionsForm, 15102, "Настройки закачки", "g");

  auto* folder = new QHBoxLayout(DFolderGroupBox);
  folder->addWidget(SaveToComboBox, 1);
  folder->addWidget(ChangeDirSpeedButton);

  auto* grid = new QGridLayout(OtherConnectionGroupBox);
  // One entry per number list: where to store the combo, object names, the text number and
  // built-in label, the fixed choices, and an optional unit label.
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
  // Each entry becomes one grid row: a word-wrapped label in column 0, the combo in column 1, and
  // the unit in column 2 only when UnitNumber is not zero.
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
  // Column 0 takes the spare width, so the long labels wrap less while the combos and units keep
  // their size.
  grid->setColumnStretch(0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DFolderGroupBox);
  layout->addWidget(OtherConnectionGroupBox);
  layout->addStretch(1);

  connect(ChangeDirSpeedButton, &QPushButton::clicked, this,
          [this] { ChangeDirSpeedButtonClick(); });
  WatchChanges();
}

void TDownloadsPage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  // The folder is named for screen readers after the group it fills.
  SaveToComboBox->setAccessibleName(DFolderGroupBox->title().trimmed());
}

// The parameter order, sections then downloads, differs from the order of the rows on screen; the
// calls pair each value with its list by name.
void TDownloadsPage::UseConnectionType(int sections, int downloads, int minSectionSize) {
  SelectNumber(MaxSectionsComboBox, sections);
  SelectNumber(MaxDownloadsComboBox, downloads);
  SelectNumber(MinSectionSizeComboBox, minSectionSize);
}

void TDownloadsPage::Load(const TProgramOptions& o) {
  // The history is loaded first; setEditText then shows the stored folder even when that folder is
  // missing from the history.
  LoadHistoryInto(SaveToComboBox, context_.HistoryFolder(), kSaveToHistory);
  SaveToComboBox->setEditText(Q(o.DefaultSaveFolder));
  SelectNumber(MaxDownloadsComboBox, o.MaxNumberSimultaneouslyDownloads);
  SelectNumber(MaxSectionsComboBox, o.MaxNumberSections);
  SelectNumber(MaxErrorsComboBox, o.MaxNumberRestartAttempt);
  SelectNumber(AntiFreezeTimerIntervalComboBox, o.AntiFreezeTimerInterval);
  SelectNumber(AttemptPauseComboBox, o.AttemptPause);
  SelectNumber(MinSectionSizeComboBox, o.MinSectionSize);
}

// The refusal names SaveToComboBox so the caller can point at the field that failed. The rule sees
// the same trimmed text that Save stores.
std::optional<TSettingsPage::TRefusal> TDownloadsPage::Validate() const {
  const TRuleVerdict folder = SaveFolderRule(Trimmed(SaveToComboBox->currentText()));
  if (!folder.Accepted) return TRefusal{SaveToComboBox, folder};
  return std::nullopt;
}

bool TDownloadsPage::Save(TProgramOptions& o) {
  o.MaxNumberSections = ChosenNumber(MaxSectionsComboBox);
  o.MaxNumberSimultaneouslyDownloads = ChosenNumber(MaxDownloadsComboBox);
  o.MinSectionSize = ChosenNumber(MinSectionSizeComboBox);
  o.AntiFreezeTimerInterval = ChosenNumber(AntiFreezeTimerIntervalComboBox);
  o.MaxNumberRestartAttempt = ChosenNumber(MaxErrorsComboBox);
  o.AttemptPause = ChosenNumber(AttemptPauseComboBox);
  // Trimmed, so surrounding spaces never reach the stored folder.
  o.DefaultSaveFolder = Trimmed(SaveToComboBox->currentText());
  return true;
}

// The current text is passed as the starting folder. Without a ChooseFolder hook nothing happens,
// and an empty answer, as on cancel, keeps the text as it was.
void TDownloadsPage::ChangeDirSpeedButtonClick() {
  const auto& choose = context_.Hooks->ChooseFolder;
  if (!choose) return;
  const QString folder = choose(UiText(lsUserMessages, 14078), SaveToComboBox->currentText());
  if (folder.isEmpty()) return;
  SaveToComboBox->setEditText(folder);
}
