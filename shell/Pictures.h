#pragma once

#include <QIcon>
#include <QString>

// The program's pictures: the desktop's icon theme where a freedesktop name fits, else the
// program's own images from data/.
QIcon StateIcon(int state);
QIcon ActionIcon(const QString& name);
QIcon TrayFrame(int frame);
int TrayFrameCount();
QIcon ApplicationIcon();
