// TEMPORARY stand-ins for the message box, speed graph, add-download dialog and pictures, which are
// built on other branches. Each does the least that lets the main window run; this file goes when
// the real units are merged.

#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "catalogue/DownloadFileList.h"
#include "catalogue/HeadlessMainWindow.h"
#include "catalogue/ProgrammOptions.h"
#include "dialogs/FileInfoF.h"
#include "dialogs/FileInfoPool.h"
#include "shell/MessageF.h"
#include "shell/Pictures.h"
#include "shell/TimeSpeedInd.h"

// --- shell/MessageF.h: answers with the default button, or the test's hook.
namespace {
TMessageAnswerHook& AnswerHook() {
  static TMessageAnswerHook hook;
  return hook;
}
}  // namespace
void SetMessageAnswerHook(TMessageAnswerHook hook) {
  AnswerHook() = std::move(hook);
}
TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {}
int TMessageForm::ShowModalMessage(TMessageIcon, const QString& caption, const std::string& def,
                                   const std::string&, int, const QString& text) {
  if (AnswerHook()) return AnswerHook()(caption, text);
  return DefaultButtonResult(def);
}
int TMessageForm::ShowModalMessageEx(TMessageIcon icon, const QString& caption, bool&,
                                     const QString&, const std::string& def,
                                     const std::string& buttons, int seconds, const QString& text) {
  return ShowModalMessage(icon, caption, def, buttons, seconds, text);
}
void TMessageForm::ShowCountdown(TMessageIcon, const QString& caption, int, int,
                                 const QString& text) {
  setWindowTitle(caption);
  setToolTip(text);
}

// --- shell/TimeSpeedInd.h: an empty surface of the right size.
TTimeSpeedIndicator::TTimeSpeedIndicator(QWidget* parent, const QString&, int, int height,
                                         int width)
    : QWidget(parent) {
  setFixedSize(width, height);
}
void TTimeSpeedIndicator::AddSample(std::int32_t, int) {}

// --- dialogs/FileInfoF.h and FileInfoPool.h: no dialog; a handed-in URL is added at once to
// the default save folder, as the dialog does when it is not to be shown.
TFileInfoForm::TFileInfoForm(QWidget* parent, const TFileInfoContext&) : QDialog(parent) {}
void TFileInfoForm::ShowFileInfo(bool, TDownloadFileData*, const std::string&, const std::string&,
                                 const std::string&, bool, int, const std::string&) {}
bool TFileInfoForm::ApplyFileInfo(bool) {
  return false;
}
void TFileInfoForm::ApplyLanguage() {}

namespace {
TFileInfoContext& PoolContext() {
  static TFileInfoContext context;
  return context;
}
}  // namespace
TFileInfoPool::TFileInfoPool(QWidget*, const TFileInfoContext& context) {
  PoolContext() = context;
}
TFileInfoPool::~TFileInfoPool() = default;
void TFileInfoPool::Open(TDownloadFileData*, const std::string& url, const std::string& comment,
                         bool, const std::string& fileName, const std::string& referer) {
  TFileInfoContext& c = PoolContext();
  if (url.empty() || c.List == nullptr || c.Options == nullptr) return;
  std::string folder = c.Options->DefaultSaveFolder;
  if (folder.empty()) folder = qEnvironmentVariable("HOME").toStdString() + "/Downloads/";
  c.List->Add(url, folder, comment, fileName, false, "", "", referer, false);
}
int TFileInfoPool::VisibleCount() const {
  return 0;
}
void TFileInfoPool::ApplyLanguage() {}
void TFileInfoPool::FreeAll() {}

// --- shell/Pictures.h: theme icons, else plain drawn marks.
namespace {
QIcon Disc(const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(colour.darker());
  painter.drawEllipse(2, 2, 11, 11);
  return QIcon(pixmap);
}
}  // namespace
QIcon StateIcon(int state) {
  static const QColor colours[] = {Qt::gray, Qt::lightGray, Qt::darkGreen, Qt::blue,
                                   Qt::red,  Qt::darkRed,   Qt::darkYellow};
  if (state >= 9 && state <= 15) state -= 9;
  if (state >= 0 && state <= 6) return Disc(colours[state]);
  return {};
}
QIcon ActionIcon(const QString& name) {
  return QIcon::fromTheme(name);
}
QIcon TrayFrame(int frame) {
  return Disc(frame % 2 == 0 ? Qt::blue : Qt::darkBlue);
}
int TrayFrameCount() {
  return 2;
}
QIcon ApplicationIcon() {
  return Disc(Qt::darkGreen);
}
