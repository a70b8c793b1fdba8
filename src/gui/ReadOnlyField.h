#pragma once

#include <QLineEdit>
#include <QRect>

// A one-line field that shows a value the user may read, select and copy but not change.
// Qt announces every line edit as editable, read-only or not, so screen readers invite typing
// and form fillers put text there; this field is announced as read-only text instead.
class TReadOnlyField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TReadOnlyField(QWidget* parent = nullptr);

  // Where the character at offset is drawn, in the field's coordinates; empty outside the text.
  QRect CharacterRect(int offset) const;
};
