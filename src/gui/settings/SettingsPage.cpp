/*
 * Records a page's captions and hints as it builds its controls, each by text number with a
 * built-in fallback, so that ApplyLanguage can relabel every control whenever the language
 * changes. WatchChanges connects each child input's change signal to the page's Changed signal,
 * which the dialog uses to enable Apply.
 */
#include "gui/settings/SettingsPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <algorithm>
#include <string_view>

#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

TSettingsPage::TSettingsPage(TSettingsContext& context, const char* objectName, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(objectName);
}

void TSettingsPage::Caption(QObject* target, int section, int number, const char* builtIn,
                            const char* around) {
  // Only the pointers are kept, so builtIn and around must outlive the page, as string literals
  // do.
  captions_.push_back({target, section, number, builtIn, around});
}

void TSettingsPage::Hint(QWidget* target, int section, int number, const char* builtIn) {
  hints_.push_back({target, section, number, builtIn});
}

void TSettingsPage::ApplyLanguage() {
  for (const TCaption& c : captions_) {
    QString text = CaptionText(c.Section, c.Number, c.BuiltIn);
    // "g" turns Name into " Name " and "s" turns it into "Name "; any other value leaves the text
    // as it is.
    if (std::string_view(c.Around) == "g") text = QString(" ") + text + QString(" ");
    if (std::string_view(c.Around) == "s") text += QString(" ");
    // The target's type picks the setter; a target that is none of label, button or group box gets
    // no text.
    if (auto* label = qobject_cast<QLabel*>(c.Target)) {
      label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(c.Target)) {
      button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(c.Target)) {
      group->setTitle(text);
    }
  }
  for (const THint& h : hints_) {
    const QString hint = UiText(h.Section, h.Number, h.BuiltIn);
    // One text serves both as the tooltip and, for screen readers, as the accessible description.
    h.Target->setToolTip(hint);
    h.Target->setAccessibleDescription(hint);
  }
}

void TSettingsPage::WatchChanges(std::initializer_list<const QWidget*> ownApply) {
  // findChildren searches recursively, so controls inside group boxes are watched too; controls
  // made after this call are not.
  for (QCheckBox* box : findChildren<QCheckBox*>())
    connect(box, &QCheckBox::toggled, this, &TSettingsPage::Changed);
  for (QComboBox* box : findChildren<QComboBox*>()) {
    connect(box, &QComboBox::currentIndexChanged, this, &TSettingsPage::Changed);
    if (box->isEditable()) connect(box, &QComboBox::editTextChanged, this, &TSettingsPage::Changed);
  }
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    // Line edits named in ownApply are skipped, so typing there does not enable the dialog's
    // Apply.
    if (std::find(ownApply.begin(), ownApply.end(), edit) != ownApply.end()) continue;
    connect(edit, &QLineEdit::textChanged, this, &TSettingsPage::Changed);
  }
  for (QPlainTextEdit* edit : findChildren<QPlainTextEdit*>())
    connect(edit, &QPlainTextEdit::textChanged, this, &TSettingsPage::Changed);
  for (QSpinBox* box : findChildren<QSpinBox*>())
    connect(box, &QSpinBox::valueChanged, this, &TSettingsPage::Changed);
  for (QDateTimeEdit* edit : findChildren<QDateTimeEdit*>())
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, &TSettingsPage::Changed);
  for (QListWidget* list : findChildren<QListWidget*>())
    connect(list, &QListWidget::itemChanged, this, &TSettingsPage::Changed);
}
