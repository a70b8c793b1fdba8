#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>

// The speed graph's numbers, apart from any drawing: the ring of samples, the full-scale
// value and the bar heights. The widget only paints what this says.
class TSpeedRing {
 public:
  static constexpr int kCapacity = 200;  // samples; the graph is at most this many pixels wide

  TSpeedRing(int width, std::int64_t scaleStep);

  enum class TChange { Scrolled, Rescaled };
  // Stores the sample at position and tells whether the scale changed (the whole graph is
  // then drawn again) or the graph only scrolls by one column. A position outside the ring
  // is ignored (Scrolled, nothing stored).
  TChange AddSample(std::int64_t value, int position);

  int Width() const { return width_; }
  std::int64_t Scale() const { return scale_; }
  int MaxIndex() const { return maxIndex_; }
  std::int64_t Sample(int position) const { return samples_[position]; }
  // The ring position shown in graph column `column` when `newest` was the last position
  // written: the newest at the left edge, older ones to the right.
  int PositionOfColumn(int newest, int column) const;

 private:
  std::array<std::int64_t, kCapacity> samples_{};
  int width_;
  std::int64_t step_;
  std::int64_t scale_;
  int maxIndex_ = 0;
};

// The smallest multiple of step greater than largest (a negative largest counts as 0).
std::int64_t SpeedScaleFor(std::int64_t largest, std::int64_t step);
// Height in pixels of a sample's bar in a graph graphHeight pixels high at that scale.
int SpeedBarHeight(std::int64_t sample, std::int64_t scale, int graphHeight);
// The full-scale label: " 5 KB/s " for 5120.
QString SpeedScaleLabel(std::int64_t scale);

// The toolbar's speed graph: one one-pixel column per main-loop tick.
class TSpeedGraph : public QWidget {
  Q_OBJECT
 public:
  // pictureFile: optional background (any format Qt reads); scaleStep 5120.
  TSpeedGraph(QWidget* parent, const QString& pictureFile, int scaleStep = 5120, int height = 40,
              int width = 120);
  // One sample (bytes per second) at ring position `position` (tick count mod width).
  void AddSample(std::int64_t value, int position);

  const TSpeedRing& Ring() const { return ring_; }
  // The picture painted into the widget: background, graph and label.
  const QImage& Composite() const { return composite_; }

  // Where the graph sits on the background and how much of it it leaves.
  static constexpr int kGraphLeft = 3;
  static constexpr int kGraphTop = 2;
  static constexpr int kGraphMarginX = 6;
  static constexpr int kGraphMarginY = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawBar(int column, std::int64_t sample);
  void RedrawGraph(int newest);
  void ScrollGraph(std::int64_t value);
  void Compose();

  TSpeedRing ring_;
  QImage background_;
  QImage graph_;
  QImage composite_;
};
