/*
 * Tests for the message dialog, run on the fake platform's virtual clock so a countdown moves only
 * when a test calls Advance. Each test builds a TMessageDialog, shows it with ShowModalMessage,
 * ShowModalMessageEx or ShowCountdown, and finds its three buttons, BitBtn1 to BitBtn3 from left
 * to right, by object name. RunModal is given one lambda that opens the dialog and returns its
 * answer, and another that acts on the open dialog. The CountdownNotice fixture reuses one notice
 * window across a test and records every action it runs.
 */
#include "gui/MessageDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "fakes/FakePlatform.h"
#include "gui/GuiRig.h"

namespace {

struct TButtonView {
  bool Visible;
  QString Text;
};

std::vector<TButtonView> Buttons(TMessageDialog& form) {
  std::vector<TButtonView> view;
  for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
    auto* button = form.findChild<QPushButton*>(name);
    // A hidden button's text is dropped, so a case writes "" for it whatever caption the widget
    // still holds.
    view.push_back({!button->isHidden(), button->isHidden() ? QString() : button->text()});
  }
  return view;
}

QPushButton* Button(TMessageDialog& form, const char* name) {
  return Child<QPushButton>(form, name);
}

class MessageDialog : public ::testing::Test {
 protected:
  // Before any member of a derived fixture is made: windows need the application.
  MessageDialog() { GuiApplication(); }
  TFakePlatform Fake;  // the countdown runs on its virtual clock
};

TEST_F(MessageDialog, EachButtonSetShowsItsButtonsAndTheDefaultAnswersAfterTheCountdown) {
  // Built-in captions (no language loaded); the countdown is shown on the default button.
  struct TCase {
    std::string ButtonTokens;
    std::string DefaultTokens;
    std::vector<QString> Texts;  // left, middle, right; "" = hidden
    int TimeOutResult;
  };
  // Each case gives the button set, the default, the left, middle and right captions one second
  // in, and the result a time-out gives. OK alone sits in the middle; the other sets use left and
  // right.
  const TCase cases[] = {
      {"OK", "OK", {"", "Ok (3)", ""}, mrOk},
      {"YES NO", "YES", {"Да (3)", "", "Нет"}, mrYes},
      {"YES NO", "NO", {"Да", "", "Нет (3)"}, mrNo},
      {"OK CANCEL", "CANCEL", {"Ok", "", "Отмена (3)"}, mrCancel},
      {"YES NO CANCEL", "YES", {"Да (3)", "", "Отмена"}, mrYes},  // CANCEL replaces NO
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ButtonTokens + " / " + c.DefaultTokens);
    TMessageDialog form;
    std::vector<TButtonView> seen;
    bool openAfterLastCount = false;
    // With 3 seconds the default reads "(3)" after the first virtual second and "(0)" after the
    // fourth. The dialog is still open then, and it answers with the default's result only at the
    // fifth.
    const int result = RunModal(
        [&] {
          return form.ShowModalMessage(miQuestion, "Caption", c.DefaultTokens, c.ButtonTokens, 3,
                                       "Text");
        },
        [&] {
          Fake.Advance(1000);  // first tick: "(3)"
          seen = Buttons(form);
          Fake.Advance(3000);  // "(2)", "(1)", "(0)"
          openAfterLastCount = form.isVisible();
          Fake.Advance(1000);  // the time-out answers
        });
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(seen[i].Visible, !c.Texts[i].isEmpty()) << i;
      EXPECT_EQ(seen[i].Text, c.Texts[i]) << i;
    }
    EXPECT_TRUE(openAfterLastCount);
    EXPECT_EQ(result, c.TimeOutResult);
  }
}

// In a YES NO box the left button answers mrYes and the right one mrNo, whichever is the default.
TEST_F(MessageDialog, AClickAnswersWithItsButtonsResult) {
  const struct {
    const char* Button;
    int Result;
  } cases[] = {{"BitBtn1", mrYes}, {"BitBtn3", mrNo}};
  for (const auto& c : cases) {
    TMessageDialog form;
    const int result = RunModal(
        [&] { return form.ShowModalMessage(miQuestion, "Delete?", "YES", "YES NO", 30, "Sure?"); },
        [&] { QTest::mouseClick(Button(form, c.Button), Qt::LeftButton); });
    EXPECT_EQ(result, c.Result) << c.Button;
  }
}

