/*
 * Lets the user set a start schedule, a stop schedule and what to do when the schedule finishes,
 * all kept in TProgramOptions. Dates and times are held as TDateTime: whole days from a fixed base
 * date, with the time of day as the fraction. The helpers below convert these to and from QDate
 * and QTime. ShedulerWhenComboBoxChange shows either the date picker or the day list according to
 * the mode, and UpdateScheduleControls enables controls from the start and stop boxes; Load calls
 * both at its end. Save turns the start schedule off when a rule refuses it, and then asks the
 * host to arm the scheduler.
 */
#include "gui/settings/SchedulePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/DateTime.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/TextFormat.h"
#include "downloads/ProgramOptions.h"
#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

namespace {

// The list rows and the SheduleDays digits follow this order, so row 0, Sunday, is '1' and row 6,
// Saturday, is '7'.
constexpr int kDayCount = 7;
const char* const kDayNames[kDayCount] = {"Воскресенье", "Понедельник", "Вторник", "Среда",
                                          "Четверг",     "Пятница",     "Суббота"};

// Adds the whole days to the base date, and floor drops the time; for example 2.75 gives the base
// date plus two days.
QDate DateOf(TDateTime value) {
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(value)));
}

// The inverse of DateOf for whole days, so the result never carries a time fraction.
TDateTime DayNumberOf(const QDate& date) {
  return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date));
}

// Multiplies the fraction by the seconds per day and rounds; for example 0.5 gives 12:00:00. The
// modulo turns a fraction that rounds up to a full day into 00:00:00 instead of rolling past
// midnight.
QTime TimeOf(TDateTime value) {
  const double fraction = value - std::floor(value);
  const int seconds = static_cast<int>(std::lround(fraction * kSecondsPerDay)) % 86400;
  return QTime(0, 0).addSecs(seconds);
}

// Seconds since midnight as a fraction of a day, with no date part; for example 12:00:00 gives
// 0.5.
TDateTime TimeOfDay(const QTime& time) {
  return QTime(0, 0).secsTo(time) / kSecondsPerDay;
}

// Both read Platform().Now(), the same clock Save hands to OneTimeStartRule.
QDate Today() {
  return DateOf(Platform().Now());
}

QTime Now() {
  return TimeOf(Platform().Now());
}

}  // namespace

