/*
 * Runs the new-version check in a modeless window. StartCheck deletes any leftover version file
 * and starts a download entry of its own for the address in the options. The entry's completion
 * calls CheckDownloaded, which defers ProcessVersionFile to the event loop. That method reads the
 * file, deletes it, records LastFUDate when the file parsed, and acts on JudgeVersionFile's
 * verdict. Cancel, close and Escape all stop the download. A stopped entry moves to retired_ and
 * is freed by a zero-interval timer, so an entry whose own call is still on the stack is not
 * destroyed under it.
 */
#include "gui/UpdateCheckWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/VersionFile.h"
#include "base/Platform.h"
#include "base/ProgramRegistry.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/UserPrompts.h"
#include "engine/URL.h"
#include "gui/MainForm.h"
#include "gui/UiText.h"

namespace fs = std::filesystem;

namespace {

// The designed client size; ApplyLanguage never makes the window smaller than this.
constexpr int kClientWidth = 283;
constexpr int kClientHeight = 79;

// The file's first bytes, one more than a version file may have so that a larger one shows;
// nothing when it cannot be read.
std::optional<std::string> ReadBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Example: with room for kMaxVersionFileSize + 1 bytes, a file of exactly that size still fits,
  // while a larger one fills the buffer and ParseVersionFile can see it is too large. A shorter
  // file is cut back to gcount.
  std::string bytes(kMaxVersionFileSize + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Reaching end of file sets only failbit, so a short file is not an error; only badbit counts as
  // a failed read.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::int64_t Today() {
  // The whole part of Platform().Now(); it is stored as a decimal string under LastFUDate.
  return static_cast<std::int64_t>(std::floor(Platform().Now()));
}

}  // namespace

