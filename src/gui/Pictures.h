#pragma once

#include <QIcon>
#include <QString>

// The program's pictures. Action pictures come from the desktop's icon theme by their
// freedesktop names, with the program's own pictures (built into the program) where the
// theme has none, so that the program looks complete on any desktop.

// The list's state image list by index: 0 to 6 the download states, 9 to 15 the same states
// of a scheduled entry, 7 and 8 the ascending and descending sort marks, 16 and 17 the marks
// for "resuming supported" and "not supported". Any other index gives an empty icon.
QIcon StateIcon(int state);
inline constexpr int kScheduledStateOffset = 9;
inline constexpr int kSortAscendingImage = 7;
inline constexpr int kSortDescendingImage = 8;
inline constexpr int kResumeSupportedImage = 16;
inline constexpr int kResumeUnsupportedImage = 17;

// A freedesktop icon name ("list-add", "media-playback-start", ...); the theme's picture, else
// the program's own one of that name, else an empty icon.
QIcon ActionIcon(const QString& name);

// The tray icon's animation frames, 0 to TrayFrameCount() - 1 (an index outside gives frame 0).
QIcon TrayFrame(int frame);
int TrayFrameCount();

// The program's icon: "tarvex" from the theme (as installed), else the built-in one.
QIcon ApplicationIcon();
