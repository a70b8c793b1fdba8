/*
 * Checks the download progress window and the pure helpers behind it: the span arithmetic and
 * painting of the section indicator, the caption and counter texts, and the window bound to a live
 * entry in a TEntryWindowsRig. The fixture tests start a job on one entry and open its window.
 * They then change the entry's state, progress, ranges or log, and advance the rig's fake clock by
 * kRefreshMs so the gathered reports reach the labels. Further tests cover a window without a job,
 * log saving through a replaceable dialog hook, language switching and deletion of the window
 * together with its entry.
 */
#include "gui/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EntryWindowsRig.h"
#include "gui/DownloadListModel.h"

namespace fs = std::filesystem;

namespace {

// Short alias for the open-ended marker, used in the tables below both as a range end and as an
// unknown file size.
constexpr std::int64_t kOpen = kOpenEnd;

// Reads the file whole in binary mode, so the CRLF line ends of a saved log arrive byte for byte
// and can be compared with the job's LogText; a file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Five ranges of 200 bytes in a 1000-byte file, each half received.
TSectionTable FiveHalfDone() {
  // Value-initialised, so every record not set below stays zero, which the indicator cases show
  // draw nothing.
  TSectionTable table{};
  // Record i covers bytes i*200 to i*200+199 and has received up to i*200+100; record 2, for
  // example, runs 400..599 with 100 bytes in.
  for (int i = 0; i < 5; ++i)
    table[i] = {i * 200, i * 200 + 100, i * 200 + 199, 0};
  return table;
}

// Each span runs from a range's start to its received position, scaled to the 350-pixel bar by
// integer division: record 1 of FiveHalfDone gives 200*350/1000 = 70 and 300*350/1000 = 105.
// Ranges with an open end or no received bytes draw nothing, and neither does a file whose size is
// unknown or zero. Values outside the file are clamped to the bar.
TEST(SectionIndicator, FilledSpansFollowTheReceivedRanges) {
  // The damaged record runs -50..5000 in a 1000-byte file and clamps to the whole bar, 0..350. The
  // large file gives 536870912*350/999999998 ≈ 187.9, which floors to 187. The 5 GiB case reaches
  // 280 only if 4294967296*350, about 1.5e12, is held in 64 bits.
  const struct {
    const char* Name;
    TSectionTable Ranges;
    std::int64_t Size;
    std::vector<TIndicatorSpan> Expected;
  } cases[] = {
      {"empty table", TSectionTable{}, 1000, {}},
      {"one open-ended range", MakeTable({{0, 500, kOpen, 0}}), 1000, {}},
      {"five ranges half done",
       FiveHalfDone(),
       1000,
       {{0, 35}, {70, 105}, {140, 175}, {210, 245}, {280, 315}}},
      {"complete",
       MakeTable({{0, 600, 599, 0}, {600, 1000, 999, 0}}),
       1000,
       {{0, 210}, {210, 350}}},
      {"unknown size", FiveHalfDone(), kOpen, {}},
      {"no size yet", FiveHalfDone(), 0, {}},
      {"nothing received yet", MakeTable({{0, 0, 999, 0}}), 1000, {}},
      // The eleventh record never counts; a damaged table stays inside the box.
      {"spare record",
       [] {
         TSectionTable t{};
         t[10] = {0, 1000, 999, 0};
         return t;
       }(),
       1000,
       {}},
      {"damaged record", MakeTable({{-50, 5000, 999, 0}}), 1000, {{0, 350}}},
      {"large file", MakeTable({{0, 536870912, 999999998, 0}}), 999999998, {{0, 187}}},
      // Beyond 32 bits: no intermediate may overflow.
      {"5 GiB file", MakeTable({{0, 4294967296, 5368709119, 0}}), 5368709120, {{0, 280}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // 350 is the bar width in pixels that the spans are scaled to, the same width the painting
    // test fixes for the widget.
    EXPECT_EQ(SectionSpans(c.Ranges, c.Size, 350), c.Expected);
  }
}

// Grabs a 350x13 indicator and compares it with a stored PNG. Both images are converted to RGB32,
// so the equality check compares pixels rather than the format the file happened to load in.
TEST(SectionIndicator, DrawsNavyBarsOverThePanel) {
  MainWindowTestApplication();
  TSectionIndicator indicator;
  indicator.setFixedSize(350, 13);  // the designed size
  indicator.SetRanges(FiveHalfDone(), 1000);
  const QImage picture = indicator.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::string fixture = SourceFile("tests/gui/fixtures/indicator-five-half-done.png");
  // The expected picture was made once by this test: TVX_WRITE_FIXTURES=1 writes it anew.
  if (std::getenv("TVX_WRITE_FIXTURES") != nullptr) picture.save(QString::fromStdString(fixture));
  // A missing fixture loads as a null image, and the assertion prints the path so the file can be
  // made by setting TVX_WRITE_FIXTURES.
  QImage expected(QString::fromStdString(fixture));
  ASSERT_FALSE(expected.isNull()) << fixture;
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), expected.size());
  EXPECT_TRUE(picture == expected) << "the indicator no longer looks as it did";
  // The picture itself shows the spans: navy inside, the panel outside.
  EXPECT_EQ(picture.pixelColor(10, 6), QColor(0, 0, 128));
  // Pixel x=50 lies in the gap between the first span (0..35) and the second (70..105), and x=349
  // lies past the last span, which ends at 315; all three probes use row 6, the middle of the
  // 13-pixel bar.
  EXPECT_NE(picture.pixelColor(50, 6), QColor(0, 0, 128));
  EXPECT_NE(picture.pixelColor(349, 6), QColor(0, 0, 128));
}

TEST(ProgressTexts, CaptionAndCountersFollowSizeAndAmount) {
  // The trailing underscore on Downloaded_ only keeps the expected text apart from the Downloaded
  // amount.
  const struct {
    std::int64_t Size;
    std::int64_t Downloaded;
    const char* Caption;
    const char* Downloaded_;
  } cases[] = {
      {5 * 1048576, 1048576, "20% a.bin", "1024.00 KB of 5120.00 KB"},
      {5 * 1048576, 1048577, "20% a.bin", "1.000 MB of 5.000 MB"},
      {0, 0, "a.bin", "0.00 KB"},
      {kOpen, 2048, "2.00 KB a.bin", "2.00 KB"},
      {kOpen, 3 * 1048576, "3.000 MB a.bin", "3.000 MB"},
      {1000, 999, "99% a.bin", "0.98 KB of 0.98 KB"},
      {999999998, 999999998, "100% a.bin", "953.674 MB of 953.674 MB"},
      {5368709120, 4294967296, "80% a.bin", "4096.000 MB of 5120.000 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    // The last case needs 64-bit arithmetic: 4294967296/5368709120 is 0.8, shown as 80%, with
    // 4096.000 MB of 5120.000 MB.
    EXPECT_EQ(ProgressCaption(c.Size, c.Downloaded, "a.bin"), c.Caption);
    EXPECT_EQ(DownloadedText(c.Size, c.Downloaded, "of"), c.Downloaded_);
  }
  // Speeds are bytes per second. Zero or negative speeds give an empty text, and 2560/1024 gives
  // 2.50 KB/s.
  EXPECT_EQ(SpeedText(0), "");
  EXPECT_EQ(SpeedText(-5), "");
  EXPECT_EQ(SpeedText(2560), "2.50 KB/s");
  // The expectations show the first dot of the name dropped and ".log" appended, while a name
  // without a dot just gets ".log"; the save test below expects file.name.bin to become
  // filename.bin.log the same way.
  EXPECT_EQ(LogFileName("archive.tar.gz"), "archivetar.gz.log");
  EXPECT_EQ(LogFileName("noext"), "noext.log");
}

// --- The window on its entry ---

class ProgressForm : public ::testing::Test {
 protected:
  // rig is declared before entry, so it is built first and rig.Add can run in this initializer.
  // The constructor then starts a job, so Job() has one, and opens the window before looking it
  // up.
  ProgressForm() : entry(rig.Add("http://127.0.0.1/files/file.name.bin")) {
    entry.Comment = "the comment";
    entry.StartJob();
    entry.ShowProgressForm();
    // form stays null if the rig holds no window for the entry, which is why each test asserts it
    // first.
    form = rig.Form->ProgressFormOf(entry);
  }
  template <typename T>
  T* Get(const char* name) {
    return Child<T>(*form, name);
  }
  QString Label(const char* name) { return Get<QLabel>(name)->text(); }
  // Dereferences entry.Job without a check, so it relies on the constructor's StartJob having
  // created the job.
  TDownloadJob& Job() { return *entry.Job; }

  TEntryWindowsRig rig;
  TDownloadEntry& entry;
  TProgressWindow* form = nullptr;
};

TEST_F(ProgressForm, LabelsFollowStateAndProgressAtABoundedRate) {
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->isVisible());
  EXPECT_TRUE(rig.Form->ProgressFormVisible(entry));
  EXPECT_EQ(Get<TValueLabel>("UrlLabel")->FullText(), "http://127.0.0.1/files/file.name.bin");
  EXPECT_EQ(Get<TValueLabel>("SaveToLabel")->FullText().toStdString(),
            rig.SaveDir() + "file.name.bin");
  EXPECT_EQ(Get<TValueLabel>("CommentLabel")->FullText(), "the comment");

  // With a second argument of 0 the status shows "Connecting" followed by the third argument in
  // brackets; with 2 it shows "Receiving data".
  entry.SetState(dsDownloading, 0, 2);
  EXPECT_EQ(Get<TValueLabel>("StatusLabel")->FullText(), "Connecting [2]");
  entry.SetState(dsDownloading, 2, 1);
  EXPECT_EQ(Get<TValueLabel>("StatusLabel")->FullText(), "Receiving data");
  EXPECT_EQ(Get<QToolButton>("PauseResumeButton")->text(), "Pause");
  EXPECT_TRUE(Get<QToolButton>("PauseResumeButton")->isEnabled());

  // The third argument is the time left as a fraction of a day: 0.5/24 of a day is half an hour,
  // shown as 00:30:00, and 0.25/24 below becomes 00:15:00. 1048576 of 5242880 bytes is 20%, which
  // leads the title.
  entry.SetProgress(5 * 1048576, 1048576, 0.5 / 24, 2048);
  EXPECT_EQ(form->windowTitle(), "20% file.name.bin");
  EXPECT_EQ(Label("DownloadedLabel"), "1024.00 KB of 5120.00 KB");
  EXPECT_EQ(Label("SpeedLabel"), "2.00 KB/s");
  EXPECT_EQ(Label("TimeLeftLabel"), "00:30:00");

  // Reports that come faster than the refresh are gathered: the last one shows with it.
  for (int i = 1; i <= 1000; ++i)
    entry.SetProgress(5 * 1048576, 1048576 + i, 0.25 / 24, 4096);
  // None of the 1000 reports has reached the labels yet, so they still show the first report.
  EXPECT_EQ(Label("DownloadedLabel"), "1024.00 KB of 5120.00 KB");
  rig.Fake.Advance(TProgressWindow::kRefreshMs);
  // Only the last report shows after one refresh: 1048576+1000 = 1049576 bytes is past one MiB, so
  // it prints as 1049576/1048576 ≈ 1.001 MB.
  EXPECT_EQ(Label("DownloadedLabel"), "1.001 MB of 5.000 MB");
  EXPECT_EQ(Label("SpeedLabel"), "4.00 KB/s");
  EXPECT_EQ(Label("TimeLeftLabel"), "00:15:00");

  entry.SetResumeMode(2);
  EXPECT_EQ(Label("ResumeLabel"), "Supported");
  entry.SetResumeMode(1);
  EXPECT_EQ(Label("ResumeLabel"), "Not supported");

  entry.Stop();
  // The stop completes only once the fake clock moves. After that the state is pause, the button
  // offers Start again and the speed text is cleared.
  rig.Fake.Advance(1000);
  EXPECT_EQ(entry.State, dsPause);
  EXPECT_EQ(Get<TValueLabel>("StatusLabel")->FullText(), "Paused");
  EXPECT_EQ(Get<QToolButton>("PauseResumeButton")->text(), "Start");
  EXPECT_EQ(Label("SpeedLabel"), "");
}

TEST_F(ProgressForm, SectionIndicatorDrawsTheJobsTable) {
  ASSERT_NE(form, nullptr);
  Job().Ranges = FiveHalfDone();
  entry.SetProgress(1000, 500, 0, 100);
  auto* indicator = Get<TSectionIndicator>("SIPaintBox");
  // The bar is as wide as the window allows, at least as designed.
  const int width = indicator->width();
  EXPECT_GE(width, 350);
  // The expected spans use the same integer scaling as SectionSpans but with the widget's actual
  // width, so the check holds however wide the layout made the bar.
  std::vector<TIndicatorSpan> expected;
  for (int i = 0; i < 5; ++i)
    expected.push_back({i * 200 * width / 1000, (i * 200 + 100) * width / 1000});
  EXPECT_EQ(indicator->Spans(), expected);
  // A restart from scratch empties the table, and the bars go with it.
  Job().Ranges = TSectionTable{};
  // With the table emptied and nothing received, the indicator must drop its old spans once the
  // next refresh runs.
  entry.SetProgress(1000, 0, 0, 0);
  rig.Fake.Advance(TProgressWindow::kRefreshMs);
  EXPECT_TRUE(Get<TSectionIndicator>("SIPaintBox")->Spans().empty());
}

// Return toggles the download: the first press pauses once the clock lets the stop finish, and the
// second queues it again. Escape hides the window and leaves the download as it was.
TEST_F(ProgressForm, EnterPausesAndResumesEscapeOnlyHides) {
  ASSERT_NE(form, nullptr);
  entry.SetState(dsDownloading, 2, 1);
  QTest::keyClick(form, Qt::Key_Return);
  rig.Fake.Advance(1000);
  EXPECT_EQ(entry.State, dsPause);
  QTest::keyClick(form, Qt::Key_Return);
  EXPECT_EQ(entry.State, dsWaiting);  // queued; no slot is free in this rig
  EXPECT_EQ(Get<QToolButton>("PauseResumeButton")->text(), "Pause");

  // Escape is sent to the log view rather than the form, and the whole window still hides.
  QTest::keyClick(Get<QPlainTextEdit>("LogMemo"), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(rig.Form->ProgressFormVisible(entry));
  EXPECT_EQ(entry.State, dsWaiting);
  // Shown again, the same window comes back filled anew.
  entry.ShowProgressForm();
  // ShowProgressForm reuses the hidden window instead of building another, and refills its labels
  // from the entry's current state.
  EXPECT_EQ(rig.Form->ProgressFormOf(entry), form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Get<TValueLabel>("StatusLabel")->FullText(), "Waiting in queue");
}

TEST_F(ProgressForm, LogViewAppendsTheJobsLinesAndStaysBounded) {
  ASSERT_NE(form, nullptr);
  auto* memo = Get<QPlainTextEdit>("LogMemo");
  Job().Log("before opening");
  // The log section starts closed with its view hidden. Lines logged before it opens still appear
  // once it opens.
  EXPECT_FALSE(form->LogSectionOpen());
  EXPECT_FALSE(memo->isVisible());
  form->AdditionalSpeedButtonClick();
  EXPECT_TRUE(form->LogSectionOpen());
  EXPECT_TRUE(memo->isVisible());
  EXPECT_EQ(Get<QToolButton>("AdditionalSpeedButton")->text(), "More <<");
  EXPECT_TRUE(memo->toPlainText().endsWith("before opening"));

  // Hours of retries: far more text than the view keeps.
  const std::string filler(90, 'x');
  // Logs 3000 lines of about 100 characters each, some 300000 characters in all. A refresh every
  // 100 lines makes the view receive them in many batches instead of one.
  for (int i = 0; i < 3000; ++i) {
    Job().Log("line " + std::to_string(i) + " " + filler);
    if (i % 100 == 0) rig.Fake.Advance(TProgressWindow::kRefreshMs);
  }
  rig.Fake.Advance(TProgressWindow::kRefreshMs);
  const QString shown = memo->toPlainText();
  EXPECT_TRUE(shown.endsWith(QString::fromStdString("line 2999 " + filler)));
  EXPECT_LE(shown.size(), TProgressWindow::kLogCapacity);
  EXPECT_GE(shown.size(), TProgressWindow::kLogShown);
  EXPECT_FALSE(shown.contains("line 0 "));
  // Every line arrived once and in order in what the view keeps.
  EXPECT_EQ(shown.count("line 2998 "), 1);
  EXPECT_GE(shown.indexOf("line 2900 "), 0);
  EXPECT_LT(shown.indexOf("line 2900 "), shown.indexOf("line 2901 "));
  // The job keeps the whole log for saving.
  EXPECT_NE(Job().LogText.find("line 0 "), std::string::npos);

  // Filled anew, the view shows exactly the log's last characters.
  entry.ShowProgressForm();
  // The job stores lines with CRLF ends, while the view shows LF ends and no final line break. The
  // expected text therefore converts the ends, chops the trailing LF and keeps the last kLogShown
  // characters.
  QString whole = QString::fromStdString(Job().LogText);
  whole.replace("\r\n", "\n");
  whole.chop(1);
  EXPECT_EQ(memo->toPlainText(), whole.right(TProgressWindow::kLogShown));

  // A second click closes the section again and restores the "More >>" caption.
  form->AdditionalSpeedButtonClick();
  EXPECT_FALSE(memo->isVisible());
  EXPECT_EQ(Get<QToolButton>("AdditionalSpeedButton")->text(), "More >>");
}

TEST_F(ProgressForm, SavingTheLogWritesExactlyTheLog) {
  ASSERT_NE(form, nullptr);
  Job().Log("first line");
  Job().Log("Authorization: Basic *******");
  Job().Log("last line");
  QString proposed;
  const fs::path target = rig.Folder.Path() / "logs" / "chosen.log";
  // The hook stands in for the save dialog: it receives the proposed path and returns the chosen
  // one, and an empty string means the user cancelled.
  SetSaveLogHook([&](const QString& path) {
    proposed = path;
    return QString::fromStdString(target.string());
  });
  form->SaveLogSpeedButtonClick();
  // The proposal is the rig folder's logs directory plus LogFileName of the entry's file name, so
  // file.name.bin becomes filename.bin.log.
  EXPECT_EQ(proposed.toStdString(), (rig.Folder.Path() / "logs" / "filename.bin.log").string());
  // The saved bytes equal LogText exactly: every line ends in CRLF, and the masked credential line
  // is written just as it was logged.
  EXPECT_EQ(ReadAll(target), Job().LogText);
  const std::string saved = ReadAll(target);
  EXPECT_NE(saved.find("\r\nfirst line\r\nAuthorization: Basic *******\r\n"), std::string::npos);
  EXPECT_TRUE(saved.ends_with("\r\nlast line\r\n"));
  EXPECT_TRUE(rig.Messages.empty());

  // Cancelled: nothing written, nothing said.
  fs::remove(target);
  // Returning an empty string cancels the save: the target must not be recreated and no message
  // may appear.
  SetSaveLogHook([](const QString&) { return QString(); });
  form->SaveLogSpeedButtonClick();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(rig.Messages.empty());
}

TEST_F(ProgressForm, SavingIntoAFolderThatCannotBeWrittenSaysSoAndKeepsTheWindow) {
  ASSERT_NE(form, nullptr);
  Job().Log("a line");
  // A plain file where the folder should be: no user, root included, can write below it.
  std::ofstream(rig.Folder.Path() / "not-a-folder") << "x";
  // The target puts file.log below a regular file, so creating or writing it fails. The window
  // must report this in exactly one "Error" message naming the path, and stay open.
  const std::string target = (rig.Folder.Path() / "not-a-folder" / "file.log").string();
  SetSaveLogHook([&](const QString&) { return QString::fromStdString(target); });
  form->SaveLogSpeedButtonClick();
  ASSERT_EQ(rig.Messages.size(), 1u);
  EXPECT_EQ(rig.Messages[0].Caption, "Error");
  EXPECT_NE(rig.Messages[0].Text.find(target), std::string::npos);
  EXPECT_TRUE(form->isVisible());
}

// The entry is added but never started, so it has no job. With the size unknown, the title shows
// the 4096 bytes as 4.00 KB instead of a percentage and no spans are drawn. Saving the log returns
// without ever calling the dialog hook.
TEST(ProgressFormWithoutJob, ShowsTheEntryAndSavesNoLog) {
  TEntryWindowsRig rig;
  TDownloadEntry& entry = rig.Add("http://127.0.0.1/plain.iso");
  entry.Size = kOpen;
  entry.DownloadedSize = 4096;
  entry.ShowProgressForm();
  TProgressWindow* form = rig.Form->ProgressFormOf(entry);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "4.00 KB plain.iso");
  EXPECT_EQ(Child<QLabel>(*form, "DownloadedLabel")->text(), "4.00 KB");
  EXPECT_TRUE(Child<TSectionIndicator>(*form, "SIPaintBox")->Spans().empty());
  bool asked = false;
  SetSaveLogHook([&](const QString&) {
    asked = true;
    return QString();
  });
  form->SaveLogSpeedButtonClick();
  EXPECT_FALSE(asked);
}

TEST(ProgressFormLifetime, GoesWithItsEntryAndFollowsTheLanguage) {
  TEntryWindowsRig rig;
  TDownloadEntry& entry = rig.Add("http://127.0.0.1/x.bin");
  entry.ShowProgressForm();
  // QPointer turns null when the window object is destroyed, so the test can see the deletion
  // without touching a dangling pointer.
  QPointer<TProgressWindow> form = rig.Form->ProgressFormOf(entry);
  ASSERT_FALSE(form.isNull());
  EXPECT_EQ(Child<QLabel>(*form, "_SpeedLabel")->text(), "Speed:");
  // Switching the language retranslates the already open window in place, including the button
  // text.
  ASSERT_TRUE(rig.Form->SwitchLanguage("Russian"));
  EXPECT_EQ(Child<QLabel>(*form, "_SpeedLabel")->text(), "Скорость:");
  EXPECT_EQ(Child<QToolButton>(*form, "PauseResumeButton")->text(), "Закачка");

  // Deleting the entry's row hides its window. The object may already be gone or still await a
  // deferred delete, so the visibility check runs only while it exists.
  rig.List().DeleteAt(entry.RowIndex);
  if (!form.isNull()) {
    EXPECT_FALSE(form->isVisible());
  }
  // Running the deferred deletes must destroy the window, which the null QPointer then confirms.
  TEntryWindowsRig::RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
}

}  // namespace