// At exactly 100 characters the minimum width stays kMinimumWidth, and at 101 it grows by
// kWidening. In both cases the single OK button sits within 2 pixels of the window's middle.
TEST_F(MessageDialog, ATextOfMoreThanAHundredCharactersWidensTheBoxAndCentresTheButton) {
  const struct {
    int Length;
    int MinimumWidth;
  } cases[] = {{100, TMessageDialog::kMinimumWidth},
               {101, TMessageDialog::kMinimumWidth + TMessageDialog::kWidening}};
  for (const auto& c : cases) {
    TMessageDialog form;
    int minimum = 0, width = 0, buttonCentre = 0;
    RunModal(
        [&] {
          return form.ShowModalMessage(miInformation, "Note", "OK", "OK", 30,
                                       QString(c.Length, QChar('x')));
        },
        [&] {
          minimum = form.minimumWidth();
          width = form.width();
          const QPushButton* ok = Button(form, "BitBtn2");
          buttonCentre = ok->geometry().center().x();
          form.done(mrOk);
        });
    EXPECT_EQ(minimum, c.MinimumWidth) << c.Length;
    EXPECT_GE(width, c.MinimumWidth) << c.Length;
    EXPECT_NEAR(buttonCentre, width / 2, 2) << c.Length;
  }
}

TEST_F(MessageDialog, TickingTheCheckBoxTurnsTheQuestionOff) {
  const struct {
    bool FlagBefore;
    bool Tick;
    bool BoxShown;
    bool FlagAfter;
  } cases[] = {
      {true, true, true, false},
      {true, false, true, true},
      {false, false, false, false},
  };
  // A set flag with a tick is cleared, and a set flag left alone stays set. With a cleared flag
  // the box is not offered and the flag stays cleared.
  for (const auto& c : cases) {
    TMessageDialog form;
    bool flag = c.FlagBefore;
    bool shown = false;
    const int result = RunModal(
        [&] {
          return form.ShowModalMessageEx(miQuestion, "Delete", flag, "Do not ask again", "YES",
                                         "YES NO", 30, "Delete the download?");
        },
        [&] {
          auto* box = Child<QCheckBox>(form, "DontShowCheckBox");
          shown = box->isVisible() && box->isEnabled();
          // Clicks 5 pixels from the left edge, where a check box draws its indicator, rather than
          // at the widget's centre.
          if (c.Tick) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
          QTest::mouseClick(Button(form, "BitBtn1"), Qt::LeftButton);
        });
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(shown, c.BoxShown);
    EXPECT_EQ(flag, c.FlagAfter);
  }
}

// While a hook is set, ShowModalMessageEx passes caption and text to it and returns its answer
// without showing the form. The flag passed in is left as it was.
TEST_F(MessageDialog, TheAnswerHookAnswersWithoutShowingAndLeavesTheFlag) {
  std::vector<QString> asked;
  SetMessageAnswerHook([&](const QString& caption, const QString& text) {
    asked.push_back(caption + "|" + text);
    return mrNo;
  });
  TMessageDialog form;
  bool flag = true;
  EXPECT_EQ(form.ShowModalMessageEx(miQuestion, "C", flag, "Check", "YES", "YES NO", 30, "T"),
            mrNo);
  // Cleared here so later tests in the same process show real dialogs again.
  SetMessageAnswerHook(nullptr);
  EXPECT_TRUE(flag);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(asked, std::vector<QString>{"C|T"});
}

// With 0 seconds a full virtual minute passes with the dialog open, and the default's caption
// carries no count. Only the click on the right button answers.
TEST_F(MessageDialog, NoSecondsMeansNoTimeOut) {
  TMessageDialog form;
  bool stillOpen = false;
  QString caption;
  const int result = RunModal(
      [&] { return form.ShowModalMessage(miQuestion, "Q", "YES", "YES NO", 0, "Wait for me"); },
      [&] {
        Fake.Advance(60000);
        stillOpen = form.isVisible();
        caption = Button(form, "BitBtn1")->text();
        QTest::mouseClick(Button(form, "BitBtn3"), Qt::LeftButton);
      });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(caption, "Да");
  EXPECT_EQ(result, mrNo);
}

