/*
 * Gives TReadOnlyField an accessibility interface of its own. A factory, installed by the first
 * field constructed, hands Qt a TReadOnlyFieldAccessible for each field. That interface reports
 * read-only, selectable text and serves reading, the caret and selection from the line edit, but
 * offers no editable-text interface. Character boxes come from the field's CharacterRect, and the
 * interface maps them to screen coordinates.
 */
#include "gui/ReadOnlyField.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>

namespace {

// Read-only text with the text interface (reading, caret, selection) and without the
// editable-text one, so that no assistive tool can change it either.
class TReadOnlyFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TReadOnlyFieldAccessible(TReadOnlyField* field)
      : QAccessibleWidget(field, QAccessible::EditableText) {}

  // The role stays EditableText, but the state clears editable and sets readOnly, so tools read
  // the field as fixed text.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = false;
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }

  // Only the Value text is the field's content; the name, description and other kinds keep the
  // widget defaults.
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Value ? Field()->text() : QAccessibleWidget::text(kind);
  }

  // Only the text interface is added here; every other request, an editable-text one included, is
  // left to QAccessibleWidget.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The field has at most one selection, number 0. For example, selectionStart 3 with length 4
  // gives 3..7; any other index, or no selection, gives 0..0.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Field()->hasSelectedText()) return;
    *start = Field()->selectionStart();
    *end = *start + Field()->selectionLength();
  }
  int selectionCount() const override { return Field()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Field()->deselect();
  }
  // Turns the end-exclusive range into QLineEdit's start and length.
  void setSelection(int index, int start, int end) override {
    if (index == 0) Field()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return Field()->cursorPosition(); }
  void setCursorPosition(int position) override { Field()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    const QString value = Field()->text();
    // Bounds outside the text give nothing rather than a clipped piece: for "abc", (1, 5) gives ""
    // and (1, 3) gives "bc".
    if (start < 0 || end < start || end > value.size()) return {};
    return value.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Field()->text().size()); }
  QRect characterRect(int offset) const override {
    const QRect rect = Field()->CharacterRect(offset);
    // An empty rectangle, meaning an offset outside the text, is passed on without being moved to
    // screen coordinates.
    return rect.isEmpty() ? rect : QRect(Field()->mapToGlobal(rect.topLeft()), rect.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    // Tools pass screen points; they are mapped into the field before the caret lookup.
    return Field()->cursorPositionAt(Field()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start, int end) override {
    // Moving the caret over the end and back to the start scrolls both into view.
    Field()->setCursorPosition(end);
    Field()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  TReadOnlyField* Field() const { return static_cast<TReadOnlyField*>(widget()); }
};

QAccessibleInterface* ReadOnlyFieldInterface(const QString& className, QObject* object) {
  // Qt asks the factory about every accessible object, so any other class gets null and is left to
  // the other factories. The cheap name test comes before the cast.
  if (className != QLatin1String(TReadOnlyField::staticMetaObject.className())) return nullptr;
  auto* field = qobject_cast<TReadOnlyField*>(object);
  // Qt's accessibility cache owns the interface and deletes it with the field.
  return field != nullptr ? new TReadOnlyFieldAccessible(field) : nullptr;
}

}  // namespace

TReadOnlyField::TReadOnlyField(QWidget* parent) : QLineEdit(parent) {
  // The function-local static makes the factory install only once, however many fields are
  // created.
  static const bool installed = [] {
    QAccessible::installFactory(&ReadOnlyFieldInterface);
    return true;
  }();
  (void)installed;
  setReadOnly(true);
}

QRect TReadOnlyField::CharacterRect(int offset) const {
  const QString value = text();
  // Offset == size is outside too: there is no character after the last one.
  if (offset < 0 || offset >= value.size()) return {};
  // The caret's place gives the scrolling; the advance of the text before each position the
  // rest.
  const QFontMetrics metrics(font());
  const QRect caret = cursorRect();
  // Worked example: the caret centre is at x=50, the text before the offset is 30 px wide and the
  // text before the caret is 20 px wide, so x = 50 + 30 − 20 = 60. The width is that one
  // character's advance.
  const int x = caret.center().x() + metrics.horizontalAdvance(value.left(offset)) -
                metrics.horizontalAdvance(value.left(cursorPosition()));
  return {x, caret.top(), metrics.horizontalAdvance(value.at(offset)), caret.height()};
}
