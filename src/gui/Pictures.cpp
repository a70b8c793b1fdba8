#include "gui/Pictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace {

constexpr int kStateImages = 18;
constexpr int kTrayFrames = 4;

QString OwnPicture(const QString& name) {
  return ":/pictures/" + name + ".svg";
}

// The program's own pictures for the download states: the icon themes have no names for
// seven distinct download states, so these are always used.
const char* const kStatePictures[] = {"state-pause",       "state-pausing", "state-downloaded",
                                      "state-downloading", "state-error",   "state-erroring",
                                      "state-waiting"};

QIcon ScheduledIcon(const QString& base) {
  // The base state with the scheduled mark in its corner, at the sizes a list row uses.
  QIcon icon;
  const QIcon state(OwnPicture(base));
  const QIcon mark(OwnPicture("mark-scheduled"));
  for (int size : {12, 16, 24, 32}) {
    QPixmap pixmap = state.pixmap(size, size);
    if (pixmap.isNull()) continue;
    QPainter painter(&pixmap);
    painter.drawPixmap(0, 0, mark.pixmap(size, size));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon MakeStateIcon(int index) {
  if (index >= 0 && index < 7) return QIcon(OwnPicture(kStatePictures[index]));
  if (index >= kScheduledStateOffset && index < kScheduledStateOffset + 7)
    return ScheduledIcon(kStatePictures[index - kScheduledStateOffset]);
  switch (index) {
    case kSortAscendingImage:
      return ActionIcon("view-sort-ascending").isNull() ? QIcon(OwnPicture("sort-ascending"))
                                                        : ActionIcon("view-sort-ascending");
    case kSortDescendingImage:
      return ActionIcon("view-sort-descending").isNull() ? QIcon(OwnPicture("sort-descending"))
                                                         : ActionIcon("view-sort-descending");
    case kResumeSupportedImage:
      return QIcon(OwnPicture("resume-yes"));
    case kResumeUnsupportedImage:
      return QIcon(OwnPicture("resume-no"));
    default:
      return {};
  }
}

// List rows ask for their pictures at every paint: made once per application object.
struct TStateIconCache {
  std::array<QIcon, kStateImages> Icons;
  std::array<bool, kStateImages> Made{};
};

TStateIconCache*& Cache() {
  static TStateIconCache* cache = nullptr;
  return cache;
}

}  // namespace

QIcon StateIcon(int state) {
  if (state < 0 || state >= kStateImages) return {};
  if (QCoreApplication::instance() == nullptr) return MakeStateIcon(state);
  if (Cache() == nullptr) {
    Cache() = new TStateIconCache;
    // Pixmaps must not outlive the application object that made them.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
      delete Cache();
      Cache() = nullptr;
    });
  }
  TStateIconCache& cache = *Cache();
  if (!cache.Made[state]) {
    cache.Icons[state] = MakeStateIcon(state);
    cache.Made[state] = true;
  }
  return cache.Icons[state];
}

QIcon ActionIcon(const QString& name) {
  if (name.isEmpty()) return {};
  const QString own = OwnPicture(name);
  return QIcon::fromTheme(name, QFile::exists(own) ? QIcon(own) : QIcon());
}

QIcon TrayFrame(int frame) {
  if (frame < 0 || frame >= kTrayFrames) frame = 0;
  return QIcon(OwnPicture("tray-" + QString::number(frame)));
}

int TrayFrameCount() {
  return kTrayFrames;
}

QIcon ApplicationIcon() {
  return QIcon::fromTheme("tarvex", QIcon(OwnPicture("tarvex")));
}