// Creates the three groups and all their controls with built-in texts, pairs the controls with
// text numbers through Caption, lays them out and wires the signals. The mode names and day names
// get their texts in ApplyLanguage.
TSchedulePage::TSchedulePage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "ShedulerTabSheet", parent) {
  QGroupBox* start = GroupBox(this, "StartShGroupBox");
  StartShCheckBox = CheckBox(start, "StartShCheckBox", "Стартовать по расписанию ");
  ShedulerWhenComboBox = ComboBox(start, "ShedulerWhenComboBox", false);
  QFont bold = ShedulerWhenComboBox->font();
  bold.setBold(true);
  ShedulerWhenComboBox->setFont(bold);
  // Three untitled rows whose indices are the schedule mode values; ApplyLanguage titles them.
  for (int i = 0; i < 3; ++i)
    ShedulerWhenComboBox->addItem(QString());
  QLabel* when = Label(start, "WhenShLabel", "Когда:", ShedulerWhenComboBox);
  DateShPicker = new QDateEdit(start);
  DateShPicker->setObjectName("DateShPicker");
  DateShPicker->setCalendarPopup(true);
  DateShPicker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  // Kept as a member because ShedulerWhenComboBoxChange hides it and changes its text per mode.
  DayShLabel = Label(start, "DayShLabel", "Дата:", DateShPicker);
  CurrDateShSpeedButton = Button(start, "CurrDateShSpeedButton", "Вставить текущую дату");
  DayShRxCheckListBox = new QListWidget(start);
  DayShRxCheckListBox->setObjectName("DayShRxCheckListBox");
  for (int i = 0; i < kDayCount; ++i) {
    auto* item = new QListWidgetItem(QString::fromUtf8(kDayNames[i]), DayShRxCheckListBox);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  // Sized to seven row heights plus both frame edges, so all days show at once.
  DayShRxCheckListBox->setFixedHeight(DayShRxCheckListBox->sizeHintForRow(0) * kDayCount +
                                      2 * DayShRxCheckListBox->frameWidth() + 2);
  TimeStartShPicker = new QTimeEdit(start);
  TimeStartShPicker->setObjectName("TimeStartShPicker");
  TimeStartShPicker->setDisplayFormat("HH:mm:ss");
  QLabel* time = Label(start, "TimeShLabel", "Время:", TimeStartShPicker);
  CurrTimeSh1SpeedButton = Button(start, "CurrTimeSh1SpeedButton", "Вставить текущее время");

  QGroupBox* stop = GroupBox(this, "StopShGroupBox");
  StopShCheckBox = CheckBox(stop, "StopShCheckBox", "Завершить по расписанию  ");
  TimeStopShPicker = new QTimeEdit(stop);
  TimeStopShPicker->setObjectName("TimeStopShPicker");
  TimeStopShPicker->setDisplayFormat("HH:mm:ss");
  QLabel* stopTime = Label(stop, "TimeStopShLabel", "Время:", TimeStopShPicker);
  CurrTimeSh2SpeedButton = Button(stop, "CurrTimeSh2SpeedButton", "Вставить текущее время");
  AlwaysStopShCheckBox = CheckBox(stop, "AlwaysStopShCheckBox", "Выполнять ежедневно");

  QGroupBox* after = GroupBox(this, "WhenSuccessShGroupBox");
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
  // AlignTop keeps the label level with the first row when the taller day list fills the cell.
  startGrid->addWidget(DayShLabel, 2, 0, Qt::AlignTop);
  startGrid->addWidget(DateShPicker, 2, 1);
  startGrid->addWidget(CurrDateShSpeedButton, 2, 2);
  // The date and the day list take turns in one place, as the mode shows one or the other.
  startGrid->addWidget(DayShRxCheckListBox, 2, 1);
  startGrid->addWidget(time, 3, 0);
  startGrid->addWidget(TimeStartShPicker, 3, 1);
  startGrid->addWidget(CurrTimeSh1SpeedButton, 3, 2);
  // Spare width goes to the empty column 3, which keeps the controls packed to the left.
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
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(start);
  layout->addWidget(stop);
  layout->addWidget(after);
  layout->addStretch(1);

  connect(ShedulerWhenComboBox, &QComboBox::currentIndexChanged, this,
          [this] { ShedulerWhenComboBoxChange(); });
  for (QCheckBox* box : {StartShCheckBox, StopShCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateScheduleControls(); });
  // Skipped while context_.Filling is set. Otherwise every date change raises the minimum to
  // today, after which earlier dates can no longer be picked.
  connect(DateShPicker, &QDateEdit::dateChanged, this, [this] {
    if (!context_.Filling) DateShPicker->setMinimumDate(Today());
  });
  connect(CurrDateShSpeedButton, &QPushButton::clicked, this,
          [this] { DateShPicker->setDate(Today()); });
  connect(CurrTimeSh1SpeedButton, &QPushButton::clicked, this,
          [this] { TimeStartShPicker->setTime(Now()); });
  connect(CurrTimeSh2SpeedButton, &QPushButton::clicked, this,
          [this] { TimeStopShPicker->setTime(Now()); });
  WatchChanges();
}

void TSchedulePage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  // Mode texts in row order, matching the indices Load and Save treat as SheduleMode.
  const QString modes[3] = {UiText(lsOptionsForm, 15303, "Единоразово"),
                            UiText(lsOptionsForm, 15304, "По дням недели"),
                            UiText(lsOptionsForm, 15305, "Ежедневно")};
  for (int i = 0; i < 3; ++i)
    ShedulerWhenComboBox->setItemText(i, modes[i]);
  for (int i = 0; i < kDayCount; ++i)
    DayShRxCheckListBox->item(i)->setText(UiText(lsOptionsForm, 15311 + i, kDayNames[i]));
  DayShRxCheckListBox->setAccessibleName(UiText(lsOptionsForm, 15310, "Дни:"));
  // Runs after the base pass so DayShLabel ends with the text for the current mode.
  ShedulerWhenComboBoxChange();
}

