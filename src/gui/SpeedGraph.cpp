/*
 * Draws the toolbar speed graph. Each sample goes into a TSpeedRing, which tracks the index of the
 * largest sample and a full scale rounded up to a multiple of the step; the widget turns the
 * ring's answer into pixels. When the scale is unchanged, the graph image shifts one column right
 * and only the new bar is drawn at column 0. When the scale changes, every column is drawn again
 * from the ring, newest at the left. Either way, Compose then lays the graph over the background,
 * adds the scale label, and paintEvent copies that composite to the screen.
 */
#include "gui/SpeedGraph.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/Rounding.h"

namespace {

const QColor kBackgroundColour(197, 221, 148);
const QColor kBarColour(90, 110, 49);
const QColor kLabelColour(197, 221, 148);
const QColor kEmptyColour(Qt::white);

}  // namespace

// Example with step 5120: a largest of 12000 gives count 12000 / 5120 + 1 = 3 and a scale of
// 15360. A largest of exactly 10240 also gives 15360, so the scale always stays strictly above the
// sample. A step of zero or less falls back to 5120.
std::int64_t SpeedScaleFor(std::int64_t largest, std::int64_t step) {
  if (step <= 0) step = 5120;
  const std::int64_t base = std::max<std::int64_t>(largest, 0);
  // base / step + 1 cannot overflow; times step it can, near the top.
  const std::int64_t count = base / step + 1;
  // If count times step would pass INT64_MAX, the scale saturates first; the min below then cuts
  // it down to a multiple of step.
  const std::int64_t scale = count > INT64_MAX / step ? INT64_MAX : count * step;
  // A sample near the top of the range keeps the largest multiple that still fits.
  return std::min<std::int64_t>(scale, INT64_MAX / step * step);
}

int SpeedBarHeight(std::int64_t sample, std::int64_t scale, int graphHeight) {
  if (sample <= 0 || scale <= 0 || graphHeight <= 0) return 0;
  // Example: a sample of 7680 at scale 15360 in a 36-pixel graph is half of full scale, so the bar
  // is 18 pixels high.
  const std::int64_t height = R(static_cast<double>(sample) / scale * graphHeight);
  return static_cast<int>(std::clamp<std::int64_t>(height, 0, graphHeight));
}

QString SpeedScaleLabel(std::int64_t scale) {
  // The scale is shown in whole KB/s, rounded half away from zero; 15360 gives " 15 KB/s ".
  return QString(" %1 KB/s ").arg(std::llround(scale / 1024.0));
}

// The width is kept between 1 and kCapacity. The starting scale of one step is what SpeedScaleFor
// gives for an all-zero ring.
TSpeedRing::TSpeedRing(int width, std::int64_t scaleStep)
    : width_(std::clamp(width, 1, kCapacity)),
      step_(scaleStep > 0 ? scaleStep : 5120),
      scale_(step_) {}

// Only a change to the largest sample can change the scale, so most samples return early as
// Scrolled without any recomputation.
TSpeedRing::TChange TSpeedRing::AddSample(std::int64_t value, int position) {
  if (position < 0 || position >= width_) return TChange::Scrolled;
  samples_[position] = value;
  // The ring overwrites its oldest slot, so the old maximum may be replaced by something smaller;
  // only a full rescan finds the new one.
  if (position == maxIndex_) {
    // The largest sample was just overwritten: find the largest left (the first on ties).
    maxIndex_ = 0;
    for (int i = 1; i < width_; ++i)
      if (samples_[i] > samples_[maxIndex_]) maxIndex_ = i;
  } else if (value > samples_[maxIndex_]) {
    maxIndex_ = position;
  } else {
    return TChange::Scrolled;
  }
  const std::int64_t scale = SpeedScaleFor(samples_[maxIndex_], step_);
  if (scale == scale_) return TChange::Scrolled;
  scale_ = scale;
  return TChange::Rescaled;
}

int TSpeedRing::PositionOfColumn(int newest, int column) const {
  // C++'s % can return a negative result, hence the added width and second %. Example with width
  // 120, newest 5 and column 7: (-2 % 120 + 120) % 120 = 118.
  return ((newest - column) % width_ + width_) % width_;
}

