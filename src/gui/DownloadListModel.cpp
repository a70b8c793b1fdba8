/*
 * Turns download entries into the cells, icons, tooltips and alignment of the main list, and
 * serves them to a Qt view through a table model that stores only a row count. The free functions
 * each work out one cell from one entry, and data() fetches the entry from the queue at paint time
 * and passes it to them. RefreshRow marks rows dirty, and a single-shot timer gathers those marks
 * into one dataChanged over the span from the first to the last dirty row. SyncRowCount grows or
 * shrinks the count at the table's end to match the queue. SetList and RefreshList reset the whole
 * model and then update the header's sort mark.
 */
#include "gui/DownloadListModel.h"

#include <QMetaObject>

#include <cstdio>
#include <cstdlib>

#include "base/Language.h"
#include "base/Rounding.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "engine/DownloadState.h"
#include "gui/Pictures.h"
#include "gui/RateLimitControls.h"
#include "gui/UiText.h"

namespace {

// The KB/MB threshold in SizeText and the divisor for its MB figure.
constexpr std::int64_t kMegabyte = 1048576;

// Column captions shown until a language replaces them.
const char* const kBuiltInCaptions[kListColumnCount] = {"Имя файла", "Состояние",       "Размер",
                                                        "Осталось",  "Скорость (KB/c)", "Описание"};

// Formats one double with a printf format; snprintf cuts longer output at the 64-byte buffer
// instead of overrunning it.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string SizeText(std::int64_t size) {
  // The open-end mark is no size: showing it would tell the user a wrong one.
  if (size <= 0 || size == kOpenEnd) return {};
  if (size <= kMegabyte) return Format("%.1f KB", static_cast<double>(size) / 1024.0);
  return Format("%.2f MB", size / static_cast<double>(kMegabyte));
}

// Zero or a negative value leaves the cell empty.
std::string TimeLeftText(double timeLeft) {
  return timeLeft > 0 ? FormatTimeLeft(timeLeft) : std::string();
}

// Bytes per second shown as KB/s, so 2048 gives "2.00 KB/s"; zero or less leaves the cell empty.
std::string SpeedText(std::int64_t speed) {
  return speed > 0 ? Format("%.2f KB/s", static_cast<double>(speed) / 1024.0) : std::string();
}

// The same unknown-size test as SizeText; otherwise ScaledShare scales DownloadedSize against Size
// to 100.
int Percentage(const TDownloadEntry& entry) {
  if (entry.Size <= 0 || entry.Size == kOpenEnd) return -1;
  return static_cast<int>(ScaledShare(entry.DownloadedSize, entry.Size, 100));
}

// A running verification shows only its own status. Otherwise the cell is the state caption,
// followed by the checksum finding for downloaded or failed entries, with a percentage in front
// while the size is known: for example "45% " plus the caption.
std::string StateCellText(const TDownloadEntry& entry) {
  if (entry.Verification) return entry.VerificationStatus();
  std::string state = StateCaption(entry.State);
  // A match, or why the download failed its check.
  const std::string finding = entry.ChecksumFinding();
  if (!finding.empty() && (entry.State == dsDownloaded || entry.State == dsError))
    state += ": " + finding;
  const int percent = Percentage(entry);
  // A finished row shows no percentage.
  if (percent < 0 || entry.State == dsDownloaded) return state;
  return std::to_string(percent) + "% " + state;
}

// A scheduled entry's image lies kScheduledStateOffset past the image of its plain state.
int RowImage(const TDownloadEntry& entry) {
  return static_cast<int>(entry.State) + (entry.Sheduled ? kScheduledStateOffset : 0);
}

// ResumeMode 2 and 1 map to the two resume pictures; any other value gives -1, and data() then
// shows no resume icon or tooltip.
int ResumeImage(const TDownloadEntry& entry) {
  if (entry.ResumeMode == 2) return kResumeSupportedImage;
  if (entry.ResumeMode == 1) return kResumeUnsupportedImage;
  return -1;
}

// The comment, and the download's own speed limit when it has one.
std::string DescriptionText(const TDownloadEntry& entry) {
  // With no positive limit the cell is the comment alone; otherwise it is the bracketed limit
  // text, then a space and the comment if there is one.
  if (entry.RateLimit <= 0) return entry.Comment;
  const std::string limit = "[" +
                            FillPlaceholders(UiText(lsMainForm, 12017, "limit %1").toStdString(),
                                             RateText(entry.RateLimit)) +
                            "]";
  return entry.Comment.empty() ? limit : limit + " " + entry.Comment;
}

// An unknown column yields an empty cell.
std::string CellText(TDownloadEntry& entry, int column) {
  switch (column) {
    case lcName:
      return entry.GetFileName();
    case lcState:
      return StateCellText(entry);
    case lcSize:
      return SizeText(entry.Size);
    case lcTimeLeft:
      return TimeLeftText(entry.TimeLeft);
    case lcSpeed:
      return SpeedText(entry.Speed);
    case lcComment:
      return DescriptionText(entry);
    default:
      return {};
  }
}

// Captions start out built in. The timer is single-shot, so the first RefreshRow starts it and
// later ones in the same interval join that one flush.
TDownloadListModel::TDownloadListModel(QObject* parent) : QAbstractTableModel(parent) {
  for (int c = 0; c < kListColumnCount; ++c)
    captions_[c] = QString::fromUtf8(kBuiltInCaptions[c]);
  repaint_.setSingleShot(true);
  repaint_.setInterval(kRepaintIntervalMs);
  connect(&repaint_, &QTimer::timeout, this, &TDownloadListModel::FlushChanges);
}