void TSchedulePage::Load(const TProgramOptions& o) {
  StartShCheckBox->setChecked(o.UseStartShedule);
  // Any stored mode outside smOnce to smDaily falls back to smOnce.
  ShedulerWhenComboBox->setCurrentIndex(
      o.SheduleMode >= smOnce && o.SheduleMode <= smDaily ? o.SheduleMode : smOnce);
  // The minimum is lowered before setDate, so a stored date in the past shows as stored instead of
  // being raised to the minimum the dateChanged handler set.
  DateShPicker->setMinimumDate(QDate(1900, 1, 1));
  DateShPicker->setDate(DateOf(o.SheduleDate));
  for (int i = 0; i < kDayCount; ++i) {
    // A day is ticked if its digit appears anywhere in SheduleDays, so order and repeats don't
    // matter; for example "62" ticks rows 1 and 5.
    const bool ticked = o.SheduleDays.find(static_cast<char>('1' + i)) != std::string::npos;
    DayShRxCheckListBox->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
  TimeStartShPicker->setTime(TimeOf(o.SheduleStartTime));
  StopShCheckBox->setChecked(o.UseStopShedule);
  TimeStopShPicker->setTime(TimeOf(o.SheduleStopTime));
  AlwaysStopShCheckBox->setChecked(o.ShedulerAlwaysStop);
  ShutDownShCheckBox->setChecked(o.SheduledShutDown);
  QuitShCheckBox->setChecked(o.SheduledQuit);
  // The hang-up box stays clear whenever dial-up is unavailable, whatever value is stored.
  HangUpShCheckBox->setChecked(o.SheduledHangUp && !context_.DialUpUnavailable);
  SheduledUncheckFilesCheckBox->setChecked(o.SheduledUncheckFiles);
  // setCurrentIndex and setChecked signal only on a change, so both refreshes are called directly
  // here.
  ShedulerWhenComboBoxChange();
  UpdateScheduleControls();
}

bool TSchedulePage::Save(TProgramOptions& o) {
  bool result = true;
  o.UseStartShedule = StartShCheckBox->isChecked();
  o.SheduleMode = std::max(0, ShedulerWhenComboBox->currentIndex());
  o.SheduleStartTime = TimeOfDay(TimeStartShPicker->time());
  // Days are rebuilt in row order; for example, ticking rows 5 and 1 gives "26".
  o.SheduleDays.clear();
  for (int i = 0; i < kDayCount; ++i) {
    if (DayShRxCheckListBox->item(i)->checkState() == Qt::Checked)
      o.SheduleDays += static_cast<char>('1' + i);
  }
  o.SheduleDate = DayNumberOf(DateShPicker->date());
  // A refused weekday rule clears the start schedule with no message and without failing the save.
  if (!WeekdayStartRule(o.SheduleMode, o.SheduleDays).Accepted) {
    o.UseStartShedule = false;
    StartShCheckBox->setChecked(false);
  }
  const TRuleVerdict start =
      OneTimeStartRule(o.SheduleMode, o.SheduleDate, o.SheduleStartTime, Platform().Now());
  // The one-time rule compares the stored date and time with Platform().Now(). A refusal clears
  // the start box, shows the rule's text with the picked date and time filled in, and makes Save
  // return false.
  if (o.UseStartShedule && !start.Accepted) {
    o.UseStartShedule = false;
    StartShCheckBox->setChecked(false);
    const QString when = QLocale().toString(DateShPicker->date(), QLocale::ShortFormat) + ' ' +
                         TimeStartShPicker->time().toString("HH:mm:ss");
    Message(miError, lsUserMessages, 14076, "OK", "OK", 30,
            FillPlaceholders(Text(start.Section, start.Number), S(when)));
    result = false;
  }
  // The stop and after-schedule options are still written when the start was refused.
  o.UseStopShedule = StopShCheckBox->isChecked();
  o.SheduleStopTime = TimeOfDay(TimeStopShPicker->time());
  o.ShedulerAlwaysStop = AlwaysStopShCheckBox->isChecked();
  o.SheduledShutDown = ShutDownShCheckBox->isChecked();
  o.SheduledHangUp = HangUpShCheckBox->isChecked();
  o.SheduledQuit = QuitShCheckBox->isChecked();
  o.SheduledUncheckFiles = SheduledUncheckFilesCheckBox->isChecked();
  // ArmScheduler may be unset in the host. When set, it runs whether or not the start was
  // accepted.
  if (context_.Host.ArmScheduler) context_.Host.ArmScheduler();
  return result;
}

void TSchedulePage::ShedulerWhenComboBoxChange() {
  const int mode = ShedulerWhenComboBox->currentIndex();
  // In once mode the date and its button show, in weekdays mode the day list shows, and in daily
  // mode neither does. The label hides only in daily mode.
  DateShPicker->setVisible(mode == smOnce);
  CurrDateShSpeedButton->setVisible(mode == smOnce);
  DayShRxCheckListBox->setVisible(mode == smWeekdays);
  DayShLabel->setVisible(mode == smOnce || mode == smWeekdays);
  DayShLabel->setText(mode == smWeekdays ? UiText(lsOptionsForm, 15310, "Дни:")
                                         : UiText(lsOptionsForm, 15309, "Дата:"));
}

void TSchedulePage::UpdateScheduleControls() {
  const bool start = StartShCheckBox->isChecked();
  // Enabling follows the start box alone and is independent of which of these controls the mode
  // shows.
  for (QWidget* w : std::initializer_list<QWidget*>{ShedulerWhenComboBox, TimeStartShPicker,
                                                    CurrDateShSpeedButton, CurrTimeSh1SpeedButton,
                                                    DayShRxCheckListBox, DateShPicker})
    w->setEnabled(start);
  const bool stop = StopShCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{TimeStopShPicker, CurrTimeSh2SpeedButton,
                                                    AlwaysStopShCheckBox})
    w->setEnabled(stop);
  // The end-of-schedule actions stay enabled while either schedule is on.
  for (QWidget* w : std::initializer_list<QWidget*>{ShutDownShCheckBox, QuitShCheckBox,
                                                    SheduledUncheckFilesCheckBox})
    w->setEnabled(start || stop);
  // Hang-up also needs dial-up to be available, the same condition Load applies to its checked
  // state.
  HangUpShCheckBox->setEnabled((start || stop) && !context_.DialUpUnavailable);
}
