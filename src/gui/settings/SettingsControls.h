#pragma once

#include <QString>

#include <string>
#include <vector>

#include "base/ProgramTitle.h"
#include "downloads/MainWindow.h"
#include "gui/UiText.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The building blocks the settings pages share: named controls made the one way, the number
// lists, the input histories and the dialog's message boxes.

// Entries an editable list remembers.
constexpr int kSettingsHistoryLimit = 20;

std::string S(const QString& text);
std::string Trimmed(const QString& text);

QPushButton* Button(QWidget* parent, const char* name, const char* builtIn);
QCheckBox* CheckBox(QWidget* parent, const char* name, const char* builtIn);
QLabel* Label(QWidget* parent, const char* name, const char* builtIn, QWidget* buddy = nullptr);
// An editable list keeps what is typed out of its entries and holds a history's length.
QComboBox* ComboBox(QWidget* parent, const char* name, bool editable);
QLineEdit* LineEdit(QWidget* parent, const char* name, int maxLength = 32767);
QGroupBox* GroupBox(QWidget* parent, const char* name);

void FillNumbers(QComboBox* box, const std::vector<int>& choices);
// Shows the choice equal to value, or the nearest one when the stored value is none of them:
// a hand-edited store opens with a value the program can use.
void SelectNumber(QComboBox* box, int value);
int ChosenNumber(const QComboBox* box);

// Replaces the box's entries with the history name in folder.
void LoadHistoryInto(QComboBox* box, const std::string& folder, const char* name);

// Adds the box's text (trimmed) to the history name in folder and shows the history with the
// text kept; an empty text is not remembered.
void AddToHistory(QComboBox* box, const std::string& folder, const char* name);

// A message box of the main window; the caption is a language text, the text given whole.
int Message(TMessageIcon icon, int captionSection, int caption, const std::string& defaults,
            const std::string& buttons, int seconds, const std::string& text);

// The language's text, or the built-in one; "%1" filled where the caption names something.
QString CaptionText(int section, int number, const char* builtIn);
