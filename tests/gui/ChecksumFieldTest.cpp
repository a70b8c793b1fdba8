// The add dialog's checksum line: what it takes and refuses, and the SHA-256 that a
// downloaded entry's properties compute on request.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Checksum.h"
#include "base/Language.h"
#include "downloads/DownloadEntry.h"
#include "fakes/QtEventLoop.h"
#include "gui/AddDownloadDialogRig.h"
#include "gui/ChecksumField.h"
#include "gui/GuiRig.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Digest the acceptance cases store; the malformed inputs are built from it by dropping its first
// three characters or overwriting its first two.
const std::string kSha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
// Digest expected for the three-byte file written in the compute test; it must also end up on the
// clipboard.
const std::string kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class ChecksumField : public TFileInfoRig {};

TEST_F(ChecksumField, TheAddDialogStoresAValidChecksumAndRefusesAMalformedOne) {
  // Each case types one string, and a non-empty Stored means the dialog must accept it and save
  // exactly that normalized form. An upper-case algorithm prefix turns lower-case, and a bare
  // digest followed by a file name, as checksum tools print it, gains the sha256: prefix.
  const struct {
    std::string Typed;
    std::string Stored;  // "" when refused
    TChecksumError Error;
  } cases[] = {
      {"SHA256:" + kSha256, "sha256:" + kSha256, TChecksumError::None},
      {kSha256 + " *tool.iso", "sha256:" + kSha256, TChecksumError::None},
      {"crc32:0badf00d", "", TChecksumError::UnknownAlgorithm},
      {"sha256:" + kSha256.substr(3), "", TChecksumError::WrongLength},
      {"zz" + kSha256.substr(2), "", TChecksumError::NotHex},
  };
  for (const auto& c : cases) {
    // A fresh list and a cleared message log for every case, so counts and messages belong to that
    // case only.
    auto list = NewList();
    Context.List = list.get();
    Window.Messages.clear();
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, "http://example.com/tool.iso", "", "", true, 0, "");
    QTest::keyClicks(Child<QLineEdit>(form, "ChecksumEdit"), QString::fromStdString(c.Typed));
    // Submitting with the Later button runs the check; a refusal must show one error and leave the
    // dialog open with nothing added.
    QTest::mouseClick(Child<QPushButton>(form, "LaterSpeedButton"), Qt::LeftButton);
    if (c.Stored.empty()) {
      ASSERT_EQ(Window.Messages.size(), 1u) << c.Typed;
      EXPECT_EQ(Window.Messages[0].Icon, miError);
      EXPECT_EQ(Window.Messages[0].Caption, Text(lsDownloadMessages, 20130));
      EXPECT_EQ(Window.Messages[0].Text, ChecksumErrorText(c.Error, c.Typed));
      EXPECT_TRUE(form.isVisible()) << c.Typed;
      EXPECT_EQ(list->Count(), 0) << c.Typed;
    } else {
      EXPECT_TRUE(Window.Messages.empty()) << c.Typed;
      ASSERT_EQ(list->Count(), 1) << c.Typed;
      EXPECT_EQ(list->At(0)->Checksum, c.Stored);
      // The normalized value must also reach the list file on disk, not only the entry in memory.
      EXPECT_NE(ReadFile(list->ListFileName).find("<Checksum>" + c.Stored + "</Checksum>"),
                std::string::npos);
    }
  }
}

TEST_F(ChecksumField, TheRefusalIsInRussianToo) {
  TLanguage russian;
  ASSERT_TRUE(russian.LoadLanguage((SourceDir() / "data/Languages/Russian.lng").string()));
  // The language is global state; it is put back before any assertion, so a failing ASSERT cannot
  // leave later tests in Russian.
  SetCurrentLanguage(&russian);
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "http://example.com/tool.iso", "", "", true, 0, "");
  QTest::keyClicks(Child<QLineEdit>(form, "ChecksumEdit"), "md5:123");
  QTest::mouseClick(Child<QPushButton>(form, "LaterSpeedButton"), Qt::LeftButton);
  SetCurrentLanguage(&Language);
  ASSERT_EQ(Window.Messages.size(), 1u);
  // No English wording may remain, yet the typed text must still be quoted in the message.
  EXPECT_EQ(Window.Messages[0].Text.find("The checksum"), std::string::npos);
  EXPECT_NE(Window.Messages[0].Text.find("md5:123"), std::string::npos);
  EXPECT_EQ(Window.Messages[0].Caption, russian.GetText(lsDownloadMessages, 20130));
}

// The hashing runs on the real platform's worker thread while the dialog's loop goes on.
TEST_F(ChecksumField, ADownloadedEntrysPropertiesComputeItsSha256) {
  const fs::path file = fs::path(SaveDir()) / "abc.txt";
  std::ofstream(file) << "abc";
  TDownloadEntry* entry =
      List->Add("http://example.com/abc.txt", SaveDir(), "", "", false, "", "", "", true);
  ASSERT_NE(entry, nullptr);
  // Only this entry gets a downloaded state and a file; the second keeps the state it was added
  // with and is the case where computing must not be offered.
  entry->State = dsDownloaded;
  entry->FileName = file.string();
  TDownloadEntry* paused =
      List->Add("http://example.com/other.txt", SaveDir(), "", "", false, "", "", "", true);
  ASSERT_NE(paused, nullptr);

  // The real platform supplies the worker thread; the fake is restored before the assertions at
  // the end.
  TQtPlatform platform;
  SetPlatform(&platform);
  // Cleared first, so the final check proves the computed digest was copied there.
  QGuiApplication::clipboard()->clear();
  TAddDownloadDialog form(nullptr, Context);
  // Starts true so the check fails if the callback never ran.
  bool computeOffered = true;
  std::string computed;
  RunModal(
      [&] {
        form.ShowFileInfo(false, paused, "", "", "", false, 0, "");
        return 0;
      },
      [&] {
        computeOffered = !Child<QPushButton>(form, "ComputeChecksumButton")->isHidden();
        form.reject();
      });
  EXPECT_FALSE(computeOffered);
  RunModal(
      [&] {
        form.ShowFileInfo(false, entry, "", "", "", false, 0, "");
        return 0;
      },
      [&] {
        auto* button = Child<QPushButton>(form, "ComputeChecksumButton");
        EXPECT_FALSE(button->isHidden());
        QTest::mouseClick(button, Qt::LeftButton);
        auto* field = form.findChild<TChecksumField*>("ChecksumField");
        // Runs the event loop for up to 20000 ms until the field reports a digest.
        EXPECT_TRUE(RunEventsUntil([&] { return !field->ComputedHex().empty(); }, 20000));
        computed = field->ComputedHex();
        form.reject();
      });
  SetPlatform(&Fake);
  EXPECT_EQ(computed, kAbcSha256);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kAbcSha256);
}

}  // namespace
