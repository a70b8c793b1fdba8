/*
 * Tests the table model over a download list. The model reads each cell straight from the list's
 * entries instead of copying them, so rows that are added or removed must be announced through
 * RefreshRow or RefreshList. The cell test checks how states, sizes, percentages, speeds and icons
 * are formatted, while QAbstractItemModelTester checks that the model is consistent. Row repaints
 * are gathered on a timer, and the header mirrors the list's own sort order.
 */
#include "gui/DownloadListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "MainWindowRig.h"
#include "engine/DownloadState.h"

namespace {

constexpr std::int64_t kUnknown = kOpenEnd;

TEST(DownloadListModel, CellsOfATableOfEntries) {
  struct TCase {
    TRow Row;
    const char* State;
    const char* Size;
    const char* TimeLeft;
    const char* Speed;
    int Image;
    int ResumeMark;
  };
  // Sizes up to 1048576 bytes show in KB with one decimal and larger ones in MB with two: 2000
  // gives 2.0 KB, 1048576 gives 1024.0 KB and 1048577 gives 1.00 MB. Percentages are cut off, not
  // rounded: 524288 of 1048577 is 49.99 and shows 49%. For h, 4831838208 of 5368709120 is exactly
  // 90%, and 3221225472 bytes a second divided by 1024 gives 3145728.00 KB/s.
  const TCase cases[] = {
      {{"a", dsPause, 2000, 1000}, "50% Paused", "2.0 KB", "", "", 0, -1},
      {{"b", dsDownloaded, 1048576, 1048576, false, 2}, "Downloaded", "1024.0 KB", "", "", 2, 16},
      {{"c", dsDownloading, 1048577, 524288, false, 1, 2048, 1.0 / 24},
       "49% Downloading",
       "1.00 MB",
       "01:00:00",
       "2.00 KB/s",
       3,
       17},
      {{"d", dsError, kUnknown, 500}, "Error", "", "", "", 4, -1},
      // No longer the open-end mark: a real size with a percentage.
      {{"i", dsPause, 999999999, 499999999}, "49% Paused", "953.67 MB", "", "", 0, -1},
      // Beyond 32 bits: 4.5 of 5 GiB, at 3 GiB a second.
      {{"h", dsPause, 5368709120, 4831838208, false, 0, 3221225472},
       "90% Paused",
       "5120.00 MB",
       "",
       "3145728.00 KB/s",
       0,
       -1},
      {{"e", dsWaiting, 0, 0, true}, "Waiting in queue", "", "", "", 15, -1},
      {{"f", dsPausing, 100, 99, true, 0, -5, -1}, "99% Pausing...", "0.1 KB", "", "", 10, -1},
      // 64-bit arithmetic: 900 MB of 950 MB is 94 %, not a 32-bit overflow.
      {{"g", dsErroring, 996147200, 943718400},
       "94% Stopping after an error...",
       "950.00 MB",
       "",
       "",
       5,
       -1},
  };
  TGuiRig rig;
  for (const TCase& c : cases)
    rig.AddRow(c.Row);
  TDownloadListModel model;
  // Warning mode only logs consistency problems; the next test uses Fatal.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.SetList(rig.List.get());
  ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(cases)));
  for (int r = 0; r < model.rowCount(); ++r) {
    SCOPED_TRACE(cases[r].Row.Name);
    auto text = [&](int column) { return model.data(model.index(r, column)).toString(); };
    EXPECT_EQ(text(lcName), cases[r].Row.Name);
    EXPECT_EQ(text(lcState), QString::fromUtf8(cases[r].State));
    EXPECT_EQ(text(lcSize), cases[r].Size);
    EXPECT_EQ(text(lcTimeLeft), cases[r].TimeLeft);
    EXPECT_EQ(text(lcSpeed), cases[r].Speed);
    TDownloadEntry& entry = *rig.List->At(r);
    EXPECT_EQ(RowImage(entry), cases[r].Image);
    EXPECT_EQ(ResumeImage(entry), cases[r].ResumeMark);
    // The state cell carries a decoration exactly when the entry has a resume mark.
    EXPECT_EQ(model.data(model.index(r, lcState), Qt::DecorationRole).isNull(),
              cases[r].ResumeMark < 0);
  }
}

TEST(DownloadListModel, RowCountFollowsTheListWithoutCopyingIt) {
  TGuiRig rig;
  rig.AddRow({"a", dsPause});
  TDownloadListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetList(rig.List.get());
  EXPECT_EQ(model.rowCount(), 1);

  rig.AddRow({"b", dsPause});
  // RefreshRow on the index just past the old end must also grow the row count.
  model.RefreshRow(1);  // a new row at the end
  EXPECT_EQ(model.rowCount(), 2);
  // The view reads the entry itself: a change shows without any copy being updated.
  rig.List->At(1)->Comment = "changed";
  EXPECT_EQ(model.data(model.index(1, lcComment)).toString(), "changed");

  rig.List->DeleteAt(0);
  // After a deletion the whole list is refreshed, and the remaining entry b moves to row 0.
  model.RefreshList();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0, lcName)).toString(), "b");
  model.SetList(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(DownloadListModel, RowRepaintsAreGatheredIntoOneChangePerInterval) {
  TGuiRig rig;
  for (const char* name : {"a", "b", "c", "d"})
    rig.AddRow({name, dsDownloading, 1000, 10});
  TDownloadListModel model;
  model.SetList(rig.List.get());
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // 2000 refresh requests for rows 1 and 2 emit nothing at once; after the repaint interval a
  // single dataChanged covers rows 1 to 2.
  for (int chunk = 0; chunk < 1000; ++chunk) {
    model.RefreshRow(1);
    model.RefreshRow(2);
  }
  EXPECT_EQ(changes.count(), 0);  // nothing per chunk
  // Waits up to five intervals so a slow timer still passes.
  ASSERT_TRUE(changes.wait(5 * TDownloadListModel::kRepaintIntervalMs));
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 2);
}

TEST(DownloadListModel, HeaderShowsTheListsSortMarkAndLanguage) {
  TGuiRig rig;
  rig.AddRow({"b", dsPause, 10});
  rig.AddRow({"a", dsPause, 20});
  TDownloadListModel model;
  model.SetList(rig.List.get());
  model.ApplyLanguage();
  EXPECT_EQ(model.headerData(lcSize, Qt::Horizontal).toString(), "Size");
  // -1 means no column is marked, as for an unsorted list.
  EXPECT_EQ(model.SortColumn(), -1);

  rig.List->SortByColumn(lcName);
  model.ShowSortMark();
  EXPECT_EQ(model.SortColumn(), lcName);
  EXPECT_FALSE(model.SortDescending());
  rig.List->SortByColumn(lcName);  // the same column again reverses
  model.ShowSortMark();
  EXPECT_TRUE(model.SortDescending());
  rig.List->SortByDate(true);  // no column shows a mark for the date order
  model.ShowSortMark();
  EXPECT_EQ(model.SortColumn(), -1);
}

}  // namespace
