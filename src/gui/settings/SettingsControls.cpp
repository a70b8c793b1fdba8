/*
 * Builds controls for the settings pages so that each gets its object name and built-in text in
 * one place. Combo boxes keep numeric choices as item data, and input histories move between combo
 * boxes and the history store in a folder. Message boxes go through the main window with a
 * language caption.
 */
#include "gui/settings/SettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "base/History.h"
#include "base/Language.h"
#include "base/Text.h"
#include "downloads/SaveFailure.h"
#include "gui/UiText.h"

std::string S(const QString& text) {
  return text.toStdString();
}

std::string Trimmed(const QString& text) {
  return std::string(Trim(S(text)));
}

// Auto-default is off so a focused button does not take Enter; the dialog's Ok button, made
// default there, takes it instead.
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

QLabel* Label(QWidget* parent, const char* name, const char* builtIn, QWidget* buddy) {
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
    // NoInsert keeps Enter from adding typed text as an item; entries come only from the stored
    // history.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxCount(kSettingsHistoryLimit);
  }
  return box;
}

QLineEdit* LineEdit(QWidget* parent, const char* name, int maxLength) {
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

void FillNumbers(QComboBox* box, const std::vector<int>& choices) {
  for (const int choice : choices)
    box->addItem(QString::number(choice), choice);
}

// A linear scan for the smallest distance, worked in long long so that subtracting extreme ints
// cannot overflow; strict less-than keeps the first on a tie. With 10, 20, 30, a value of 24 gives
// distances 14, 4 and 6 and picks 20, and 15 ties at 5 and picks 10. An empty box leaves best at
// -1, which clears the selection.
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

// With no current item it falls back to the first item's number; on an empty box the invalid data
// reads as 0.
int ChosenNumber(const QComboBox* box) {
  return box->currentIndex() >= 0 ? box->currentData().toInt() : box->itemData(0).toInt();
}

void LoadHistoryInto(QComboBox* box, const std::string& folder, const char* name) {
  std::vector<std::string> lines;
  LoadHistory(folder, name, lines);
  box->clear();
  for (const std::string& line : lines)
    box->addItem(Q(line));
}

void AddToHistory(QComboBox* box, const std::string& folder, const char* name) {
  const std::string entry = Trimmed(box->currentText());
  if (entry.empty()) return;
  // Save first, then reload, so the box lists exactly what the store kept; reloading clears the
  // box, edit text included, so the text is put back afterwards.
  SaveHistoryReported(folder, name, entry, kSettingsHistoryLimit);
  LoadHistoryInto(box, folder, name);
  box->setEditText(Q(entry));
}

int Message(TMessageIcon icon, int captionSection, int caption, const std::string& defaults,
            const std::string& buttons, int seconds, const std::string& text) {
  return MainWindow().ShowMessageBox(icon, Text(captionSection, caption), defaults, buttons,
                                     seconds, text);
}

QString CaptionText(int section, int number, const char* builtIn) {
  QString text = UiText(section, number, builtIn);
  // Only these two captions carry %1, filled with the program title; every other text is returned
  // as the language gives it.
  if (section == lsOptionsForm && number == 15015) text.replace("%1", kProgramTitle);
  if (section == lsOptionsForm && number == 15208) text.replace("%1", kProgramTitle);
  return text;
}
