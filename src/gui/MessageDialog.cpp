/*
 * Shows the program's message boxes in two forms: modal questions whose buttons come from text
 * tokens, and non-modal notices that run an action. Prepare resets the three buttons, the icon,
 * the caption and the text, and stores the countdown seconds in the timer's Tag. Next,
 * ApplyButtonTokens or ShowCountdown sets up the buttons and FDefaultButton, and StartCountdown
 * turns on the one-second timer. FAction equal to -1 marks a question; any other value is the
 * notice's action, which is run on timeout or on the left button. A hook set by
 * SetMessageAnswerHook answers both modal calls without showing anything.
 */
#include "gui/MessageDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/Platform.h"
#include "gui/UiText.h"

namespace {

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation.
TMessageAnswerHook& AnswerHook() {
  static TMessageAnswerHook hook;
  return hook;
}

// Name of the dynamic property on each button that holds the result it answers with.
constexpr char kResultProperty[] = "tvxResult";
constexpr int kIconSize = 32;

// A plain substring search, so tokens may come in any order and with any separators.
bool HasToken(const std::string& tokens, const char* token) {
  return tokens.find(token) != std::string::npos;
}

// Pictures of the box by the program's icon numbers: 0 warning, 1 error, 2 information,
// 3 question, 4 information again.
QIcon MessageIcon(QStyle* style, int icon) {
  switch (icon) {
    case 0:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 1:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 3:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    default:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
  }
}

}  // namespace

void SetMessageAnswerHook(TMessageAnswerHook hook) {
  AnswerHook() = std::move(hook);
}

// The customised hint with only a title gives a title bar without a close box, and the box stays
// above other windows.
TMessageDialog::TMessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      InfoImage(new QLabel(this)),
      InfoLabel(new QLabel(this)),
      BitBtn1(new QPushButton(this)),
      BitBtn2(new QPushButton(this)),
      BitBtn3(new QPushButton(this)),
      DontShowCheckBox(new QCheckBox(this)),
      Timer(Platform().CreateTimer()) {
  setObjectName("MessageForm");
  InfoImage->setObjectName("InfoImage");
  InfoImage->setFixedSize(kIconSize, kIconSize);
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setAlignment(Qt::AlignCenter);
  InfoLabel->setWordWrap(true);
  InfoLabel->setTextFormat(Qt::PlainText);
  InfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont labelFont = InfoLabel->font();
  labelFont.setPixelSize(13);
  InfoLabel->setFont(labelFont);
  DontShowCheckBox->setObjectName("DontShowCheckBox");
  // Hidden and disabled until ShowModalMessageEx asks for it.
  DontShowCheckBox->hide();
  DontShowCheckBox->setEnabled(false);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2->setObjectName("BitBtn2");
  BitBtn3->setObjectName("BitBtn3");
  for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) {
    button->setMinimumSize(81, 30);
    // With auto-default off, only the button chosen as default answers Enter.
    button->setAutoDefault(false);
  }
  BitBtn2->setMinimumWidth(85);

  // Layouts rather than the fixed places, so that long translations and large fonts fit;
  // the designed sizes are the minimum.
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(InfoImage, 0, Qt::AlignTop);
  textRow->addWidget(InfoLabel, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(10);
  buttonRow->addStretch();
  buttonRow->addWidget(BitBtn1);
  buttonRow->addWidget(BitBtn2);
  buttonRow->addWidget(BitBtn3);
  buttonRow->addStretch();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(7, 7, 5, 6);
  column->addLayout(textRow, 1);
  column->addWidget(DontShowCheckBox);
  column->addLayout(buttonRow);
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  // The left and right buttons go through handlers that act differently for a question and for a
  // notice; the middle button only answers.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { LeftButtonClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Answer(BitBtn2); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { RightButtonClick(); });
  // One tick per second; the timer stays off until StartCountdown.
  Timer->SetInterval(1000);
  Timer->SetEnabled(false);
  Timer->OnTimer = [this] { Tick(); };
}

TMessageDialog::~TMessageDialog() {
  // The callback is cleared so that a late tick cannot call Tick on a dialog being destroyed.
  Timer->OnTimer = nullptr;
}