TSpeedGraph::TSpeedGraph(QWidget* parent, const QString& pictureFile, int scaleStep, int height,
                         int width)
    : QWidget(parent), ring_(width, scaleStep) {
  setObjectName("IndicatorPaintBox");
  setAccessibleName("Speed");
  const int boxWidth = ring_.Width();
  // Keeps at least one row for graph_, whose height is the box height minus kGraphMarginY.
  const int boxHeight = std::max(height, kGraphMarginY + 1);
  setFixedSize(boxWidth, boxHeight);
  background_ = QImage(boxWidth, boxHeight, QImage::Format_RGB32);
  background_.fill(kBackgroundColour);
  // Any picture format Qt reads; a picture of another size is stretched to the box.
  QImage picture;
  if (!pictureFile.isEmpty() && QFileInfo::exists(pictureFile) && picture.load(pictureFile))
    background_ = picture.convertToFormat(QImage::Format_RGB32)
                      .scaled(boxWidth, boxHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A ring narrower than the margin would give a zero or negative width, so the graph is kept at
  // least 1 pixel wide.
  graph_ = QImage(std::max(boxWidth - kGraphMarginX, 1), boxHeight - kGraphMarginY,
                  QImage::Format_ARGB32);
  graph_.fill(kEmptyColour);
  composite_ = QImage(boxWidth, boxHeight, QImage::Format_RGB32);
  Compose();
}

void TSpeedGraph::AddSample(std::int64_t value, int position) {
  // Positions outside the ring are dropped here too, so nothing is redrawn or composed for them.
  if (position < 0 || position >= ring_.Width()) return;
  if (ring_.AddSample(value, position) == TSpeedRing::TChange::Rescaled)
    RedrawGraph(position);
  else
    ScrollGraph(value);
  Compose();
  update();
}

void TSpeedGraph::DrawBar(int column, std::int64_t sample) {
  const int graphHeight = graph_.height();
  const int bar = SpeedBarHeight(sample, ring_.Scale(), graphHeight);
  // Bars grow from the bottom row upward; a bar of height 0 paints nothing.
  for (int y = graphHeight - bar; y < graphHeight; ++y)
    graph_.setPixelColor(column, y, kBarColour);
}

void TSpeedGraph::RedrawGraph(int newest) {
  graph_.fill(kEmptyColour);
  // With the defaults, the graph is 114 pixels wide against a 120-sample ring, so the six oldest
  // positions are never drawn.
  const int columns = std::min(graph_.width(), ring_.Width());
  for (int column = 0; column < columns; ++column)
    DrawBar(column, ring_.Sample(ring_.PositionOfColumn(newest, column)));
}

void TSpeedGraph::ScrollGraph(std::int64_t value) {
  // Time runs to the right: everything moves one column and the newest bar enters at 0.
  const QImage previous = graph_.copy();
  graph_.fill(kEmptyColour);
  {
    QPainter painter(&graph_);
    painter.drawImage(1, 0, previous, 0, 0, previous.width() - 1, previous.height());
  }
  for (int y = 0; y < graph_.height(); ++y)
    graph_.setPixelColor(0, y, kEmptyColour);
  DrawBar(0, value);
}

void TSpeedGraph::Compose() {
  QPainter painter(&composite_);
  painter.drawImage(0, 0, background_);
  // White is the graph's empty colour and lets the background show through.
  QImage graph = graph_.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < graph.height(); ++y)
    for (int x = 0; x < graph.width(); ++x)
      if (graph.pixelColor(x, y) == kEmptyColour) graph.setPixelColor(x, y, Qt::transparent);
  painter.drawImage(kGraphLeft, kGraphTop, graph);
  QFont font("Sans Serif");
  font.setPixelSize(10);
  painter.setFont(font);
  const QString label = SpeedScaleLabel(ring_.Scale());
  const QFontMetrics metrics(font);
  // The label box sits 3 pixels from the right edge and 1 from the top, exactly as wide as the
  // text.
  const QRect box(composite_.width() - 3 - metrics.horizontalAdvance(label), 1,
                  metrics.horizontalAdvance(label), metrics.height());
  painter.fillRect(box, kBarColour);
  painter.setPen(kLabelColour);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
  // The tooltip shows the same label without its padding spaces.
  setToolTip(label.trimmed());
}

void TSpeedGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, composite_);
}
