#include "qtplatform/MainThreadQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <utility>

void PostToMainThread(std::function<void()> work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    // Without an application there is no event loop that could ever run the work.
    std::fputs("Tarvex: an event was raised before the application object exists\n", stderr);
    return;
  }
  QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}