void TMessageDialog::Prepare(TMessageIcon icon, const QString& caption, int seconds,
                             const QString& text) {
  // Stopping first puts back the old default button's caption before the default is forgotten.
  StopCountdown();
  for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) {
    button->hide();
    button->setEnabled(false);
    button->setDefault(false);
  }
  FDefaultButton = nullptr;
  // Text longer than kWideTextLength widens both the box and the label by kWidening.
  const bool wide = text.size() > kWideTextLength;
  setMinimumWidth(kMinimumWidth + (wide ? kWidening : 0));
  InfoLabel->setMinimumWidth(281 + (wide ? kWidening : 0));
  const int iconNumber = static_cast<int>(icon);
  InfoImage->setPixmap(MessageIcon(style(), iconNumber).pixmap(kIconSize, kIconSize));
  InfoImage->setAccessibleName(caption);
  setWindowTitle(caption);
  InfoLabel->setText(text);
  InfoLabel->setAccessibleName(text);
  // Tag counts the seconds left; 0 means no countdown.
  Timer->Tag = seconds;
}

void TMessageDialog::SetButton(QPushButton* button, const QString& caption, int result) {
  button->setText(caption);
  // The countdown changes the visible caption; a screen reader keeps the plain one.
  button->setAccessibleName(caption);
  button->setProperty(kResultProperty, result);
  button->setEnabled(true);
  button->show();
}

void TMessageDialog::ApplyButtonTokens(const std::string& defaultTokens,
                                       const std::string& buttonTokens) {
  // In this order: a later token that uses the same button replaces the earlier one.
  struct TToken {
    const char* Token;
    QPushButton* Button;
    int Number;
    const char* BuiltIn;
    int Result;
  };
  // When "OK" is the only token it goes to the middle button; together with other tokens it takes
  // the left one.
  const bool okAlone = buttonTokens == "OK";
  const TToken tokens[] = {
      {"OK", okAlone ? BitBtn2 : BitBtn1, 13011, "Ok", mrOk},
      {"YES", BitBtn1, 13012, "Да", mrYes},
      {"NO", BitBtn3, 13013, "Нет", mrNo},
      {"CANCEL", BitBtn3, 13014, "Отмена", mrCancel},
  };
  for (const TToken& t : tokens) {
    if (!HasToken(buttonTokens, t.Token)) continue;
    SetButton(t.Button, UiText(lsGeneralMessages, t.Number, t.BuiltIn), t.Result);
    // If the default tokens name several buttons of the set, the last one in table order wins.
    if (HasToken(defaultTokens, t.Token)) FDefaultButton = t.Button;
  }
  // A default that names no button of the set: the first button shown answers instead, so
  // that the time-out always has an answer.
  if (FDefaultButton == nullptr || FDefaultButton->isHidden()) {
    FDefaultButton = nullptr;
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3})
      if (FDefaultButton == nullptr && !button->isHidden()) FDefaultButton = button;
  }
  // No known token at all: a plain "Ok" keeps the box answerable.
  if (FDefaultButton == nullptr) {
    SetButton(BitBtn2, UiText(lsGeneralMessages, 13011, "Ok"), mrOk);
    FDefaultButton = BitBtn2;
  }
}

int TMessageDialog::ShowModalMessage(TMessageIcon icon, const QString& caption,
                                     const std::string& defaultTokens,
                                     const std::string& buttonTokens, int seconds,
                                     const QString& text) {
  // With a hook set, only the caption and text reach it, and its value is returned as the answer.
  if (AnswerHook()) return AnswerHook()(caption, text);
  Prepare(icon, caption, seconds, text);
  // -1 marks a question, so the timeout and the buttons answer instead of running an action.
  FAction = -1;
  setModal(true);
  ApplyButtonTokens(defaultTokens, buttonTokens);
  // ApplyButtonTokens always leaves a default button, so no null check is needed here.
  FDefaultButton->setDefault(true);
  // The plain caption is kept so the countdown suffix can be taken off again.
  FDefaultCaption = FDefaultButton->text();
  StartCountdown();
  const int result = exec();
  StopCountdown();
  // Hidden again so that the next plain message does not show the check box.
  DontShowCheckBox->hide();
  return result;
}

