#include "gui/AddDownloadDialogPool.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "base/History.h"
#include "gui/AddDownloadDialogRig.h"

namespace {

class AddDownloadDialogPool : public TFileInfoRig {
 protected:
  static std::string URL(int i) { return "http://example.com/" + std::to_string(i) + ".zip"; }
  static QString URLShown(TAddDownloadDialog* dialog) {
    return dialog->findChild<QComboBox*>("URLComboBox")->currentText();
  }
  void Open(TAddDownloadDialogPool& pool, int i) { pool.Open(nullptr, URL(i), "", true, "", ""); }
};

TEST_F(AddDownloadDialogPool, DialogsCascadeThirtyPixelsApart) {
  TAddDownloadDialogPool pool(nullptr, Context);
  for (int i = 0; i < 3; ++i)
    Open(pool, i);
  ASSERT_EQ(pool.VisibleCount(), 3);
  for (int slot = 0; slot < 3; ++slot) {
    TAddDownloadDialog* dialog = pool.Dialog(slot);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(URLShown(dialog), QString::fromStdString(URL(slot)));
    const int offset = 30 * (slot + 1);
    EXPECT_EQ(dialog->pos(), QPoint(TAddDownloadDialog::kDesignLeft + offset,
                                    TAddDownloadDialog::kDesignTop + offset))
        << slot;
  }
}

TEST_F(AddDownloadDialogPool, ARequestFindingAllTenOpenWaitsForOneToClose) {
  TAddDownloadDialogPool pool(nullptr, Context);
  for (int i = 0; i < 12; ++i)
    Open(pool, i);
  EXPECT_EQ(pool.VisibleCount(), 10);
  EXPECT_EQ(pool.PendingCount(), 2);

  // The user adds the download of slot 3: its slot serves the first waiting request.
  TAddDownloadDialog* third = pool.Dialog(3);
  QTest::mouseClick(third->findChild<QPushButton*>("LaterSpeedButton"), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return pool.PendingCount() == 1; }));
  EXPECT_EQ(pool.VisibleCount(), 10);
  EXPECT_EQ(URLShown(pool.Dialog(3)), QString::fromStdString(URL(10)));
  EXPECT_EQ(List->Count(), 1);

  // Closing a window drops its input and serves the last one.
  pool.Dialog(0)->close();
  ASSERT_TRUE(ProcessEventsUntil([&] { return pool.PendingCount() == 0; }));
  EXPECT_EQ(URLShown(pool.Dialog(0)), QString::fromStdString(URL(11)));
  EXPECT_EQ(pool.VisibleCount(), 10);
  EXPECT_EQ(List->Count(), 1);
}

TEST_F(AddDownloadDialogPool, WithTheAddDialogOffHandedInURLsAreAddedAndTheirSlotsReused) {
  Options.IShowAddDialog = false;
  TAddDownloadDialogPool pool(nullptr, Context);
  for (int i = 0; i < 15; ++i)
    Open(pool, i);
  EXPECT_EQ(List->Count(), 15);
  EXPECT_EQ(pool.VisibleCount(), 0);
  EXPECT_EQ(pool.PendingCount(), 0);
}

TEST_F(AddDownloadDialogPool, AHandOffDuringAnotherDialogsNestedLoopLeavesThatDialogAlone) {
  // With the add dialog off, a dialog is applied without being shown; a name collision then
  // opens a modal window, whose event loop may deliver the next hand-off. The hidden dialog
  // is still inside its apply and must survive that request.
  Options.IShowAddDialog = false;
  TAddDownloadDialogPool pool(nullptr, Context);
  bool survived = false;
  bool handedOff = false;
  Window.OnFileExists = [&] {
    if (handedOff) return;
    handedOff = true;
    const QPointer<TAddDownloadDialog> applying = pool.Dialog(0);
    ASSERT_NE(applying, nullptr);
    QEventLoop modal;
    QTimer::singleShot(0, &modal, [&] {
      pool.Open(nullptr, "http://c.example/other.zip", "", true, "", "");
      QTimer::singleShot(0, &modal, &QEventLoop::quit);
    });
    modal.exec();
    survived = applying != nullptr;
  };
  pool.Open(nullptr, "http://a.example/same.zip", "", true, "", "");
  pool.Open(nullptr, "http://b.example/same.zip", "", true, "", "");  // same file name
  EXPECT_EQ(Window.Collisions.size(), 1u);
  EXPECT_TRUE(survived);
  ASSERT_EQ(List->Count(), 3);
  EXPECT_NE(List->FindByURL("http://c.example/other.zip"), nullptr);
  EXPECT_EQ(pool.VisibleCount(), 0);
  EXPECT_EQ(pool.PendingCount(), 0);
}

// A batch of handed-in addresses (one repeated) with the add dialog off: all are in the list
// after one write of it, and each history is written once with the last address on top.
TEST_F(AddDownloadDialogPool, ABatchIsAddedWithOneListWriteAndNoDialog) {
  Options.IShowAddDialog = false;
  TAddDownloadDialogPool pool(nullptr, Context);
  const int writes = List->FileWrites();
  pool.OpenAll({URL(0), URL(1), URL(2), URL(1)});
  EXPECT_EQ(List->Count(), 3);
  EXPECT_EQ(List->FileWrites() - writes, 1);
  EXPECT_EQ(pool.VisibleCount(), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(ReadFile(List->ListFileName).find(URL(i)), std::string::npos) << i;
  const std::string history =
      ReadFile(HistoryFileName(Context.TempDir, TAddDownloadDialog::kURLHistory));
  EXPECT_EQ(history, URL(1) + "\n" + URL(2) + "\n" + URL(0) + "\n");
}

// With the add dialog on, or with no default folder to take the downloads without a
// question, every address of a batch gets its dialog and nothing is added yet.
TEST_F(AddDownloadDialogPool, ABatchThatNeedsAQuestionOpensADialogForEach) {
  for (const bool dialogOn : {true, false}) {
    Options.IShowAddDialog = dialogOn;
    Options.DefaultSaveFolder = dialogOn ? SaveDir() : "";
    TAddDownloadDialogPool pool(nullptr, Context);
    pool.OpenAll({URL(0), URL(1), URL(2)});
    EXPECT_EQ(List->Count(), 0) << dialogOn;
    EXPECT_EQ(pool.VisibleCount(), 3) << dialogOn;
  }
}

TEST_F(AddDownloadDialogPool, FreeAllEmptiesEverySlot) {
  TAddDownloadDialogPool pool(nullptr, Context);
  for (int i = 0; i < 4; ++i)
    Open(pool, i);
  pool.FreeAll();
  EXPECT_EQ(pool.VisibleCount(), 0);
  for (int slot = 0; slot < TAddDownloadDialogPool::kSlots; ++slot)
    EXPECT_EQ(pool.Dialog(slot), nullptr);
}

}  // namespace
