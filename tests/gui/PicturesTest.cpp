/*
 * Checks that each picture the interface asks for draws something visible. Paints renders an icon
 * at a given size and looks for any pixel whose alpha is above zero.
 */
#include "gui/Pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "gui/GuiRig.h"

namespace {

// Draws the icon at a size and tells whether anything visible came out.
bool Paints(const QIcon& icon, int size) {
  const QImage image = icon.pixmap(size, size).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST(Pictures, EveryStateImageOfTheListPaints) {
  GuiApplication();
  // State images 0 to 17 all draw; -1 and 18 give a null icon.
  for (int index = 0; index < 18; ++index)
    EXPECT_TRUE(Paints(StateIcon(index), 12)) << index;
  for (int index : {-1, 18})
    EXPECT_TRUE(StateIcon(index).isNull()) << index;
}

TEST(Pictures, AScheduledStateDiffersFromThePlainOne) {
  GuiApplication();
  // Each of states 0 to 6 draws differently from the same state shifted by kScheduledStateOffset.
  for (int state = 0; state < 7; ++state)
    EXPECT_NE(StateIcon(state).pixmap(16, 16).toImage(),
              StateIcon(state + kScheduledStateOffset).pixmap(16, 16).toImage())
        << state;
}

TEST(Pictures, TheToolbarsActionsHaveAPictureOnAnyDesktop) {
  GuiApplication();
  // No icon theme: only the program's own pictures can answer.
  const QString theme = QIcon::themeName();
  // An unknown theme name leaves only the program's own pictures to answer. The old theme is put
  // back at the end.
  QIcon::setThemeName("no-such-theme");
  for (const char* name :
       {"list-add", "media-playback-start", "media-playback-pause", "media-seek-forward",
        "media-playback-stop", "x-office-calendar", "edit-delete", "edit-copy",
        "document-properties", "application-exit", "folder-open", "view-refresh"})
    EXPECT_TRUE(Paints(ActionIcon(name), 32)) << name;
  EXPECT_TRUE(ActionIcon("no-such-picture").isNull());
  EXPECT_TRUE(Paints(ApplicationIcon(), 48));
  QIcon::setThemeName(theme);
}

TEST(Pictures, TheTrayFramesAreDistinctAnimationSteps) {
  GuiApplication();
  ASSERT_GE(TrayFrameCount(), 2);
  for (int frame = 0; frame < TrayFrameCount(); ++frame) {
    EXPECT_TRUE(Paints(TrayFrame(frame), 22)) << frame;
    // The modulo pairs the last frame with frame 0, so the loop also checks that the animation's
    // wrap-around changes the picture.
    const int next = (frame + 1) % TrayFrameCount();
    EXPECT_NE(TrayFrame(frame).pixmap(22, 22).toImage(), TrayFrame(next).pixmap(22, 22).toImage())
        << frame;
  }
  // An index far past the end draws like frame 0.
  EXPECT_EQ(TrayFrame(99).pixmap(22, 22).toImage(), TrayFrame(0).pixmap(22, 22).toImage());
}

}  // namespace
