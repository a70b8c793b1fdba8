#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <string>

#include "gui/Pictures.h"

class TDownloadEntry;
class TDownloadQueue;

// Columns of the main window's list.
enum TListColumn {
  lcName = 0,
  lcState = 1,
  lcSize = 2,
  lcTimeLeft = 3,
  lcSpeed = 4,
  lcComment = 5,
  kListColumnCount = 6
};

// What a row shows, computed from the entry alone so that a table test reaches it.
std::string SizeText(std::int64_t size);
std::string TimeLeftText(double timeLeft);
std::string SpeedText(std::int64_t speed);
// The downloaded share in whole percent, or -1 while the size is not known.
int Percentage(const TDownloadEntry& entry);
std::string StateCellText(const TDownloadEntry& entry);
// The State cell's tooltip: a check's finding whole, and how the download resumes; "" when
// there is nothing to add.
std::string StateToolTip(const TDownloadEntry& entry);
int RowImage(const TDownloadEntry& entry);
// kResumeSupportedImage, kResumeUnsupportedImage (gui/Pictures.h), or -1 while it is not known.
int ResumeImage(const TDownloadEntry& entry);
std::string CellText(TDownloadEntry& entry, int column);

// The list view's rows, read from the download list when they are painted: the model keeps
// only a row count, never a copy of an entry. Row repaints are gathered and sent at most
// every kRepaintIntervalMs, so a download at full speed does not repaint per chunk.
class TDownloadListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kRepaintIntervalMs = 250;

  explicit TDownloadListModel(QObject* parent = nullptr);

  // The list shown (not owned); null shows nothing.
  void SetList(TDownloadQueue* list);
  TDownloadQueue* List() const { return list_; }
  TDownloadEntry* EntryAt(int row) const;

  // The row count follows the list again and every row is read anew.
  void RefreshList();
  // The entry at row changed; a row one past the end is a new one.
  void RefreshRow(int row);
  // Sends the gathered row changes now.
  void FlushChanges();
  // The header's sort mark from the list's sort key (none when the list is sorted otherwise).
  void ShowSortMark();
  void ApplyLanguage();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The column that shows the sort mark, or -1; and whether it is descending.
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return sortDescending_; }

 private:
  void SyncRowCount();

  TDownloadQueue* list_ = nullptr;  // not owned
  int rows_ = 0;
  int firstDirty_ = -1;
  int lastDirty_ = -1;
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  QString captions_[kListColumnCount];
  QTimer repaint_;
};
