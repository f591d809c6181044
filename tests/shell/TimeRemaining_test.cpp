#include "shell/TimeRemaining.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;

QCoreApplication &app() {
  static int argc = 1;
  static char name[] = "test_shell";
  static char *argv[] = {name, nullptr};
  static QCoreApplication a(argc, argv);
  return a;
}

// An estimator on a clock the test moves by hand, with the window's range 0..65535.
struct Fixture {
  QCoreApplication &application = app();
  qint64 clock = 1'000'000;
  int progress = 0;
  int displays = 0;
  TEtr etr;
  Fixture() {
    etr.setClock([this] { return clock; });
    etr.OnPoll = [this](TEtr *, int &pos) { pos = progress; };
    etr.OnDisplay = [this](TEtr *) { ++displays; };
    etr.setMin(0);
    etr.setMax(65535);
  }
  // Moves the clock and lets one poll happen at that moment.
  void pollAt(qint64 t, int pos) {
    clock = t;
    progress = pos;
    etr.PollTick();
  }
};

} // namespace

TEST(TimeRemaining, NoEstimateBeforeTheDelayOrWithoutProgress) {
  Fixture f;
  const qint64 t0 = f.clock;
  f.etr.Start();
  EXPECT_TRUE(f.etr.Started());
  EXPECT_EQ(f.displays, 1);
  f.pollAt(t0 + 19 * kSec, 30000); // within the first 20 seconds nothing is polled
  EXPECT_EQ(f.etr.Position(), 0);
  EXPECT_EQ(f.etr.EstimatedTimeRemaining(), -1);
  EXPECT_EQ(f.etr.RemainingText(), "");
  f.pollAt(t0 + 30 * kSec, 0); // polled, but the progress has not moved
  EXPECT_EQ(f.etr.EstimatedTimeRemaining(), -1);
  EXPECT_EQ(f.etr.RemainingText(), "");
}

TEST(TimeRemaining, HalfWayAfterTenMinutes) {
  Fixture f;
  const qint64 t0 = f.clock;
  f.etr.Start();
  f.pollAt(t0 + 10 * kMin, 65535 / 2 + 1);
  EXPECT_NEAR(f.etr.Percentage(), 50.0, 0.01);
  EXPECT_NEAR(double(f.etr.EstimatedTimeRemaining()), double(10 * kMin), 100.0);
  EXPECT_EQ(f.etr.RemainingText(), "10 minutes"); // 9 whole minutes and a bit, + 1
  f.pollAt(t0 + 10 * kMin, 65535 / 2);            // just under half: a bit more than 10 min
  EXPECT_EQ(f.etr.RemainingText(), "11 minutes");
  // Time passes without a new poll: the estimate counts down from the last one.
  f.clock += 2 * kMin;
  EXPECT_EQ(f.etr.RemainingText(), "9 minutes");
}

TEST(TimeRemaining, RemainingTextThresholds) {
  struct Case {
    qint64 remaining;
    const char *text;
  } cases[] = {
      {3 * 3600 * kSec + 59 * kMin, "3 hours"},
      {2 * 3600 * kSec + 1, "2 hours"},
      {2 * 3600 * kSec, "1 hour"},
      {90 * kMin, "1 hour"},
      {3600 * kSec, "61 minutes"},
      {67 * kSec, "2 minutes"},
      {66 * kSec, "65 seconds"},
      {61 * kSec, "60 seconds"},
      {9 * kSec, "5 seconds"},
      {5 * kSec, "5 seconds"},
      {3 * kSec, "5 seconds"},
      {0, "5 seconds"},
  };
  for (const Case &c : cases) {
    // Progress 1 of 2 after T: remaining = T at the poll.
    Fixture f;
    f.etr.setMax(2);
    f.etr.setNoEtrDelay(0);
    const qint64 t0 = f.clock;
    f.etr.Start();
    f.pollAt(t0 + c.remaining, 1);
    EXPECT_EQ(f.etr.EstimatedTimeRemaining(), c.remaining);
    EXPECT_EQ(f.etr.RemainingText(), QLatin1String(c.text)) << c.remaining;
  }
}

TEST(TimeRemaining, BoundsAndTranslatedWords) {
  Fixture f;
  const qint64 t0 = f.clock;
  f.etr.setUnitWords("Stunden", "Stunde", "Minuten", "Minute", "Sekunden", "Sekunde");
  f.etr.setMaximumTimeEstimation(90 * kMin);
  f.etr.Start();
  f.pollAt(t0 + 10 * kMin, 100); // barely moved: a huge estimate, held to the bound
  EXPECT_EQ(f.etr.EstimatedTimeRemaining(), 90 * kMin);
  EXPECT_EQ(f.etr.RemainingText(), "1 Stunde");
  f.pollAt(t0 + 10 * kMin, 65535); // done: nothing left
  f.clock += kMin;
  EXPECT_EQ(f.etr.EstimatedTimeRemaining(), 0);
  EXPECT_EQ(f.etr.RemainingText(), "5 Sekunden");
}

TEST(TimeRemaining, StartStopAndRange) {
  Fixture f;
  TEtr bare;
  bare.Start(); // no poll event: does not start
  EXPECT_FALSE(bare.Started());
  EXPECT_EQ(bare.Percentage(), 0.0f);

  const qint64 t0 = f.clock;
  f.etr.Start();
  f.etr.setMin(10); // ignored while started
  f.etr.setMax(20);
  EXPECT_EQ(f.etr.Min(), 0);
  EXPECT_EQ(f.etr.Max(), 65535);
  f.clock = t0 + 5 * kMin;
  EXPECT_EQ(f.etr.ElapsedTime(), 5 * kMin);
  EXPECT_EQ(f.etr.CompletionTime(), -1);
  f.etr.Stop();
  EXPECT_FALSE(f.etr.Started());
  EXPECT_EQ(f.displays, 2);
  f.clock += kMin;
  EXPECT_EQ(f.etr.CompletionTime(), 5 * kMin);
  EXPECT_EQ(f.etr.ElapsedTime(), f.etr.CompletionTime());
  f.etr.setMin(5);
  f.etr.setMax(5);
  EXPECT_EQ(f.etr.Max(), 5);
  EXPECT_EQ(f.etr.Percentage(), 0.0f); // Min = Max
}

TEST(TimeRemaining, TimersPollAndDisplay) {
  app();
  TEtr etr;
  int polls = 0, displays = 0;
  QEventLoop loop;
  etr.OnPoll = [&](TEtr *, int &pos) {
    pos = 42;
    ++polls;
  };
  etr.OnDisplay = [&](TEtr *) {
    if (++displays >= 3 && polls >= 2)
      loop.quit();
  };
  etr.setNoEtrDelay(0);
  etr.setPollPeriod(5);
  etr.setDisplayPeriod(5);
  etr.Start();
  QTimer::singleShot(10000, &loop, &QEventLoop::quit); // bound on a stuck timer
  loop.exec();
  etr.Stop();
  EXPECT_GE(polls, 2);
  EXPECT_GE(displays, 3);
  EXPECT_EQ(etr.Position(), 42);
}