TUpdateCheckWindow::TUpdateCheckWindow(QWidget* parent, TFastUpdateContext context)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      context_(std::move(context)),
      InfoLabel(new QLabel(this)),
      CancelSpeedButton(new QPushButton(this)) {
  setObjectName("FastUpdateForm");
  setModal(false);
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setAlignment(Qt::AlignCenter);
  InfoLabel->setWordWrap(true);
  // Plain text, so a translated message is never interpreted as rich text.
  InfoLabel->setTextFormat(Qt::PlainText);
  QFont labelFont = InfoLabel->font();
  labelFont.setPointSizeF(labelFont.pointSizeF() * 1.1);
  InfoLabel->setFont(labelFont);
  CancelSpeedButton->setObjectName("CancelSpeedButton");
  CancelSpeedButton->setFlat(true);
  // Without auto-default, Enter in the dialog does not press Cancel.
  CancelSpeedButton->setAutoDefault(false);
  connect(CancelSpeedButton, &QPushButton::clicked, this, [this] { close(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 6);
  layout->addWidget(InfoLabel, 1);
  layout->addWidget(CancelSpeedButton, 0, Qt::AlignHCenter);

  // A zero-interval single shot fires once control is back in the event loop, after any entry call
  // that triggered the retirement has returned.
  freeRetired_.setSingleShot(true);
  freeRetired_.setInterval(0);
  connect(&freeRetired_, &QTimer::timeout, this, [this] { retired_.clear(); });
  ApplyLanguage();
}

TUpdateCheckWindow::~TUpdateCheckWindow() {
  // At the end nothing reports from below any more: the entries go at once.
  FCheckEntry.reset();
  // No event loop turn follows destruction, so retired entries are freed here rather than by the
  // timer.
  retired_.clear();
}

void TUpdateCheckWindow::ApplyLanguage() {
  setWindowTitle(UiText(lsOtherForms, 30100, "Быстрое обновление"));
  InfoLabel->setText(UiText(lsOtherForms, 30110,
                            "Запрашиваем информацию о доступности новой версии программы..."));
  InfoLabel->setAccessibleName(InfoLabel->text());
  CancelSpeedButton->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
  CancelSpeedButton->setToolTip(
      UiText(lsOtherForms, 30111, "Прервать проверку доступности обновлений"));
  CancelSpeedButton->setAccessibleName(CancelSpeedButton->text());
  // The designed width; the height the wrapped text needs there (a longer translation or
  // a larger font), at least the designed one.
  layout()->invalidate();
  const int width = std::max(kClientWidth, layout()->totalMinimumSize().width());
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                   : layout()->totalSizeHint().height();
  setFixedSize(width, std::max(kClientHeight, height));
}

void TUpdateCheckWindow::StartCheck() {
  ApplyLanguage();
  // Stopping a running check hides the window: shown after that.
  RetireCheckEntry();
  show();
  raise();

  const std::string target = context_.TempDir + kVersionFileName;
  std::error_code error;
  // Removing a leftover file means an old version file cannot be read as this check's result. A
  // missing file only sets error, which is ignored.
  fs::remove(target, error);

  const std::string url = context_.Options != nullptr ? context_.Options->VersionFileURL : "";
  // A setting that names no download address would leave the download retrying nothing.
  if (!TURL(url).Valid) {
    // The window is hidden before the error box so it does not stay up behind a check that never
    // started.
    hide();
    ShowError();
    return;
  }
  FCheckEntry = std::make_unique<TDownloadEntry>(-1, true, context_.Options, nullptr);
  FCheckEntry->SetProperties(url, context_.TempDir, "Text file with version number",
                             kVersionFileName, false, "", "");
  FCheckEntry->StartJob();
}

void TUpdateCheckWindow::CheckDownloaded() {
  // manual is true here, so the "latest version" message is shown as well.
  QTimer::singleShot(0, this, [this] { ProcessVersionFile(true); });
}

void TUpdateCheckWindow::ProcessVersionFile(bool manual) {
  const std::string path = context_.TempDir + kVersionFileName;
  const std::optional<std::string> bytes = ReadBounded(path);
  std::error_code error;
  // The file is deleted whether or not it could be read, so the next check starts without it.
  fs::remove(path, error);
  if (!bytes) {
    ShowError();
    return;
  }
  const TVersionFileResult result = ParseVersionFile(*bytes);
  const std::optional<TVersionNumbers> own = ParseVersion(context_.OwnVersion);
  // LastFUDate is written only for a file that parsed as Ok and only when a registry is given.
  // This happens before judging, even when the program's own version fails to parse.
  if (result.Status == TVersionFileStatus::Ok && context_.Registry != nullptr)
    WriteSettingReported(*context_.Registry, "LastFUDate", std::to_string(Today()));

  // A program version that does not parse always ends as an error, whatever the file says.
  const TUpdateVerdict verdict = own ? JudgeVersionFile(result, *own) : TUpdateVerdict::Error;
  const std::string title = std::string(kProgramTitle) + " " + result.File.VersionText;
  switch (verdict) {
    case TUpdateVerdict::Offer: {
      const std::string url = result.File.InstallerURL;
      // The offered address is kept even when the user answers No.
      offeredURL_ = url;
      const int answer = UserPrompts().ShowMessageBox(
          miQuestion, Text(lsGeneralMessages, 13051), "YES", "YES NO", 30,
          FillPlaceholders(Text(lsUserMessages, 14067), title, result.File.Description));
      // Without an OfferDownload callback, Yes does nothing more.
      if (answer == mrYes && context_.OfferDownload) context_.OfferDownload(url, title);
      break;
    }
    case TUpdateVerdict::Latest:
      // Automatic checks stay quiet when there is nothing newer; Silent is quiet in both modes.
      if (manual)
        UserPrompts().ShowMessageBox(miInformation, Text(lsGeneralMessages, 13051), "OK", "OK", 30,
                                     Text(lsUserMessages, 14068));
      break;
    case TUpdateVerdict::Silent:
      break;
    case TUpdateVerdict::Error:
      ShowError();
      break;
  }
}

void TUpdateCheckWindow::ShowError() {
  UserPrompts().ShowMessageBox(miError, Text(lsUserMessages, 14069), "OK", "OK", 30,
                               Text(lsUserMessages, 14070));
}

void TUpdateCheckWindow::closeEvent(QCloseEvent* event) {
  CancelCheck();
  QDialog::closeEvent(event);
}

void TUpdateCheckWindow::reject() {
  // Escape reaches reject, while the title bar's close button reaches closeEvent, so both paths
  // stop the download.
  CancelCheck();
  QDialog::reject();
}

void TUpdateCheckWindow::CancelCheck() {
  RetireCheckEntry();
}

void TUpdateCheckWindow::RetireCheckEntry() {
  // Without a running entry there is nothing to stop, so repeated Cancel or close calls do
  // nothing.
  if (!FCheckEntry) return;
  FCheckEntry->Stop();
  retired_.push_back(std::move(FCheckEntry));
  // start() restarts a pending timer, and one timeout frees every retired entry together.
  freeRetired_.start();
}