int TMessageDialog::ShowModalMessageEx(TMessageIcon icon, const QString& caption, bool& flag,
                                       const QString& checkText, const std::string& defaultTokens,
                                       const std::string& buttonTokens, int seconds,
                                       const QString& text) {
  if (AnswerHook()) return AnswerHook()(caption, text);
  // True in flag means the user is still asked; ticking the box sets flag to false after the
  // answer.
  const bool asking = flag;
  DontShowCheckBox->setVisible(asking);
  DontShowCheckBox->setEnabled(asking);
  DontShowCheckBox->setChecked(false);
  DontShowCheckBox->setText(checkText);
  setMinimumHeight(asking ? kCheckBoxMinimumHeight : kMinimumHeight);
  const int result = ShowModalMessage(icon, caption, defaultTokens, buttonTokens, seconds, text);
  if (asking && DontShowCheckBox->isChecked()) flag = false;
  // The usual minimum height is restored for the box's next use.
  setMinimumHeight(kMinimumHeight);
  return result;
}

void TMessageDialog::ShowCountdown(TMessageIcon icon, const QString& caption, int action,
                                   int seconds, const QString& text) {
  Prepare(icon, caption, seconds, text);
  DontShowCheckBox->hide();
  FAction = action;
  // Non-modal: show returns at once, and the outcome is the action run later, not a return value.
  setModal(false);
  SetButton(BitBtn1, UiText(lsGeneralMessages, 13011, "Ok"), mrOk);
  SetButton(BitBtn3, UiText(lsGeneralMessages, 13014, "Отмена"), mrCancel);
  FDefaultButton = BitBtn1;
  FDefaultButton->setDefault(true);
  FDefaultCaption = FDefaultButton->text();
  StartCountdown();
  show();
  raise();
}

void TMessageDialog::Tick() {
  // With Tag 3 the ticks show (3), (2), (1), (0), and the fifth tick finds -1 and answers, about
  // five seconds after the start.
  if (Timer->Tag == -1) {
    StopCountdown();
    if (FAction == -1) {
      Answer(FDefaultButton);
    } else {
      const int action = FAction;
      // The notice is closed before its action runs, for the reason RunAction gives.
      close();
      RunAction(action);
    }
    return;
  }
  FDefaultButton->setText(FDefaultCaption + " (" + QString::number(Timer->Tag) + ")");
  // A notice behind other windows creeps across the screen so that it gets noticed.
  if (FAction != -1 && !isActiveWindow()) move(pos() + QPoint(kCreepStep, kCreepStep));
  --Timer->Tag;
}

void TMessageDialog::LeftButtonClick() {
  if (FAction == -1) {
    Answer(BitBtn1);
    return;
  }
  const int action = FAction;
  close();
  RunAction(action);
}

void TMessageDialog::RightButtonClick() {
  if (FAction == -1)
    Answer(BitBtn3);
  else
    close();  // the notice's action is cancelled
}

void TMessageDialog::Answer(QPushButton* button) {
  StopCountdown();
  // done ends exec with the result stored on the button.
  done(button->property(kResultProperty).toInt());
}

void TMessageDialog::RunAction(int action) {
  // The window is closed first: the action may end the program.
  if (OnAction) OnAction(action);
}

// The program's callers agree that 0 seconds means no time-out: the box then waits for the
// user.
void TMessageDialog::StartCountdown() {
  // A Tag of 0 or less leaves the timer off.
  Timer->SetEnabled(Timer->Tag > 0);
}

void TMessageDialog::StopCountdown() {
  Timer->SetEnabled(false);
  // Takes the countdown suffix off the default button's caption.
  if (FDefaultButton != nullptr && !FDefaultCaption.isEmpty())
    FDefaultButton->setText(FDefaultCaption);
}

void TMessageDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus on the default button, so Enter and Space answer with it.
  if (FDefaultButton != nullptr) FDefaultButton->setFocus();
}

void TMessageDialog::closeEvent(QCloseEvent* event) {
  // Stopping here means no tick arrives after a notice is closed.
  StopCountdown();
  QDialog::closeEvent(event);
}

// Escape: a question has no close box, so the key gives the answer that does least: the
// right button (No, Cancel) when there is one, else the only button.
void TMessageDialog::reject() {
  StopCountdown();
  // Escape on a notice only closes it, without running the action.
  if (FAction != -1) {
    QDialog::reject();
    return;
  }
  if (!BitBtn3->isHidden())
    Answer(BitBtn3);
  else if (FDefaultButton != nullptr)
    Answer(FDefaultButton);
  else
    QDialog::reject();
}
