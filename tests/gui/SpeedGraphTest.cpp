/*
 * Tests a ring of download-speed samples and the graph drawn from it. TSpeedRing stores each
 * sample at a position taken modulo its width and tracks the index of the largest sample it holds.
 * From that sample it derives a scale in steps of 5120 that lies strictly above it, and reports
 * Rescaled only when the scale moves. SpeedBarHeight turns a sample into a bar height, and
 * TSpeedGraph composes a picture with the newest bar at column 0, which DrawnBar reads back pixel
 * by pixel.
 */
#include "gui/SpeedGraph.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <vector>

#include "fakes/TestPaths.h"
#include "gui/GuiRig.h"

namespace {

// The pixel checks compare against these exact colours: the empty graph area and a bar.
const QColor kBackground(197, 221, 148);
const QColor kBar(90, 110, 49);

TEST(SpeedRing, TheScaleFollowsTheLargestSampleHeld) {
  struct TCase {
    const char* Name;
    std::vector<std::int64_t> Samples;  // fed at positions 0, 1, 2, ... modulo the width
    std::int64_t Scale;
    QString Label;
  };
  const int width = 120;
  // 50000 goes to position 0, then 119 zeros fill positions 1 to 119 without touching position 0.
  // The 121st sample lands at 120 % 120 = 0 and replaces the burst.
  std::vector<std::int64_t> burstThenIdle{50000};
  burstThenIdle.resize(width, 0);  // the burst is still held
  std::vector<std::int64_t> burstOverwritten = burstThenIdle;
  burstOverwritten.push_back(0);  // position 0 again: the burst is gone
  // Labels show the scale divided by 1024 between spaces, e.g. 51200 / 1024 = 50. At the 64-bit
  // top one more step would overflow, so the expected scale is the multiple of 5120 at or below
  // INT64_MAX.
  const TCase cases[] = {
      {"no download", {0, 0, 0}, 5120, " 5 KB/s "},
      {"just below a step", {5119}, 5120, " 5 KB/s "},
      {"exactly one step", {5120}, 10240, " 10 KB/s "},
      {"a later larger sample", {1000, 30000, 20000}, 30720, " 30 KB/s "},
      {"burst held", burstThenIdle, 51200, " 50 KB/s "},
      {"burst overwritten", burstOverwritten, 5120, " 5 KB/s "},
      {"negative counts as none", {-5000}, 5120, " 5 KB/s "},
      {"above the 32-bit top",
       {INT32_MAX},
       (INT32_MAX / 5120 + 1) * std::int64_t{5120},
       " 2097155 KB/s "},
      {"the 64-bit top", {INT64_MAX}, INT64_MAX / 5120 * 5120, " 9007199254740990 KB/s "},
  };
  for (const TCase& c : cases) {
    TSpeedRing ring(width, 5120);
    for (std::size_t i = 0; i < c.Samples.size(); ++i)
      ring.AddSample(c.Samples[i], static_cast<int>(i % width));
    EXPECT_EQ(ring.Scale(), c.Scale) << c.Name;
    EXPECT_EQ(SpeedScaleLabel(ring.Scale()), c.Label) << c.Name;
  }
}

TEST(SpeedRing, ReportsARescaleOnlyWhenTheScaleChanges) {
  TSpeedRing ring(10, 5120);
  using C = TSpeedRing::TChange;
  EXPECT_EQ(ring.AddSample(100, 0), C::Scrolled);   // position 0 is the max: same scale
  EXPECT_EQ(ring.AddSample(6000, 1), C::Rescaled);  // 10240
  EXPECT_EQ(ring.MaxIndex(), 1);
  EXPECT_EQ(ring.AddSample(9000, 2), C::Scrolled);  // larger, but the scale stays
  EXPECT_EQ(ring.MaxIndex(), 2);
  EXPECT_EQ(ring.AddSample(9000, 3), C::Scrolled);  // a tie keeps the first
  EXPECT_EQ(ring.MaxIndex(), 2);
  EXPECT_EQ(ring.AddSample(0, 2), C::Scrolled);  // the max overwritten: the tie takes over
  EXPECT_EQ(ring.MaxIndex(), 3);
  EXPECT_EQ(ring.AddSample(0, 3), C::Scrolled);  // 6000 is left: still 10240
  EXPECT_EQ(ring.MaxIndex(), 1);
  EXPECT_EQ(ring.AddSample(0, 1), C::Rescaled);  // only 100 is left: back to 5120
  EXPECT_EQ(ring.MaxIndex(), 0);
  EXPECT_EQ(ring.Scale(), 5120);
  // A position outside the ring stores nothing.
  EXPECT_EQ(ring.AddSample(999999, 10), C::Scrolled);
  EXPECT_EQ(ring.AddSample(999999, -1), C::Scrolled);
  EXPECT_EQ(ring.Scale(), 5120);
}

TEST(SpeedRing, ColumnsRunFromTheNewestBackwardsAroundTheRing) {
  TSpeedRing ring(5, 5120);
  // PositionOfColumn(newest, column) counts back from the newest position and wraps, e.g. (2 - 3)
  // mod 5 = 4 and (0 - 4) mod 5 = 1.
  EXPECT_EQ(ring.PositionOfColumn(2, 0), 2);
  EXPECT_EQ(ring.PositionOfColumn(2, 2), 0);
  EXPECT_EQ(ring.PositionOfColumn(2, 3), 4);
  EXPECT_EQ(ring.PositionOfColumn(0, 4), 1);
  // A ring asked for 500 columns reports kCapacity as its width.
  EXPECT_EQ(TSpeedRing(500, 5120).Width(), TSpeedRing::kCapacity);
}

TEST(SpeedRing, BarHeights) {
  struct TCase {
    std::int64_t Sample;
    std::int64_t Scale;
    int GraphHeight;
    int Height;
  };
  // Expected heights are sample * graph height / scale, e.g. 5120 * 36 / 10240 = 18. 1 * 36 / 5120
  // rounds to 0, and 5119 * 36 / 5120 rounds up to 36.
  const TCase cases[] = {
      {0, 5120, 36, 0},       {5120, 10240, 36, 18}, {2560, 10240, 36, 9},
      {1, 5120, 36, 0},       {5119, 5120, 36, 36},  {10240, 10240, 36, 36},
      {-100, 5120, 36, 0},    {3200, 5120, 4, 2},  // 2.5 rounds to the even 2
      {4480, 5120, 4, 4},                          // 3.5 rounds to the even 4
      {999999, 5120, 36, 36},                      // never beyond the graph
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SpeedBarHeight(c.Sample, c.Scale, c.GraphHeight), c.Height)
        << c.Sample << " of " << c.Scale;
}

// Height of the bar in graph column `column`, read from the composed picture.
int DrawnBar(const TSpeedGraph& indicator, int column) {
  const QImage& picture = indicator.Composite();
  const int x = TSpeedGraph::kGraphLeft + column;
  // The graph area starts at row kGraphTop and is the picture height minus kGraphMarginY rows
  // tall, so this is its last row. The loop counts bar-coloured pixels upward and stops at another
  // colour or the graph top.
  const int bottom = picture.height() - TSpeedGraph::kGraphMarginY + TSpeedGraph::kGraphTop - 1;
  int height = 0;
  while (bottom - height >= TSpeedGraph::kGraphTop &&
         picture.pixelColor(x, bottom - height) == kBar)
    ++height;
  return height;
}

TEST(SpeedGraph, DrawsTheNewestBarAtTheLeftAndScrollsOlderOnesRight) {
  GuiApplication();
  TSpeedGraph indicator(nullptr, QString(), 5120, 40, 120);
  const int graphHeight = 40 - TSpeedGraph::kGraphMarginY;
  EXPECT_EQ(DrawnBar(indicator, 0), 0);
  EXPECT_EQ(indicator.Composite().pixelColor(60, 20), kBackground);  // the empty graph

  indicator.AddSample(2560, 0);  // half of the scale
  EXPECT_EQ(DrawnBar(indicator, 0), graphHeight / 2);
  // Each new sample becomes column 0 and shifts the previous one to column 1.
  indicator.AddSample(1280, 1);
  EXPECT_EQ(DrawnBar(indicator, 0), graphHeight / 4);
  EXPECT_EQ(DrawnBar(indicator, 1), graphHeight / 2);

  // A new largest sample rescales and redraws every column at the new scale.
  indicator.AddSample(10000, 2);  // scale 10240
  // Position 2 is now column 0, position 1 is column 1 and position 0 is column 2. Column 3 wraps
  // to position 119, which was never filled.
  EXPECT_EQ(DrawnBar(indicator, 0), SpeedBarHeight(10000, 10240, graphHeight));
  EXPECT_EQ(DrawnBar(indicator, 1), SpeedBarHeight(1280, 10240, graphHeight));
  EXPECT_EQ(DrawnBar(indicator, 2), SpeedBarHeight(2560, 10240, graphHeight));
  EXPECT_EQ(DrawnBar(indicator, 3), 0);
}

TEST(SpeedGraph, TheBackgroundPictureIsUsedWhenItLoads) {
  GuiApplication();
  TTempFolder folder;
  QImage blue(120, 40, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const QString png = QString::fromStdString(folder / "picture.png");
  ASSERT_TRUE(blue.save(png, "PNG"));
  // The file starts like a bitmap but holds none, so the plain background colour is expected, as
  // for the missing file.
  std::ofstream(folder / "broken.bmp") << "BM this is no bitmap";
  const struct {
    QString File;
    QColor Corner;
  } cases[] = {
      {png, Qt::blue},
      {QString::fromStdString(folder / "broken.bmp"), kBackground},
      {QString::fromStdString(folder / "missing.bmp"), kBackground},
  };
  for (const auto& c : cases) {
    TSpeedGraph indicator(nullptr, c.File, 5120, 40, 120);
    // The bottom-left pixel of the 40-row picture shows whether the loaded picture was used.
    EXPECT_EQ(indicator.Composite().pixelColor(0, 39), c.Corner) << c.File.toStdString();
  }
}

}  // namespace
