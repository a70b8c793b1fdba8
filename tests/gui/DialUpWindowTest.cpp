/*
 * Tests the dial-up window driven by the fake platform: the rig starts a dial, feeds progress
 * states into the newest recorded dial and advances the virtual clock to fire redials. The window
 * logs the states it knows with a time stamp, counts failed attempts and hangs up after each
 * failure. It then either redials after the pause or gives up, reporting through OnConnected and
 * OnCancelWait, which the rig counts. A parameterized suite checks the attempt limit, and the last
 * test checks how TDialUp lists entries and reads dial parameters.
 */
#include "gui/DialUpWindow.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <ostream>
#include <string>

#include "MainWindowRig.h"
#include "app/DialUp.h"

namespace {

// The dial-up window on the fake platform: dials are only recorded, the test plays their
// progress, and the redial timer runs on the virtual clock.
struct TDialRig : TGuiRig {
  TDialRig() {
    // The callbacks only count, so each test can check how often the window reported a connection
    // or stopped the waiting jobs.
    Form.OnConnected = [this] { ++Connected; };
    Form.OnCancelWait = [this] { ++CancelledWaits; };
  }
  ~TDialRig() { Form.hide(); }

  void Start(int pause, int maxAttempts) {
    Form.StartDialing("Modem", &Ras, pause, maxAttempts);
    Fake.ProcessEvents();  // the first dial starts once the asking handler has returned
  }
  void Play(int state, int errorCode = 0, const std::string& message = {}) {
    // Progress always goes to the newest dial, which after a redial is the current one.
    ASSERT_FALSE(Fake.Dials.empty());
    Fake.Dials.back().Progress({state, errorCode, message});
  }
  // A failure state with an error code and a message; the window logs the message after its own
  // Error: prefix.
  void Fail() { Play(8193, 4, "Error: Connection activation failed."); }
  QPushButton* Button(const char* name) { return Form.findChild<QPushButton*>(name); }