// A full reset, because every row may now come from a different list; the dirty span is dropped
// since it refers to the old rows.
void TDownloadListModel::SetList(TDownloadQueue* list) {
  beginResetModel();
  list_ = list;
  rows_ = list_ != nullptr ? list_->Count() : 0;
  firstDirty_ = lastDirty_ = -1;
  endResetModel();
  ShowSortMark();
}

TDownloadEntry* TDownloadListModel::EntryAt(int row) const {
  return list_ != nullptr ? list_->At(row) : nullptr;
}

void TDownloadListModel::RefreshList() {
  beginResetModel();
  rows_ = list_ != nullptr ? list_->Count() : 0;
  firstDirty_ = lastDirty_ = -1;
  endResetModel();
  ShowSortMark();
}

// Reports only the difference at the table's end: going from 3 to 5 entries inserts rows 3..4, and
// going from 5 to 3 removes rows 3..4. The dirty span is then clipped; with a span of 4..4 it
// becomes empty, and with 1..4 it becomes 1..2.
void TDownloadListModel::SyncRowCount() {
  const int count = list_ != nullptr ? list_->Count() : 0;
  if (count > rows_) {
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
  } else if (count < rows_) {
    beginRemoveRows({}, count, rows_ - 1);
    rows_ = count;
    endRemoveRows();
    if (lastDirty_ >= rows_) lastDirty_ = rows_ - 1;
    if (firstDirty_ > lastDirty_) firstDirty_ = lastDirty_ = -1;
  }
}

// Widens the dirty span to cover row: a span of 4..6 becomes 2..6 after RefreshRow(2), and
// unchanged rows 3..5 repaint too. The timer starts only when it is idle, so a steady stream of
// refreshes cannot keep putting the flush off.
void TDownloadListModel::RefreshRow(int row) {
  if (row < 0) return;
  if (row >= rows_) {
    SyncRowCount();
    return;  // a new row is read when it is painted
  }
  firstDirty_ = firstDirty_ < 0 ? row : std::min(firstDirty_, row);
  lastDirty_ = std::max(lastDirty_, row);
  if (!repaint_.isActive()) repaint_.start();
}

// Stopping the timer keeps a direct call from being followed by a second, empty flush. last is
// clipped to rows the view still has; with no rows left, last is -1 and nothing is sent.
void TDownloadListModel::FlushChanges() {
  repaint_.stop();
  if (firstDirty_ < 0) return;
  const int first = firstDirty_;
  const int last = std::min(lastDirty_, rows_ - 1);
  firstDirty_ = lastDirty_ = -1;
  if (last >= first) emit dataChanged(index(first, 0), index(last, kListColumnCount - 1));
}

// The sort key is the column plus one, made negative for descending: -3 marks column 2 (size)
// descending, while 0 or a value out of range shows no mark. The header is only told when the mark
// actually changes.
void TDownloadListModel::ShowSortMark() {
  const int key = list_ != nullptr ? list_->SortKey : 0;
  const int column = std::abs(key) - 1;
  const int newColumn = column >= 0 && column < kListColumnCount ? column : -1;
  const bool descending = key < 0;
  if (newColumn == sortColumn_ && descending == sortDescending_) return;
  sortColumn_ = newColumn;
  sortDescending_ = descending;
  emit headerDataChanged(Qt::Horizontal, 0, kListColumnCount - 1);
}

// The six captions come from texts 12011..12016, and an empty text falls back to the built-in
// caption. Every row is re-sent as well, since state captions and the limit text are translated.
void TDownloadListModel::ApplyLanguage() {
  for (int c = 0; c < kListColumnCount; ++c) {
    const std::string text = Text(lsMainForm, 12011 + c);
    captions_[c] =
        text.empty() ? QString::fromUtf8(kBuiltInCaptions[c]) : QString::fromStdString(text);
  }
  emit headerDataChanged(Qt::Horizontal, 0, kListColumnCount - 1);
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kListColumnCount - 1));
}

// A flat table: children of a valid index have no rows.
int TDownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TDownloadListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kListColumnCount;
}

// Rows past the count the view knows of get no data.
QVariant TDownloadListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  TDownloadEntry* entry = EntryAt(index.row());
  if (entry == nullptr) {
    // The list shrank without a refresh: follow it once this paint is over.
    QMetaObject::invokeMethod(
        const_cast<TDownloadListModel*>(this),
        [this] { const_cast<TDownloadListModel*>(this)->SyncRowCount(); }, Qt::QueuedConnection);
    return {};
  }
  // An exception thrown by an entry accessor is turned into an empty cell by the catch below.
  try {
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(CellText(*entry, index.column()));
      case Qt::ToolTipRole:
        // The name cell's tooltip is the URL; the state cell's tooltip names the resume mode only
        // when ResumeImage knows it.
        if (index.column() == lcName) return QString::fromStdString(entry->GetURLText());
        if (index.column() == lcState && ResumeImage(*entry) >= 0)
          return QString::fromStdString(ResumeModeCaption(entry->ResumeMode));
        return {};
      case Qt::DecorationRole:
        if (index.column() == lcName) return StateIcon(RowImage(*entry));
        if (index.column() == lcState && ResumeImage(*entry) >= 0)
          return StateIcon(ResumeImage(*entry));
        return {};
      case Qt::TextAlignmentRole:
        // The numeric columns are right-aligned.
        if (index.column() == lcSize || index.column() == lcTimeLeft || index.column() == lcSpeed)
          return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
      default:
        return {};
    }
  } catch (...) {
    return {};  // a row that cannot be read shows empty, the view goes on
  }
}

// Only the six horizontal sections have captions; ascending as the initial order means a first
// click on a header sorts ascending.
QVariant TDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kListColumnCount) return {};
  if (role == Qt::DisplayRole) return captions_[section];
  if (role == Qt::InitialSortOrderRole) return QVariant::fromValue(Qt::AscendingOrder);
  return {};
}
