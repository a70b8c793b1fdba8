#pragma once
#include <QWidget>
#include <cstdint>

// The toolbar's speed graph: one one-pixel column per main-loop tick.
class TTimeSpeedIndicator : public QWidget {
  Q_OBJECT
 public:
  // pictureFile: optional background (any format Qt reads); scaleStep 5120.
  TTimeSpeedIndicator(QWidget* parent, const QString& pictureFile, int scaleStep = 5120,
                      int height = 40, int width = 120);
  // One sample (bytes per second) at ring position `position` (tick count mod width).
  void AddSample(std::int32_t value, int position);
};