  TDialUp Ras{&Fake.Store};
  TDialUpWindow Form;
  int Connected = 0;
  int CancelledWaits = 0;
};

bool Contains(const QString& text, const std::string& part) {
  return text.contains(QString::fromStdString(part));
}

TEST(DialUpWindow, AConnectedDialLogsItsStatesClosesAndLetsTheJobsGoOn) {
  TDialRig rig;
  rig.Ras.SetDialParams("Modem", "anna", "pa ss\xc3\xa9");
  rig.Start(5, 10);
  EXPECT_TRUE(rig.Form.isVisible());
  EXPECT_EQ(rig.Form.windowTitle(), "Dialing Modem");
  ASSERT_EQ(rig.Fake.Dials.size(), 1u);
  EXPECT_EQ(rig.Fake.Dials[0].Entry, "Modem");
  EXPECT_EQ(rig.Fake.Dials[0].User, "anna");
  EXPECT_EQ(rig.Fake.Dials[0].Password, "pa ss\xc3\xa9");  // any byte survives the store

  rig.Play(0);
  rig.Play(2);
  rig.Play(11);    // a state that writes the time only
  rig.Play(4242);  // unknown: nothing
  // After state 4242 the state text is bare. The expected log below shows states 0 and 2 as text,
  // 11 as a time stamp with an empty message, and 4242 not at all.
  EXPECT_EQ(rig.Form.StateText().toStdString(), "State: ");
  rig.Play(8192);
  EXPECT_EQ(rig.Form.LogText().toStdString(),
            "10:00:00 Dialing Modem\n"
            "10:00:00 ---------- Attempt 1 ----------\n"
            "10:00:00 Opening the port...\n"
            "10:00:00 Connecting the device...\n"
            "10:00:00 \n"
            "10:00:00 Connected");
  EXPECT_EQ(rig.Connected, 1);
  EXPECT_EQ(rig.CancelledWaits, 0);
  // A connection closes the window and ends dialing without any hang-up.
  EXPECT_FALSE(rig.Form.isVisible());
  EXPECT_FALSE(rig.Form.Dialing());
  EXPECT_TRUE(rig.Fake.HangUps.empty());
}

// The redial rules: each failure hangs up and, with attempts left, redials after the pause;
// the last allowed failure gives up and stops the downloads.
struct TRedialCase {
  const char* Name;
  int MaxAttempts;
  int Pause;
  int Failures;
  std::size_t ExpectedDials;
  bool ExpectGivingUp;
};

void PrintTo(const TRedialCase& c, std::ostream* out) {
  *out << c.Name;
}

class DialUpRedial : public ::testing::TestWithParam<TRedialCase> {};

TEST_P(DialUpRedial, CountsAttemptsAndWaitsThePause) {
  const TRedialCase& c = GetParam();
  TDialRig rig;
  rig.Start(c.Pause, c.MaxAttempts);
  // Each round plays one failed dial, and the loop stops at the failure that leaves no redial
  // pending: for ThreeAttempts that is the third, giving 3 dials. NotLimited never stops, and its
  // 60 rounds each end with a redial, giving 61 dials.
  for (int failure = 1; failure <= c.Failures; ++failure) {
    ASSERT_EQ(rig.Fake.Dials.size(), static_cast<std::size_t>(failure));
    rig.Play(0);
    rig.Fail();
    EXPECT_EQ(rig.Form.Attempts(), failure);
    EXPECT_EQ(rig.Fake.HangUps.size(), static_cast<std::size_t>(failure));
    if (!rig.Form.RedialPending()) break;
    EXPECT_TRUE(Contains(rig.Form.LogText(), "Redialing in " + std::to_string(c.Pause) + " s"));
    // With a pause of 5 this advances 4000 ms, one second short of the redial, so there is no new
    // dial yet and the countdown reads 1 s; the next 1000 ms must start it.
    rig.Fake.Advance(c.Pause * 1000 - 1000);
    EXPECT_EQ(rig.Fake.Dials.size(), static_cast<std::size_t>(failure)) << "redialed early";
    EXPECT_EQ(rig.Form.StateText().toStdString(), "State: Redialing in 1 s");
    rig.Fake.Advance(1000);
  }
  EXPECT_EQ(rig.Fake.Dials.size(), c.ExpectedDials);
  EXPECT_EQ(rig.Form.GaveUp(), c.ExpectGivingUp);
  EXPECT_EQ(rig.CancelledWaits, c.ExpectGivingUp ? 1 : 0);
  EXPECT_EQ(Contains(rig.Form.LogText(), "No attempts left"), c.ExpectGivingUp);
  EXPECT_EQ(rig.Form.Dialing(), !c.ExpectGivingUp);
  // The header counts attempts from 1.
  EXPECT_TRUE(Contains(rig.Form.LogText(), "Attempt " + std::to_string(rig.Form.Attempts())));
  rig.Fake.Advance(60000);
  EXPECT_EQ(rig.Fake.Dials.size(), c.ExpectedDials);  // nothing dials by itself afterwards
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DialUpRedial,
    ::testing::Values(TRedialCase{"OneAttempt", 1, 5, 1, 1, true},
                      TRedialCase{"ThreeAttempts", 3, 5, 3, 3, true},
                      TRedialCase{"TenAttemptsPauseOfTwo", 10, 2, 10, 10, true},
                      // Not limited: still dialling after many more failures than any count.
                      TRedialCase{"NotLimited", TDialUpWindow::kUnlimitedAttempts, 2, 60, 61,
                                  false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(DialUpWindow, CancelWhileWaitingToRedialHangsUpAgainAndStopsTheDownloads) {
  TDialRig rig;
  rig.Start(5, 3);
  rig.Fail();
  ASSERT_TRUE(rig.Form.RedialPending());
  rig.Fake.Advance(2000);
  QTest::mouseClick(rig.Button("CancelSpeedButton"), Qt::LeftButton);
  EXPECT_FALSE(rig.Form.isVisible());
  EXPECT_FALSE(rig.Form.RedialPending());
  EXPECT_EQ(rig.Form.RedialSecondsLeft(), 0);
  // Two hang-ups: one from the failure, one from cancelling while the redial waited.
  EXPECT_EQ(rig.Fake.HangUps, (std::vector<std::string>{"Modem", "Modem"}));
  EXPECT_EQ(rig.CancelledWaits, 1);
  rig.Fake.Advance(60000);
  // The pending redial went with the cancel: a minute later only the first dial exists.
  EXPECT_EQ(rig.Fake.Dials.size(), 1u);
}

TEST(DialUpWindow, CancelDuringADialIgnoresWhatThatDialStillReports) {
  TDialRig rig;
  rig.Start(5, 3);
  rig.Play(0);
  rig.Form.close();  // the close box, or the scheduler's stop
  EXPECT_EQ(rig.Fake.HangUps, std::vector<std::string>{"Modem"});
  EXPECT_EQ(rig.CancelledWaits, 1);
  // The dial keeps reporting after the cancel; neither its connection nor its failure may count.
  rig.Play(8192);
  rig.Fail();
  EXPECT_EQ(rig.Connected, 0);
  EXPECT_EQ(rig.CancelledWaits, 1);
  EXPECT_EQ(rig.Form.Attempts(), 0);
  // Closing a window that no longer dials stops nothing more.
  rig.Form.show();
  rig.Form.close();
  EXPECT_EQ(rig.CancelledWaits, 1);
}

TEST(DialUpWindow, ErrorsAreShownWithTheirText) {
  TDialRig rig;
  rig.Start(7, 2);
  rig.Play(0);
  rig.Play(2);
  // An error whose text the system cannot give is not logged and starts no redial.
  rig.Play(2, 9, "");
  EXPECT_EQ(rig.Form.Attempts(), 0);
  EXPECT_FALSE(rig.Form.RedialPending());
  rig.Fail();
  // Error: appears twice because the window prefixes the message, which here starts with Error:
  // itself.
  EXPECT_TRUE(Contains(rig.Form.LogText(),
                       "10:00:00 Error: Error: Connection activation failed.\n"
                       "10:00:00 Redialing in 7 s"));
  EXPECT_EQ(rig.Form.StateText().toStdString(), "State: Redialing in 7 s");
  rig.Fake.Advance(1000);
  // The countdown drops once per second of virtual clock, from 7 to 6.
  EXPECT_EQ(rig.Form.StateText().toStdString(), "State: Redialing in 6 s");
}

TEST(DialUpWindow, ADialThatCannotStartCountsAsAFailedAttempt) {
  TDialRig rig;
  rig.Fake.DialResult = false;
  rig.Start(3, 2);
  // The refused start counts as attempt 1 at once and schedules a redial; after the 3 s pause the
  // second dial fails too, which with a limit of 2 gives up.
  EXPECT_EQ(rig.Form.Attempts(), 1);
  EXPECT_TRUE(rig.Form.RedialPending());
  rig.Fake.Advance(3000);
  EXPECT_EQ(rig.Fake.Dials.size(), 2u);
  EXPECT_TRUE(rig.Form.GaveUp());
  EXPECT_EQ(rig.CancelledWaits, 1);
}

TEST(DialUpWindow, TheLogIsEmptiedBeforeItGrowsBeyondItsLimit) {
  TDialRig rig;
  rig.Start(5, 3);
  const std::string line(1000, 'x');
  // It keeps everything up to the limit...
  while (rig.Form.LogText().size() <= TDialUpWindow::kLogLimit)
    rig.Form.AddLog(line, false);
  EXPECT_TRUE(rig.Form.LogText().startsWith("10:00:00 Dialing Modem\n"));
  // ...and the line that comes once it holds more starts it afresh.
  rig.Form.AddLog("after", true);
  // A line added past the limit clears the log first; with the error flag it gets the Error:
  // prefix and also becomes the state text.
  EXPECT_EQ(rig.Form.LogText().toStdString(), "10:00:00 Error: after");
  EXPECT_EQ(rig.Form.StateText().toStdString(), "Error: after");
}

TEST(DialUpWindow, TheMoreButtonShowsAndHidesTheLog) {
  TDialRig rig;
  rig.Start(5, 3);
  QPushButton* more = rig.Button("AdditionalSpeedButton");
  EXPECT_EQ(rig.Form.height(), TDialUpWindow::kShortHeight);
  EXPECT_EQ(more->text(), "More >>");
  QTest::mouseClick(more, Qt::LeftButton);
  EXPECT_EQ(rig.Form.height(), TDialUpWindow::kTallHeight);
  EXPECT_EQ(more->text(), "More <<");
  QTest::mouseClick(more, Qt::LeftButton);
  EXPECT_EQ(rig.Form.height(), TDialUpWindow::kShortHeight);
  QTest::mouseClick(more, Qt::LeftButton);
  // The third click made the window tall again; calling the handler with false must shrink it
  // whatever its state.
  rig.Form.AdditionalSpeedButtonClick(false);  // the program always hides it
  EXPECT_EQ(rig.Form.height(), TDialUpWindow::kShortHeight);
  EXPECT_EQ(more->text(), "More >>");
}

TEST(MyRas, EntriesAreCappedAndOverlongNamesLeftOut) {
  TGuiRig rig;
  for (int i = 0; i < 40; ++i)
    rig.Fake.DialUpEntryList.push_back("Entry" + std::to_string(i));
  // Of 40 entries the second gets a 257-character name and is skipped, so the first two kept are
  // Entry0 and Entry2, and the result is cut at kMaxEntries.
  rig.Fake.DialUpEntryList[1] = std::string(257, 'n');
  TDialUp ras(&rig.Fake.Store);
  // The stale item shows the vector is replaced, not appended to.
  std::vector<std::string> entries{"stale"};
  ASSERT_TRUE(ras.EnumEntries(entries));
  ASSERT_EQ(entries.size(), TDialUp::kMaxEntries);
  EXPECT_EQ(entries[0], "Entry0");
  EXPECT_EQ(entries[1], "Entry2");
  std::string user = "x";
  std::string password = "y";
  // An unknown entry still succeeds and clears both outputs.
  EXPECT_TRUE(ras.GetDialParams("Unknown", user, password));
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  ras.HangUp();  // before any dial: nothing to hang up
  EXPECT_TRUE(rig.Fake.HangUps.empty());
}

}  // namespace