// One second in, the OK caption includes the count, yet its accessible name stays the plain
// caption. The label is named by the message text and the image by the window title.
TEST_F(MessageDialog, ControlsKeepTheirAccessibleNamesWhileTheCaptionCounts) {
  TMessageDialog form;
  std::vector<std::string> names;
  RunModal([&] { return form.ShowModalMessage(miError, "Failure", "OK", "OK", 5, "It failed."); },
           [&] {
             Fake.Advance(1000);
             for (const char* name : {"BitBtn2", "InfoLabel", "InfoImage"})
               names.push_back(Child<QWidget>(form, name)->accessibleName().toStdString());
             form.done(mrOk);
           });
  EXPECT_EQ(names, (std::vector<std::string>{"Ok", "It failed.", "Failure"}));
}

class CountdownNotice : public MessageDialog {
 protected:
  void SetUp() override {
    Notice.OnAction = [this](int action) { Actions.push_back(action); };
  }
  TMessageDialog Notice;
  std::vector<int> Actions;
};

// With 2 seconds the left button reads "(0)" after 3 virtual seconds and no action has run yet.
// One more second runs the action once and hides the notice. The same window serves each action
// value in turn.
TEST_F(CountdownNotice, RunsItsActionWhenTheTimeIsUp) {
  for (int action : {0, 1, 2, 12}) {
    Actions.clear();
    Notice.ShowCountdown(miInformation, "Power off", action, 2, "The computer will power off.");
    ASSERT_TRUE(Notice.isVisible());
    Fake.Advance(3000);  // "(2)", "(1)", "(0)"
    EXPECT_TRUE(Actions.empty());
    EXPECT_EQ(Button(Notice, "BitBtn1")->text(), "Ok (0)");
    Fake.Advance(1000);
    EXPECT_EQ(Actions, std::vector<int>{action});
    EXPECT_FALSE(Notice.isVisible());
    Fake.Advance(5000);  // the countdown stopped with the window
    EXPECT_EQ(Actions.size(), 1u);
  }
}

// The right button closes the notice and no action runs even after a minute. The left button runs
// the current action at once.
TEST_F(CountdownNotice, TheRightButtonCancelsAndTheLeftButtonActsAtOnce) {
  Notice.ShowCountdown(miInformation, "Hang up", 1, 30, "Hanging up.");
  QTest::mouseClick(Button(Notice, "BitBtn3"), Qt::LeftButton);
  EXPECT_FALSE(Notice.isVisible());
  Fake.Advance(60000);
  EXPECT_TRUE(Actions.empty());

  // The window is reused: a new notice replaces action and countdown.
  Notice.ShowCountdown(miInformation, "Exit", 2, 30, "Tarvex will exit.");
  QTest::mouseClick(Button(Notice, "BitBtn1"), Qt::LeftButton);
  EXPECT_EQ(Actions, std::vector<int>{2});
  EXPECT_FALSE(Notice.isVisible());
}

// While another window is active the notice moves 7 pixels right and 7 down per virtual second, so
// 2 seconds give (14, 14). Once it is active again it stays put.
TEST_F(CountdownNotice, CreepsSevenPixelsASecondWhileAnotherWindowIsActive) {
  QWidget other;
  other.show();
  Notice.ShowCountdown(miInformation, "Power off", 0, 30, "Powering off.");
  QApplication::setActiveWindow(&other);
  // Activation arrives through events, so the test waits for it before taking the start position.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Notice.isActiveWindow(); }));
  const QPoint start = Notice.pos();
  Fake.Advance(2000);
  EXPECT_EQ(Notice.pos() - start, QPoint(14, 14));

  QApplication::setActiveWindow(&Notice);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Notice.isActiveWindow(); }));
  const QPoint held = Notice.pos();
  Fake.Advance(2000);
  EXPECT_EQ(Notice.pos(), held);
  Notice.close();
}

}  // namespace
