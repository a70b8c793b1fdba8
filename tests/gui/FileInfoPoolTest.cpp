/*
 * Checks how a pool of file-information dialogs places, limits and reuses its windows, each test
 * building its own pool on the rig's context. Requests fill slots in order and cascade from the
 * design position. Past ten visible dialogs they wait as pending, and a slot freed by adding or
 * closing takes the oldest waiting request. With the add dialog off, requests go straight to the
 * list and use no slot.
 */
#include "dialogs/FileInfoPool.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <string>

#include "gui/FileInfoRig.h"

namespace {

class FileInfoPool : public TFileInfoRig {
 protected:
  // Distinct URLs let each slot's dialog be matched to the request it shows.
  static std::string URL(int i) { return "http://example.com/" + std::to_string(i) + ".zip"; }
  static QString URLShown(TFileInfoForm* dialog) {
    return dialog->findChild<QComboBox*>("URLComboBox")->currentText();
  }
  void Open(TFileInfoPool& pool, int i) { pool.Open(nullptr, URL(i), "", true, "", ""); }
};

TEST_F(FileInfoPool, DialogsCascadeThirtyPixelsApart) {
  TFileInfoPool pool(nullptr, Context);
  for (int i = 0; i < 3; ++i)
    Open(pool, i);
  ASSERT_EQ(pool.VisibleCount(), 3);
  for (int slot = 0; slot < 3; ++slot) {
    TFileInfoForm* dialog = pool.Dialog(slot);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(URLShown(dialog), QString::fromStdString(URL(slot)));
    // Slot 0 gets offset 30 and slot 2 gets 90, so even the first dialog sits off the design
    // position.
    const int offset = 30 * (slot + 1);
    EXPECT_EQ(dialog->pos(),
              QPoint(TFileInfoForm::kDesignLeft + offset, TFileInfoForm::kDesignTop + offset))
        << slot;
  }
}

TEST_F(FileInfoPool, ARequestFindingAllTenOpenWaitsForOneToClose) {
  TFileInfoPool pool(nullptr, Context);
  for (int i = 0; i < 12; ++i)
    Open(pool, i);
  // Of twelve requests, 0–9 take the ten slots and 10 and 11 wait.
  EXPECT_EQ(pool.VisibleCount(), 10);
  EXPECT_EQ(pool.PendingCount(), 2);

  // The user adds the download of slot 3: its slot serves the first waiting request.
  TFileInfoForm* third = pool.Dialog(3);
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
  // Closing adds nothing, so only the click's entry is in the list.
  EXPECT_EQ(List->Count(), 1);
}

TEST_F(FileInfoPool, WithTheAddDialogOffHandedInURLsAreAddedAndTheirSlotsReused) {
  Options.IShowAddDialog = false;
  TFileInfoPool pool(nullptr, Context);
  for (int i = 0; i < 15; ++i)
    Open(pool, i);
  EXPECT_EQ(List->Count(), 15);
  EXPECT_EQ(pool.VisibleCount(), 0);
  EXPECT_EQ(pool.PendingCount(), 0);
}

TEST_F(FileInfoPool, FreeAllEmptiesEverySlot) {
  TFileInfoPool pool(nullptr, Context);
  for (int i = 0; i < 4; ++i)
    Open(pool, i);
  pool.FreeAll();
  EXPECT_EQ(pool.VisibleCount(), 0);
  // Every slot up to kSlots is checked, not just the four that were filled.
  for (int slot = 0; slot < TFileInfoPool::kSlots; ++slot)
    EXPECT_EQ(pool.Dialog(slot), nullptr);
}

}  // namespace
