#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "QtTestLoop.h"
#include "qtplatform/QtPlatform.h"

namespace {

constexpr int kIntervalMs = 40;

// Runs a nested event loop until quit() or the patience runs out (which fails the test).
class TLoop {
 public:
  TLoop() {
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
      expired_ = true;
      loop_.quit();
    });
  }
  bool Run() {
    deadline_.start(kPatienceMs);
    loop_.exec();
    deadline_.stop();
    return !expired_;
  }
  void Quit() { loop_.quit(); }

 private:
  QEventLoop loop_;
  QTimer deadline_;
  bool expired_ = false;
};

class QtTimerTest : public ::testing::Test {
 protected:
  QtTimerTest() { TestApplication(); }
  TQtPlatform platform_;
};

TEST_F(QtTimerTest, NextIntervalCountsFromTheEndOfTheHandler) {
  std::unique_ptr<TTimer> timer = platform_.CreateTimer();
  timer->SetInterval(kIntervalMs);
  QElapsedTimer clock;
  clock.start();
  int ticks = 0;
  bool reentered = false;
  bool inside = false;
  qint64 firstHandlerEnd = 0;
  qint64 secondTick = 0;
  TLoop loop;
  timer->OnTimer = [&] {
    reentered = reentered || inside;
    ++ticks;
    if (ticks == 1) {
      // A handler that keeps the event loop busy, as a modal window does, for a time that is
      // no whole number of intervals: a count from the start would fall due mid-interval.
      inside = true;
      QEventLoop busy;
      QTimer::singleShot(3 * kIntervalMs + kIntervalMs / 2, &busy, &QEventLoop::quit);
      busy.exec();
      inside = false;
      firstHandlerEnd = clock.elapsed();
    } else {
      secondTick = clock.elapsed();
      timer->SetEnabled(false);
      loop.Quit();
    }
  };
  timer->SetEnabled(true);
  ASSERT_TRUE(loop.Run());
  EXPECT_FALSE(reentered);
  EXPECT_EQ(ticks, 2);
  // Counted from the start of the handler, the tick would have been due before it ended.
  EXPECT_GE(secondTick - firstHandlerEnd, kIntervalMs - 1);
}

// What a handler does to its own timer at its first tick, and whether a second tick follows.
enum class TInHandler { Destroy, Disable, DisableAndEnable, ChangeInterval };

class QtTimerHandlerTest : public QtTimerTest, public ::testing::WithParamInterface<TInHandler> {};

TEST_P(QtTimerHandlerTest, HandlerMayChangeOrFreeItsOwnTimer) {
  std::unique_ptr<TTimer> timer = platform_.CreateTimer();
  timer->SetInterval(kIntervalMs);
  int ticks = 0;
  TLoop loop;
  timer->OnTimer = [&] {
    ++ticks;
    if (ticks > 1) {
      loop.Quit();
      return;
    }
    switch (GetParam()) {
      case TInHandler::Destroy:
        timer.reset();
        break;
      case TInHandler::Disable:
        timer->SetEnabled(false);
        break;
      case TInHandler::DisableAndEnable:
        timer->SetEnabled(false);
        timer->SetEnabled(true);
        break;
      case TInHandler::ChangeInterval:
        timer->SetInterval(2 * kIntervalMs);
        break;
    }
  };
  timer->SetEnabled(true);
  const bool ticksAgain =
      GetParam() == TInHandler::DisableAndEnable || GetParam() == TInHandler::ChangeInterval;
  if (ticksAgain) {
    ASSERT_TRUE(loop.Run());
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(timer->Enabled());
  } else {
    // A later marker: a timer that wrongly ticked on would have done so well before it.
    QTimer::singleShot(6 * kIntervalMs, [&] { loop.Quit(); });
    ASSERT_TRUE(loop.Run());
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer == nullptr, GetParam() == TInHandler::Destroy);
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, QtTimerHandlerTest,
                         ::testing::Values(TInHandler::Destroy, TInHandler::Disable,
                                           TInHandler::DisableAndEnable,
                                           TInHandler::ChangeInterval));

TEST_F(QtTimerTest, DisabledTimerAndZeroIntervalDoNotTick) {
  std::unique_ptr<TTimer> disabled = platform_.CreateTimer();
  disabled->SetInterval(kIntervalMs);
  std::unique_ptr<TTimer> zero = platform_.CreateTimer();
  zero->SetInterval(0);
  zero->SetEnabled(true);
  int ticks = 0;
  disabled->OnTimer = [&] { ++ticks; };
  zero->OnTimer = [&] { ++ticks; };
  EXPECT_FALSE(disabled->Enabled());
  TLoop loop;
  QTimer::singleShot(4 * kIntervalMs, [&] { loop.Quit(); });
  ASSERT_TRUE(loop.Run());
  EXPECT_EQ(ticks, 0);
}

}  // namespace
